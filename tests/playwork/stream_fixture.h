#pragma once

// Test streams made at test time with the ffmpeg command: H.264 or H.265 elementary
// streams split into access units, in a temporary folder removed when the process ends.

#include <cstdint>
#include <string>
#include <vector>

namespace playwork_test {

struct AccessUnit {
  std::vector<uint8_t> bytes;
  bool key = false;  // an IDR (H.264) or IRAP (H.265) access unit
};

struct StreamRecipe {
  std::string source;  // lavfi source, e.g. "testsrc=size=704x576:rate=25:duration=1"
  std::string filter;  // video filter graph, or empty
  bool h265 = false;
  int keyInterval = 25;
  std::string bitRate;  // e.g. "4M"; empty: the encoder's default quality
};

// Encodes recipe with libx264 or libx265 (no B-frames, an access unit delimiter before
// every unit, parameter sets with every key frame) and splits the stream. No units,
// with a line on standard error, when ffmpeg does not produce a stream.
std::vector<AccessUnit> MakeStream(const StreamRecipe& recipe);

// Splits an Annex B elementary stream at its access unit delimiters.
std::vector<AccessUnit> SplitAccessUnits(const std::vector<uint8_t>& stream, bool h265);

// A 64 x 64 stream of 25 flat grey pictures, picture n with luma RampLuma(n).
std::vector<AccessUnit> RampStream(bool h265);
inline int RampLuma(int picture) { return 20 + 8 * picture; }
// The grey level (0..255) a flat picture of that luma shows on screen.
int RampGrey(int picture);
// The ramp picture whose grey level is nearest to grey.
int NearestRampPicture(int grey);

// A fresh path in the process's temporary folder.
std::string TempPath(const std::string& name);

}  // namespace playwork_test
