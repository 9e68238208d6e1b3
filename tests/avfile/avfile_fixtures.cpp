#include "avfile_fixtures.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include <gtest/gtest.h>

extern char** environ;

namespace avtest {

TempFolder::TempFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/lumo-avfile-XXXXXX";
  if (mkdtemp(pattern.data())) m_path = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
}

int RunProgram(const std::vector<std::string>& argv, std::string* output) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  int pipeFds[2] = {-1, -1};
  if (output && pipe(pipeFds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output) {
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (output) {
    close(pipeFds[1]);
    if (spawned == 0) {
      char buffer[4096];
      ssize_t got;
      while ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0) output->append(buffer, static_cast<size_t>(got));
    }
    close(pipeFds[0]);
  }
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

TempFolder& FixtureFolder() {
  static TempFolder folder;
  return folder;
}

}  // namespace

std::string FixtureStream(bool h265, int seconds) {
  static std::mutex lock;
  static std::map<std::pair<bool, int>, std::string> made;
  std::lock_guard<std::mutex> guard(lock);
  auto& path = made[{h265, seconds}];
  if (!path.empty()) return path;
  path = FixtureFolder().Path(std::string("testsrc-") + std::to_string(seconds) + (h265 ? ".h265" : ".h264"));
  std::vector<std::string> command = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                      "testsrc=size=176x144:rate=25", "-t", std::to_string(seconds)};
  if (h265)
    command.insert(command.end(), {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params",
                                   "keyint=25:min-keyint=25:scenecut=0:log-level=error", "-f", "hevc"});
  else
    command.insert(command.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-bf", "0",
                                   "-x264-params", "scenecut=0", "-f", "h264"});
  command.push_back(path);
  EXPECT_EQ(RunProgram(command), 0) << "ffmpeg could not make the fixture stream";
  return path;
}

void MakeContainer(const std::string& path, const std::vector<std::string>& arguments) {
  std::vector<std::string> command = {AVFILE_MAKE_TOOL, "-o", path};
  command.insert(command.end(), arguments.begin(), arguments.end());
  ASSERT_EQ(RunProgram(command), 0) << "avfile_make failed for " << path;
}

std::string FixtureVoice(int frames) {
  const std::string path = FixtureFolder().Path("voice-" + std::to_string(frames) + ".hisi");
  std::vector<uint8_t> bytes;
  for (int i = 0; i < frames; ++i) {
    const uint8_t header[4] = {0x00, 0x01, 160, 0};  // audio frame, 160 words: 320 G.711 samples
    bytes.insert(bytes.end(), header, header + 4);
    for (int k = 0; k < 320; ++k) bytes.push_back(static_cast<uint8_t>(i + k));
  }
  WriteBytes(path, bytes);
  return path;
}

std::vector<Frame> ReadAll(const std::string& path, int* result, AVFILE_FILEINFO* info) {
  std::vector<Frame> frames;
  int handle = 0;
  const int opened = AVFILE_FEOpenFile(path.c_str(), 0, nullptr, 0, 0, &handle);
  if (result) *result = opened;
  if (opened != AVFILE_OK) return frames;
  AVFILE_FRAME frame{}, second{};
  while (AVFILE_FEReadFrame(handle, &frame, &second) == AVFILE_OK)
    frames.push_back(Frame{frame.pts, frame.type, frame.channel,
                           std::vector<uint8_t>(frame.data, frame.data + frame.length)});
  if (info) AVFILE_FEGetFileInfo(handle, info);
  AVFILE_FECloseFile(handle);
  return frames;
}

int WriteFrames(const std::string& path, const std::vector<Frame>& frames, int mask, int isH265, bool close,
                int* handleOut) {
  int handle = 0;
  AVFILE_WRITEPARAM param{};
  param.start = SYSTEMTIME{2019, 12, 2, 31, 23, 59, 30, 0};
  int result = AVFILE_FWOpenFile(path.c_str(), mask, &param, 1, isH265, &handle);
  if (handleOut) *handleOut = handle;
  if (result != AVFILE_OK) return result;
  for (const Frame& f : frames) {
    AVFILE_FRAME frame{};
    frame.pts = f.pts;
    frame.data = const_cast<uint8_t*>(f.bytes.data());
    frame.length = static_cast<int32_t>(f.bytes.size());
    frame.type = f.type;
    frame.channel = f.channel;
    if ((result = AVFILE_FWWriteFrame(handle, &frame)) != AVFILE_OK) break;
  }
  if (!close) return result;
  const int closed = AVFILE_FECloseFile(handle);
  return result != AVFILE_OK ? result : closed;
}

std::vector<Frame> SyntheticFrames(int mask, int pictures, bool audio, uint64_t firstPts, int fps, int gop) {
  std::vector<Frame> frames;
  for (int i = 0; i < pictures; ++i) {
    const uint64_t pts = firstPts + static_cast<uint64_t>(i) * 1000000 / static_cast<uint64_t>(fps);
    for (int c = 0; c < 8; ++c) {
      if (!(mask >> c & 1)) continue;
      const bool key = i % gop == 0;
      Frame picture{pts, key ? AVFILE_FRAME_VIDEO_KEY : AVFILE_FRAME_VIDEO, c, {}};
      picture.bytes.resize(key ? 6000 + 37 * c : 700 + (i * 131 + c * 17) % 900);
      for (size_t k = 0; k < picture.bytes.size(); ++k)
        picture.bytes[k] = static_cast<uint8_t>(k * 7 + i * 13 + c * 29);
      frames.push_back(std::move(picture));
      if (audio) {
        Frame voice{pts, AVFILE_FRAME_AUDIO, c, std::vector<uint8_t>(324, static_cast<uint8_t>(i + c))};
        frames.push_back(std::move(voice));
      }
    }
  }
  return frames;
}

std::vector<uint64_t> RecordEnds(const std::vector<Frame>& frames) {
  std::vector<uint64_t> ends;
  uint64_t offset = 64;  // the file header
  for (const Frame& frame : frames) ends.push_back(offset += 32 + frame.bytes.size());
  return ends;
}

uint32_t Crc32c(const uint8_t* data, size_t length, uint32_t crc) {
  crc = ~crc;
  while (length--) {
    crc ^= *data++;
    for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0x82F63B78 : crc >> 1;
  }
  return ~crc;
}

uint32_t Get32(const std::vector<uint8_t>& bytes, size_t offset) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | bytes.at(offset + i);
  return value;
}

uint64_t Get64(const std::vector<uint8_t>& bytes, size_t offset) {
  return Get32(bytes, offset) | static_cast<uint64_t>(Get32(bytes, offset + 4)) << 32;
}

void Put32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
}

void Put64(std::vector<uint8_t>& bytes, size_t offset, uint64_t value) {
  Put32(bytes, offset, static_cast<uint32_t>(value));
  Put32(bytes, offset + 4, static_cast<uint32_t>(value >> 32));
}

void SealFileHeader(std::vector<uint8_t>& bytes) { Put32(bytes, 60, Crc32c(bytes.data(), 60)); }

void SealRecord(std::vector<uint8_t>& bytes, size_t offset) {
  const uint32_t length = Get32(bytes, offset + 8);
  const size_t payload = std::min<size_t>(length, bytes.size() - offset - 32);
  Put32(bytes, offset + 24, Crc32c(bytes.data() + offset + 32, payload, Crc32c(bytes.data() + offset, 24)));
  Put32(bytes, offset + 28, Crc32c(bytes.data() + offset, 28));
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace avtest
