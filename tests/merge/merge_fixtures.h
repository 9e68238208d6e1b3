#pragma once

// Fixtures of the merge tests: recordings made of ffmpeg test streams, a merge run
// through the engine to its end, and the output read back and decoded.

#include <cstdint>
#include <string>
#include <vector>

#include "avfile/avfile.h"
#include "avfile_fixtures.h"
#include "fixtures/stream_recipe.h"

namespace merge_test {

constexpr uint64_t FIRST_PTS = 9000000;
constexpr uint64_t FRAME_US = 40000;  // 25 pictures per second

// One channel of a recording: its stream, and after how many pictures it goes silent
// (0: it lasts as long as the recording).
struct RecordingChannel {
  int channel = 0;
  lumo_fixtures::StreamRecipe stream;
  int stopsAfter = 0;
};

// A lavfi source of a flat colour (a name or 0xRRGGBB) at size, 25 per second, for seconds.
std::string FlatSource(const std::string& colour, const std::string& size, int seconds);
// A container file of the channels, picture n of every channel at FIRST_PTS + n x 40 ms
// and, for every channel in voiceMask, a G.711 voice frame beside each picture.
// Made once per name and process.
// H.265 when the channels' streams are.
std::string MakeRecording(const std::string& name, const std::vector<RecordingChannel>& channels, int voiceMask = 0);

// A fresh path in the process's temporary folder.
std::string TempPath(const std::string& name);

// Runs a merge through a new engine (never bound to the file reader) until it ends: the final progress (a JOB_* code
// or 100), or -100 when it had not ended after a few minutes.
float Merge(const std::string& destination, const std::string& source, int mask, int audioChannel,
            uint64_t startUs = 0, uint64_t endUs = 0);

// A decoded picture of the output.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> y, u, v;  // packed planes
  // Mean of a plane (0 Y, 1 U, 2 V) over the rectangle, in that plane's own coordinates.
  double Mean(int plane, int x, int y, int width, int height) const;
};

struct Output {
  int openResult = 0;
  AVFILE_FILEINFO info{};
  std::vector<avtest::Frame> video;  // in file order
  std::vector<avtest::Frame> audio;
  std::vector<Picture> pictures;     // every picture the video decodes to, in display order
};

// Reads the container file and decodes its video with libavcodec.
Output ReadOutput(const std::string& path);

}  // namespace merge_test
