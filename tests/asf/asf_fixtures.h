#pragma once

// Fixtures of the ASF tests, made at test time in a temporary folder: H.264 streams
// from ffmpeg's test source, recordings from asf_make, files written by ffmpeg.

#include <cstdint>
#include <string>
#include <vector>

#include "asf/asf.h"

// A folder under the system's temporary folder, removed with its content.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& Path() const { return m_path; }
  std::string File(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

struct CommandResult {
  int exitCode = -1;
  std::string output;  // standard output and standard error together
};
// Runs a shell command line built by the test itself (no outside input in it).
CommandResult RunCommand(const std::string& command);

// A 352x288 H.264 elementary stream at 25 frames per second, a key frame every gop
// frames, without B-frames (as the recorders encode).
std::string MakeH264Stream(const TempFolder& folder, const std::string& name, double seconds, int gop);
// A recording made by asf_make; extra holds more options. Returns its path.
std::string MakeRecording(const TempFolder& folder, const std::string& es, const std::string& extra = "");

std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

struct ReadFrameCopy {
  int64_t timeMs;
  int stream;
  int kind;
  std::vector<uint8_t> data;
};
// Every frame the reader still gives, in order.
std::vector<ReadFrameCopy> ReadAllFrames(ASF_READER reader);
