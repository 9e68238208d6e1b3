/*
 * Supplies the AVI stage with a recording's description and frames. OpenSource takes picture size
 * and rate from the first exported channel, or codes from the file name when the source states no
 * video parameters; AdjustHeader puts the result into the header. During the scan, ReadMore packs
 * picture and sound frames of the cut into m_buffer as tagged, timed, 8-byte-aligned records, and
 * TranscodeAudio turns voice payloads into PCM.
 */
#include "jobs/avi_file_asf.h"

#include <cstring>

#include "lumo/lumo_decode.h"
#include "platform/byte_order.h"

namespace {

constexpr size_t kRecordHeaderBytes = 8;
constexpr size_t kTimePrefixBytes = 8;

// The second character tells ChunkIdForTag key frames (0) from other pictures (1); 99dc matches no
// chunk id there.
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

// Reads fixed positions counted from the end of the path: P200P0.asf gives standard P, resolution
// 2 and, as 'P' - 55 is 25, 25 frames per second. On false none of the outputs is touched.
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

// P with 3 gives 352x288 and N with 4 gives 176x120; an unknown standard or resolution code gives
// 704x480.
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
  m_channels = ExportChannels(m_sourcePath);
  if (m_channels.empty()) return Refuse(JOB_NOT_A_RECORDING);
  // The first channel's description stands for all channels of the job.
  std::unique_ptr<CExportSource> source = CreateExportSource(m_channels.front());
  if (!source->Open(m_sourcePath)) {
    const ExportRefusal& why = source->Refusal();
    return Refuse(why.code != 0 ? why.code : JOB_SOURCE_DAMAGED, why.fourcc);
  }
  m_sourceInfo = source->Info();
  m_noAudio = m_sourceInfo.hasAudio ? 0 : -1;
  const ASF_VIDEO_PARAMS& v = m_sourceInfo.videoParams;
  if (v.hasVideoParams) {
    m_standardCode = v.videoStandard == ASF_STANDARD_NTSC ? 'N' : 'P';
    m_width = v.videoWidth;
    m_height = v.videoHeight;
    m_framesPerSecond = v.frameRate != 0 ? v.frameRate : (v.videoStandard != 0 ? 30 : 25);
    return 1;
  }
  m_outputCount = 1;
  return StreamParamsFromName(m_sourcePath, &m_standardCode, &m_resolutionCode, &m_framesPerSecond) ? 1 : Refuse(JOB_NO_VIDEO);
}

int CAviFileAsf::ScanSource() {
  // Each output starts without a transcoder, so none is carried from one channel to the next.
  m_voice.reset();
  return CAviFile::ScanSource();
}

int CAviFileAsf::AdjustHeader(AviHeader& header) {
  int w = m_width;
  int h = m_height;
  // With either dimension missing, both come from the standard and resolution codes.
  if (w == 0 || h == 0) PictureSizeForCodes(m_standardCode, m_resolutionCode, &w, &h);
  SetAviPictureFormat(header, w, h, m_framesPerSecond, FourccForCodec(m_sourceInfo.codec));
  return 1;
}

int CAviFileAsf::TranscodeAudio(const uint8_t* data, int length, std::vector<int16_t>& pcm) {
  if (!m_voice) {
    const int voiceCodec = m_sourceInfo.audioParams.voiceCodec;  // packed fields: copied, not referenced
    const int formatTag = m_sourceInfo.audioParams.formatTag;
    m_voice = std::make_unique<CVoiceTranscoder>(voiceCodec, formatTag);
  }
  m_voice->Transcode(data, length, pcm);
  return 1;
}

int CAviFileAsf::ReadMore() {
  if (!m_cut) return 0;
  for (;;) {
    ExportFrame frame;
    int64_t timeMs = 0;
    const int result = m_cut->Next(&frame, &timeMs);
    if (result != 1) {
      // Tells a failed read from the normal end, since both return 0.
      m_readFailed = result < 0;
      return 0;
    }
    m_progressNow = m_cut->ElapsedMs();
    m_progressTotal = m_cut->SpanMs();
    if (frame.kind == ExportFrameKind::Binary) continue;  // position data has no place in the AVI
    const size_t length = kTimePrefixBytes + static_cast<size_t>(frame.length);
    // A 13-byte frame has length 21 with its time and takes 32 bytes: 8 + 21 rounded up to a
    // multiple of 8.
    const size_t record = (kRecordHeaderBytes + length + 7) & ~size_t{7};
    if (m_fillLength + record > m_buffer.size()) {
      // Keep what is not scanned yet, at the start; grow for a record larger than the buffer.
      std::memmove(m_buffer.data(), m_buffer.data() + m_readPos, m_fillLength - m_readPos);
      m_fillLength -= m_readPos;
      m_readPos = 0;
      if (m_fillLength + record > m_buffer.size()) m_buffer.resize(m_fillLength + record);
    }
    // Taken after the possible resize, which can move the buffer.
    uint8_t* at = m_buffer.data() + m_fillLength;
    std::memset(at, 0, record);
    PutLe32(at, TagFor(frame.kind));
    PutLe32(at + 4, static_cast<uint32_t>(length));
    const int64_t timeUs = timeMs * 1000;
    lumo::Store64<lumo::ByteOrder::Little>(at + kRecordHeaderBytes, static_cast<uint64_t>(timeUs));
    if (frame.length > 0) std::memcpy(at + kRecordHeaderBytes + kTimePrefixBytes, frame.data, static_cast<size_t>(frame.length));
    m_fillLength += record;
    return 1;
  }
}
