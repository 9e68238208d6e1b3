/*
 * Turns an ASF recording into the byte records the AVI writer scans. OpenSource fixes the stream
 * parameters, taking them from the source or else from the file name, and AdjustHeader puts them
 * into the AVI header. ReadMore then appends one frame per call to the shared buffer, where
 * fillLength ends the valid bytes and readPos ends the scanned ones. Voice payloads become PCM in
 * TranscodeAudio, whose decoder lives for one scan.
 */
#include "export/avi_file_asf.h"

#include <cstring>

#include "lumo/lumo_decode.h"
#include "platform/byte_order.h"

namespace {

constexpr size_t kRecordHeaderBytes = 8;
constexpr size_t kTimePrefixBytes = 8;

uint32_t TagFor(ExportFrameKind kind) {
  switch (kind) {
    case ExportFrameKind::VideoKey: return Fourcc("00dc");
    case ExportFrameKind::Video: return Fourcc("01dc");
    case ExportFrameKind::Audio: return Fourcc("01wb");
    case ExportFrameKind::Binary: return Fourcc("99dc");
  }
  return 0;
}

}  // namespace

// Reads the codes at fixed distances from the end of the path, so the extension counts too. A path
// ending in "P300P0.asf" gives standard 'P', resolution '3' and, as 'P' is 80 and 80 - 55 = 25, 25
// frames per second. The outputs stay untouched when it returns false.
bool StreamParamsFromName(const std::string& path, int* standard, int* resolution, int* fps) {
  const size_t L = path.size();
  if (L < 10) return false;
  const char s = path[L - 10];
  const char r = path[L - 9];
  const char f = path[L - 6];
  if ((s != 'N' && s != 'P') || r < '1' || r > '4') return false;
  if (f >= '1' && f <= '9')
    *fps = f - '0';
  else if (f >= 'A' && f <= 'U')
    *fps = f - 55;
  else
    return false;
  *standard = s;
  *resolution = r;
  return true;
}

void PictureSizeForCodes(int standard, int resolution, int* width, int* height) {
  const bool pal = standard == 'P';
  const int fullHeight = pal ? 576 : 480;
  *width = 704;
  *height = 480;
  if (standard != 'N' && standard != 'P') return;
  switch (resolution) {
    case '1': *height = fullHeight; break;
    case '2': *height = fullHeight / 2; break;
    case '3': *width = 352; *height = fullHeight / 2; break;
    case '4': *width = 176; *height = fullHeight / 4; break;
    default: *height = 480; break;
  }
}

CAviFileAsf::~CAviFileAsf() = default;

int CAviFileAsf::OpenSource() {
  channels = ExportChannels(sourcePath);
  if (channels.empty()) return Refuse(JOB_NOT_A_RECORDING);
  std::unique_ptr<CExportSource> source = CreateExportSource(channels.front());
  if (!source->Open(sourcePath)) {
    const ExportRefusal& why = source->Refusal();
    // The source's own refusal code wins; the general one stands in only when it gave none.
    return Refuse(why.code != 0 ? why.code : JOB_SOURCE_DAMAGED, why.fourcc);
  }
  sourceInfo = source->Info();
  noAudio = sourceInfo.hasAudio ? 0 : -1;
  const ASF_VIDEO_PARAMS& v = sourceInfo.videoParams;
  if (v.hasVideoParams) {
    standardCode = v.videoStandard == ASF_STANDARD_NTSC ? 'N' : 'P';
    width = v.videoWidth;
    height = v.videoHeight;
    framesPerSecond = v.frameRate != 0 ? v.frameRate : (v.videoStandard != 0 ? 30 : 25);
    return 1;
  }
  outputCount = 1;
  // Width and height are not set on this path; AdjustHeader works them out from the two codes.
  return StreamParamsFromName(sourcePath, &standardCode, &resolutionCode, &framesPerSecond) ? 1 : Refuse(JOB_NO_VIDEO);
}

int CAviFileAsf::ScanSource() {
  // Drops the decoder, so that state from an earlier scan does not run into this one.
  m_voice.reset();
  return CAviFile::ScanSource();
}

int CAviFileAsf::AdjustHeader(AviHeader& header) {
  int w = width;
  int h = height;
  if (w == 0 || h == 0) PictureSizeForCodes(standardCode, resolutionCode, &w, &h);
  SetAviPictureFormat(header, w, h, framesPerSecond, FourccForCodec(sourceInfo.codec));
  return 1;
}

int CAviFileAsf::TranscodeAudio(const uint8_t* data, int length, std::vector<int16_t>& pcm) {
  if (!m_voice) {
    const int voiceCodec = sourceInfo.audioParams.voiceCodec;  // packed fields: copied, not referenced
    const int formatTag = sourceInfo.audioParams.formatTag;
    m_voice = std::make_unique<CVoiceTranscoder>(voiceCodec, formatTag);
  }
  // A payload without a whole voice frame adds no samples and still counts as success.
  m_voice->Transcode(data, length, pcm);
  return 1;
}

// Returns 1 with one record appended, or 0 at the end and on failure, which readFailed tells
// apart. Pointers into buffer do not outlive a call, as its content may be moved or reallocated.
int CAviFileAsf::ReadMore() {
  if (!cut) return 0;
  for (;;) {
    ExportFrame frame;
    int64_t timeMs = 0;
    const int result = cut->Next(&frame, &timeMs);
    if (result != 1) {
      readFailed = result < 0;
      return 0;
    }
    progressNow = cut->ElapsedMs();
    progressTotal = cut->SpanMs();
    if (frame.kind == ExportFrameKind::Binary) continue;  // position data has no place in the AVI
    const size_t length = kTimePrefixBytes + static_cast<size_t>(frame.length);
    // Rounds the record up to 8 bytes: a 100-byte frame has length 108, and 8 + 108 = 116 becomes
    // 120.
    const size_t record = (kRecordHeaderBytes + length + 7) & ~size_t{7};
    if (fillLength + record > buffer.size()) {
      // Keep what is not scanned yet, at the start; grow for a record larger than the buffer.
      std::memmove(buffer.data(), buffer.data() + readPos, fillLength - readPos);
      fillLength -= readPos;
      readPos = 0;
      if (fillLength + record > buffer.size()) buffer.resize(fillLength + record);
    }
    uint8_t* at = buffer.data() + fillLength;
    std::memset(at, 0, record);
    PutLe32(at, TagFor(frame.kind));
    // The stored length covers the time prefix and the payload, not this header or the padding.
    PutLe32(at + 4, static_cast<uint32_t>(length));
    const int64_t timeUs = timeMs * 1000;
    lumo::Store64<lumo::ByteOrder::Little>(at + kRecordHeaderBytes, static_cast<uint64_t>(timeUs));
    if (frame.length > 0) std::memcpy(at + kRecordHeaderBytes + kTimePrefixBytes, frame.data, static_cast<size_t>(frame.length));
    fillLength += record;
    return 1;
  }
}
