#pragma once

// Fixtures of the ASF tests, made at test time in a temporary folder: H.264 streams
// from ffmpeg's test source, recordings from asf_make, files written by ffmpeg.

#include <cstdint>
#include <string>
#include <vector>

#include "asf/asf.h"
#include "fixtures/file_bytes.h"
#include "fixtures/temp_folder.h"

using lumo_fixtures::ReadBytes;
using lumo_fixtures::TempFolder;
using lumo_fixtures::WriteBytes;

struct CommandResult {
  int exitCode = -1;
  std::string output;  // standard output and standard error together
};
// Runs a program (argv[0], looked up in PATH) without a shell and waits for it.
CommandResult RunCaptured(const std::vector<std::string>& argv);

// A 352x288 H.264 elementary stream at 25 frames per second, a key frame every gop
// frames, without B-frames (as the recorders encode).
std::string MakeH264Stream(const TempFolder& folder, const std::string& name, double seconds, int gop);
// A recording made by asf_make from the elementary stream es; extra holds more options.
// Returns its path.
std::string MakeRecording(const TempFolder& folder, const std::string& es, const std::vector<std::string>& extra = {});

struct ReadFrameCopy {
  int64_t timeMs;
  int stream;
  int kind;
  std::vector<uint8_t> data;
};
// Every frame the reader still gives, in order.
std::vector<ReadFrameCopy> ReadAllFrames(ASF_READER reader);
