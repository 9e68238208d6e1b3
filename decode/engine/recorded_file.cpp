#include "engine/recorded_file.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "avfile/avfile.h"
#include "engine/file_info.h"

namespace {

constexpr int OPEN_BUFFER_BYTES = 256;  // the zero block of the selector forms of the open call
constexpr int REWIND_KEYS_LIMIT = 512;  // a walk back goes over at most this many key frames

bool IsFileChannel(int channel) { return channel >= 0 && channel < RecordedFile::kChannels; }

}  // namespace

RecordedFile::~RecordedFile() { Close(); }

int RecordedFile::OpenAndQuery(const char* path, int selector, bool selectorForm, int& handle,
                               AVFILE_FILEINFO& fileInfo) {
  uint8_t zeros[OPEN_BUFFER_BYTES] = {};
  int result = selectorForm ? AVFILE_FEOpenFile(path, selector, zeros, 1, 0, &handle)
                            : AVFILE_FEOpenFile(path, 0, nullptr, 0, 0, &handle);
  if (result != 0) {
    std::printf("AVFILE_FEOpenFile failed, ret=%d.\n", result);
    std::fflush(stdout);
    handle = -1;
    return result;
  }
  result = AVFILE_FEGetFileInfo(handle, &fileInfo);
  if (result != 0) {
    std::printf("AVFILE_FEGetFileInfo failed, ret=%d.\n", result);
    std::fflush(stdout);
  }
  return result;
}

int RecordedFile::Open(const char* filePath, bool oneChannelForm, int fileChannel) {
  if (m_open) return 0;
  int handle = -1;
  AVFILE_FILEINFO record{};
  const int result = OpenAndQuery(filePath, fileChannel, oneChannelForm, handle, record);
  if (handle > 0) {
    m_handle = handle;
    m_open = 1;
  }
  if (result != 0) return result;
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::weakly_canonical(filePath, error);
  m_path = error ? std::string(filePath) : absolute.string();
  m_record = record;
  // Every open fills the channel mask and the codec too: the channels opened next are
  // checked against them, whichever open came first.
  FillFileInfo(m_info, record, FileInfoFields::AllButEnd);
  return 0;
}

int RecordedFile::QueryInfo(const char* path, FileInfo* out) {
  int handle = -1;
  AVFILE_FILEINFO fileInfo{};
  const int result = OpenAndQuery(path, 0, true, handle, fileInfo);
  if (result == 0 && out) FillFileInfo(*out, fileInfo, FileInfoFields::All);
  if (handle > 0) AVFILE_FECloseFile(handle);
  return result;
}

void RecordedFile::Close() {
  m_open = 0;
  if (m_handle >= 0) AVFILE_FECloseFile(m_handle);
  m_handle = -1;
  m_record = AVFILE_FILEINFO{};
}

bool RecordedFile::HoldsChannel(int fileChannel) const {
  return IsFileChannel(fileChannel) && (m_info.channelMask >> fileChannel & 1);
}

int RecordedFile::FirstChannel() const {
  const unsigned mask = m_info.channelMask & 0xFF;
  return mask ? std::countr_zero(mask) : 0;
}

void RecordedFile::SeekKeyFrame(uint64_t pts) {
  AVFILE_FESeekIFrame(m_handle, static_cast<uint32_t>(pts), static_cast<uint32_t>(pts >> 32));
}

uint64_t RecordedFile::KeyFrameAtOrBefore(const uint64_t times[kChannels]) {
  uint64_t after[kChannels] = {};
  for (int c = 0; c < kChannels; ++c) after[c] = times[c] ? times[c] + 1 : 0;
  return KeyFrameBefore(after);
}

uint64_t RecordedFile::KeyFrameBefore(const uint64_t targets[kChannels]) {
  uint64_t earliest = UINT64_MAX;
  int missing = 0;
  for (int c = 0; c < kChannels; ++c)
    if (targets[c]) {
      earliest = std::min(earliest, targets[c]);
      ++missing;
    }
  bool covered[kChannels] = {};
  uint64_t from = earliest;
  AVFILE_FRAME rec{}, second{};
  const auto cover = [&](const AVFILE_FRAME& key) {
    if (IsFileChannel(key.channel) && targets[key.channel] && !covered[key.channel] && key.pts < targets[key.channel]) {
      covered[key.channel] = true;
      --missing;
    }
  };
  const auto seekFound = [&] {
    AVFILE_FESeekIFrame(m_handle, static_cast<uint32_t>(earliest - 1), static_cast<uint32_t>((earliest - 1) >> 32));
    return AVFILE_FEForwardIFrame(m_handle, &rec, &second);  // the key frame the seek found
  };
  int result = seekFound();
  if (result == 0) {
    // The other channels' key frames of the same moment follow it in the file.
    from = std::min(from, rec.pts);
    AVFILE_FRAME next = rec;
    for (int walked = 0; walked < REWIND_KEYS_LIMIT && missing > 0 && next.pts < earliest; ++walked) {
      cover(next);
      if (AVFILE_FEForwardIFrame(m_handle, &next, &second) != 0) break;
    }
    if (missing > 0) result = seekFound();
  }
  for (int walked = 0; result == 0 && missing > 0 && walked < REWIND_KEYS_LIMIT; ++walked) {
    if (rec.pts < from) from = rec.pts;
    cover(rec);
    if (missing > 0) result = AVFILE_FEBackwardIFrame(m_handle, &rec, &second);
  }
  return from;
}
