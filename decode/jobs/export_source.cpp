/*
 * Decides how a recording is read: it maps codec numbers to FOURCCs and back, and finds out which
 * channels of a file can be exported. A channel from ExportChannels goes to CreateExportSource,
 * where -1 stands for an ASF recording and 0 to 7 for a container channel.
 */
#include "jobs/export_source.h"

#include "avfile/avfile.h"
#include "jobs/asf_export_source.h"
#include "jobs/avfile_export_source.h"

namespace {

constexpr uint32_t kFourccH264 = 0x34363248;  // "H264"
constexpr uint32_t kFourccHevc = 0x43564548;  // "HEVC"
constexpr uint32_t kFourccH265 = 0x35363248;  // "H265"

// The FOURCC with its letters in upper case (files write "h264", "avc1" ... too).
uint32_t UpperFourcc(uint32_t fourcc) {
  uint32_t upper = 0;
  for (int i = 0; i < 4; ++i) {
    uint32_t c = fourcc >> (8 * i) & 0xFF;
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    upper |= c << (8 * i);
  }
  return upper;
}

}  // namespace

uint32_t FourccForCodec(int codec) { return codec >= 10 ? kFourccHevc : kFourccH264; }

// A FOURCC that is not one of these H.265 names comes back as 1, even that of another codec, so it
// takes IsH26xFourcc to tell whether the codec is supported.
int CodecForFourcc(uint32_t fourcc) {
  const uint32_t upper = UpperFourcc(fourcc);
  return upper == kFourccHevc || upper == kFourccH265 || upper == 0x31435648 /* HVC1 */ || upper == 0x31564548 /* HEV1 */
             ? 11
             : 1;
}

bool IsH26xFourcc(uint32_t fourcc) {
  const uint32_t upper = UpperFourcc(fourcc);
  return fourcc == 0 || upper == kFourccH264 || upper == 0x34363258 /* X264 */ || upper == 0x31435641 /* AVC1 */ ||
         CodecForFourcc(fourcc) == 11;
}

std::vector<int> ExportChannels(const std::string& path) {
  // ASF is tried first, by creating a reader; a file that libasf rejects is then opened as a
  // container.
  ASF_READER reader = nullptr;
  if (ASF_CreateReader(&reader, path.c_str()) == ASF_OK) {
    ASF_DestroyReader(reader);
    return {-1};
  }
  AVFILE_OPENPARAM param{};
  param.purpose = AVFILE_OPEN_INFO_ONLY;
  int handle = 0;
  if (AVFILE_FEOpenFile(path.c_str(), 0, &param, 1, 0, &handle) != AVFILE_OK || handle <= 0) return {};
  AVFILE_FILEINFO info{};
  const int result = AVFILE_FEGetFileInfo(handle, &info);
  // Closed before the result is looked at, so the returns below cannot leak the handle.
  AVFILE_FECloseFile(handle);
  std::vector<int> channels;
  if (result != AVFILE_OK || info.frameCount == 0) return channels;
  // Bit c of the mask is channel c: a mask of 0x05 yields {0, 2}.
  for (int c = 0; c < 8; ++c)
    if (info.channelMask & (1u << c)) channels.push_back(c);
  return channels;
}

std::unique_ptr<CExportSource> CreateExportSource(int channel) {
  if (channel < 0) return std::make_unique<CAsfExportSource>();
  return std::make_unique<CAvFileExportSource>(channel);
}
