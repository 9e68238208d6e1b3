#include "asf_fixtures.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "lumo_asf_XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  m_path = pattern;
}

TempFolder::~TempFolder() {
  std::error_code error;
  std::filesystem::remove_all(m_path, error);
}

CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
  const int status = pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string MakeH264Stream(const TempFolder& folder, const std::string& name, double seconds, int gop) {
  const std::string path = folder.File(name);
  const CommandResult r = RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=352x288:rate=25 -t " +
                                     std::to_string(seconds) + " -c:v libx264 -bf 0 -g " + std::to_string(gop) +
                                     " -bsf:v h264_mp4toannexb -f h264 '" + path + "'");
  if (r.exitCode != 0) throw std::runtime_error("ffmpeg failed: " + r.output);
  return path;
}

std::string MakeRecording(const TempFolder& folder, const std::string& es, const std::string& extra) {
  const CommandResult r =
      RunCommand(std::string("'") + ASF_MAKE_PATH + "' --es '" + es + "' --out '" + folder.Path() + "' " + extra);
  if (r.exitCode != 0) throw std::runtime_error("asf_make failed: " + r.output);
  std::string path = r.output;
  while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
  return path;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<ReadFrameCopy> ReadAllFrames(ASF_READER reader) {
  std::vector<ReadFrameCopy> frames;
  ASF_FRAME frame{};
  while (ASF_ReadFrame(reader, &frame) == ASF_OK) {
    frames.push_back(ReadFrameCopy{frame.timeMs, frame.stream, frame.kind,
                                   std::vector<uint8_t>(frame.data, frame.data + frame.length)});
    ASF_FreeFrame(&frame);
  }
  return frames;
}
