/*
 * Builds a sorted list of a folder's playable recordings and answers lookups by name, day and live
 * channel from it, and reads the frames of a single file. Load fills the list; the lookups then
 * return pointers into it, which the next Load invalidates. CFrameReader works apart from the
 * list, on a libavfile handle of its own.
 */
#include "recordings.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <tuple>

namespace {

// Files without frames or channels are turned down; LiveSource needs the mask to be non-zero, as
// __builtin_ctz is undefined for 0.
bool ReadInfo(const std::string& path, AVFILE_FILEINFO& info) {
  AVFILE_OPENPARAM param{};
  param.purpose = AVFILE_OPEN_INFO_ONLY;
  int handle = 0;
  if (AVFILE_FEOpenFile(path.c_str(), 0, &param, 1, 0, &handle) != AVFILE_OK) return false;
  const bool read = AVFILE_FEGetFileInfo(handle, &info) == AVFILE_OK;
  AVFILE_FECloseFile(handle);
  return read && info.frameCount > 0 && info.channelMask != 0;
}

}  // namespace

bool CRecordings::Load(const std::string& folder, std::string& error) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) {
    error = "cannot read the folder " + folder + ": " + std::strerror(errno);
    return false;
  }
  // Cleared only once the folder is open, so a failed Load keeps the previous list.
  m_recordings.clear();
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    // Besides "." and "..", this passes over hidden files such as the default settings file.
    if (name.empty() || name[0] == '.') continue;
    const std::string path = folder + "/" + name;
    struct stat status {};
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
    Recording recording;
    recording.name = name;
    recording.path = path;
    if (ReadInfo(path, recording.info)) m_recordings.push_back(std::move(recording));
  }
  closedir(dir);
  std::sort(m_recordings.begin(), m_recordings.end(), [](const Recording& a, const Recording& b) {
    const auto key = [](const Recording& r) {
      // The name comes last to give files with the same start a fixed order, as readdir promises
      // none.
      return std::make_tuple(r.info.start.wYear, r.info.start.wMonth, r.info.start.wDay, r.StartSecondOfDay(), r.name);
    };
    return key(a) < key(b);
  });
  return true;
}

const Recording* CRecordings::Find(const std::string& name) const {
  for (const auto& recording : m_recordings)
    if (recording.name == name) return &recording;
  return nullptr;
}

std::vector<const Recording*> CRecordings::OfDay(int year, int month, int day, uint32_t beginSecond,
                                                 uint32_t endSecond) const {
  std::vector<const Recording*> found;
  for (const auto& recording : m_recordings) {
    const SYSTEMTIME& start = recording.info.start;
    if (start.wYear != year || start.wMonth != month || start.wDay != day) continue;
    const uint32_t from = recording.StartSecondOfDay();
    const uint32_t to = from + recording.info.durationMs / 1000;
    // Both ends count: a start of 28800 and 90500 ms give to = 28890, which still matches a
    // beginSecond of 28890.
    if (to >= beginSecond && from <= endSecond) found.push_back(&recording);
  }
  return found;
}

bool CRecordings::LiveSource(int channel, const Recording*& recording, int& fileChannel) const {
  if (m_recordings.empty()) return false;
  for (const auto& candidate : m_recordings)
    if (candidate.info.channelMask & (1u << channel)) {
      recording = &candidate;
      fileChannel = channel;
      return true;
    }
  // With 3 recordings and channel 4 held by none, index 1 is taken; a mask of binary 0110 then
  // gives file channel 1.
  recording = &m_recordings[static_cast<size_t>(channel) % m_recordings.size()];
  fileChannel = __builtin_ctz(recording->info.channelMask);
  return true;
}

CFrameReader::~CFrameReader() {
  if (m_handle) AVFILE_FECloseFile(m_handle);
}

bool CFrameReader::Open(const std::string& path, uint32_t channelMask) {
  AVFILE_OPENPARAM param{};
  param.purpose = AVFILE_OPEN_CHANNEL_MASK;
  return AVFILE_FEOpenFile(path.c_str(), static_cast<int>(channelMask), &param, 1, 0, &m_handle) == AVFILE_OK;
}

bool CFrameReader::OpenPositions(const std::string& path) {
  AVFILE_OPENPARAM param{};
  param.purpose = AVFILE_OPEN_POSITIONS;
  return AVFILE_FEOpenFile(path.c_str(), 0, &param, 1, 0, &m_handle) == AVFILE_OK;
}

int CFrameReader::Read(AVFILE_FRAME& frame) { return AVFILE_FEReadFrame(m_handle, &frame, nullptr); }

bool CFrameReader::Seek(uint64_t pts) {
  // libavfile takes the time stamp as its low and high 32 bits: 0x100000005 goes in as 5 and 1.
  return AVFILE_FESeekIFrame(m_handle, static_cast<uint32_t>(pts), static_cast<uint32_t>(pts >> 32)) == AVFILE_OK;
}
