/*
 * Turns coded units into timed pictures, using whichever of the two decoders m_h265 selects. A
 * unit's time goes into m_times before decoding, and a time is taken out when a picture appears,
 * which may be some units later. DecodeToPicture and Drain reach Decode through the header's
 * templates, which hold m_lock around both the decoding and the callback.
 */
#include "engine/picture_decoder.h"

#include <new>

#include "decoders/h265.h"
#include "decoders/hw26x_decoder.h"

namespace {

// A picture is kept up to the rows of 1920 x 1080 pixels.
constexpr int PLANE_BYTES = 2073600;
constexpr int MAX_PICTURE_WIDTH = 4096;

template <class Decoder>
void ReadPicture(const Decoder& decoder, DecodedPlanes* planes) {
  planes->width = decoder.PictureWidth();
  planes->height = decoder.PictureHeight();
  for (int index = 0; index < 3; ++index) {
    planes->plane[index] = decoder.PicturePlane(index);
    planes->stride[index] = decoder.PictureStride(index);
  }
}

}  // namespace

PictureDecoder::PictureDecoder() = default;
// Defined here because unique_ptr needs the complete decoder classes to delete them, and the
// header only declares them.
PictureDecoder::~PictureDecoder() = default;

void PictureDecoder::Create(bool h265, HWND window) {
  m_h265 = h265;
  m_window = window;
  if (h265 && !m_h265Decoder) {
    m_h265Decoder.reset(new (std::nothrow) CH265);
    if (m_h265Decoder) m_h265Decoder->Create();
  } else if (!h265 && !m_h264Decoder) {
    m_h264Decoder.reset(new (std::nothrow) CHW26XDecoder);
    if (m_h264Decoder) m_h264Decoder->Open(0, 0, window, 0, 0);
  }
}

void PictureDecoder::Release() {
  m_h264Decoder.reset();
  m_h265Decoder.reset();
}

int PictureDecoder::StoredRows(const DecodedPlanes& planes) {
  const int pictureWidth = planes.width, pictureHeight = planes.height;
  if (pictureWidth < 2 || pictureWidth > MAX_PICTURE_WIDTH || pictureHeight < 2) return 0;
  for (int index = 0; index < 3; ++index) {
    const int rowBytes = index == 0 ? pictureWidth : pictureWidth / 2;
    if (!planes.plane[index] || planes.stride[index] < rowBytes) return 0;
  }
  const int fitting = PLANE_BYTES / pictureWidth;
  // Rounded down to an even count to keep whole chroma rows: 1920 wide fits 1080 rows, so 1088
  // become 1080; 3000 wide fits 691, so 690 are kept.
  return pictureHeight <= fitting ? pictureHeight : fitting & ~1;
}

void PictureDecoder::RestartIfAsked() {
  // The exchange reads and clears the flag in one step, so a request made during the restart stays
  // set for the next unit.
  if (!m_restart.exchange(false)) return;
  if (m_h265 && m_h265Decoder) m_h265Decoder->Create();
  if (!m_h265 && m_h264Decoder) m_h264Decoder->Open(0, 0, m_window, 0, 0);
  m_times.Clear();
}

bool PictureDecoder::Decode(uint32_t code, const uint8_t* data, int length, uint64_t pts, DecodedPlanes* planes,
                            uint64_t* shownPts) {
  RestartIfAsked();
  // The stamp goes in first because a picture may come out of this same call; a drain call, of
  // length 0, has none.
  const bool stamped = length > 0 && m_times.Add(pts, code == FRAME_CODE_VIDEO_KEY);
  bool decoded = false, refused = false;
  if (m_h265 && m_h265Decoder) {
    decoded = m_h265Decoder->Decode(data, length) != 0;
    refused = m_h265Decoder->LastUnitRefused();
    if (decoded) ReadPicture(*m_h265Decoder, planes);
  } else if (!m_h265 && m_h264Decoder) {
    decoded = m_h264Decoder->Decode(data, length) != 0;
    refused = m_h264Decoder->LastUnitRefused();
    if (decoded) ReadPicture(*m_h264Decoder, planes);
  }
  if (stamped && refused) m_times.DropNewest();
  if (!decoded) {
    if (length == 0) m_times.Clear();  // the stream's end: nothing is held back any more
    return false;
  }
  *shownPts = m_times.Take();
  // The time is already taken, so a picture turned away here with 0 rows does not leave it to the
  // next one.
  planes->height = StoredRows(*planes);
  return planes->height > 0;
}

ReadyPicture PictureDecoder::DecodeToPicture(const FrameRecord& frame) {
  ReadyPicture picture;
  // Share runs inside the callback, still under the lock, before another Decode can invalidate the
  // planes.
  DecodeThen(frame.code, frame.data.get(), frame.length, frame.pts,
             [&](const DecodedPlanes& planes, uint64_t shown) { picture = {Share(planes), shown}; });
  return picture;
}

std::vector<ReadyPicture> PictureDecoder::Drain() {
  std::vector<ReadyPicture> pictures;
  DrainThen([&](const DecodedPlanes& planes, uint64_t shown) { pictures.push_back({Share(planes), shown}); });
  return pictures;
}

std::shared_ptr<const CDecodedPicture> PictureDecoder::Share(const DecodedPlanes& planes) const {
  // libavcodec's frames are reference-counted; the H.265 library's output is not.
  if (!m_h265 && m_h264Decoder) return CDecodedPicture::Reference(m_h264Decoder->Frame(), planes.width, planes.height);
  return CDecodedPicture::Copy(planes.plane, planes.stride, planes.width, planes.height);
}
