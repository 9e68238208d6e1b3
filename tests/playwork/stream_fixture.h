#pragma once

// Test streams made at test time with the ffmpeg command: H.264 or H.265 elementary
// streams split into access units, in a temporary folder removed when the process ends.

#include <string>
#include <vector>

#include "fixtures/access_unit.h"
#include "fixtures/stream_recipe.h"

namespace playwork_test {

using lumo_fixtures::AccessUnit;
using lumo_fixtures::Codec;
using lumo_fixtures::StreamRecipe;

// Encodes recipe as the recorders send their streams (an access unit delimiter before
// every unit, parameter sets with every key frame) and splits the stream. No units,
// with a line on standard error, when ffmpeg does not produce a stream.
std::vector<AccessUnit> MakeStream(StreamRecipe recipe);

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
