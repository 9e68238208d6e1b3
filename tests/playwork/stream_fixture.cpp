/*
 * Makes small encoded streams through the shared fixtures and turns a grey level seen on screen
 * back into the number of the ramp picture it came from.
 */
#include "stream_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "fixtures/temp_folder.h"

namespace playwork_test {

std::string TempPath(const std::string& name) {
  static const lumo_fixtures::TempFolder folder("playwork");
  static std::mutex lock;
  static int serial = 0;
  // The lock keeps serial unique across threads, so the same name asked for twice gives two paths.
  std::lock_guard<std::mutex> guard(lock);
  return folder.Path(std::to_string(++serial) + "-" + name);
}

std::vector<AccessUnit> MakeStream(StreamRecipe recipe) {
  recipe.delimiters = true;
  return lumo_fixtures::MakeAccessUnits(recipe, TempPath(recipe.codec == Codec::H265 ? "stream.h265" : "stream.h264"));
}

std::vector<AccessUnit> RampStream(bool h265) {
  return MakeStream({.source = "color=c=black:s=64x64:r=25:d=1",
                     .filter = "format=yuv420p,geq=lum='20+8*N':cb=128:cr=128",
                     .codec = h265 ? Codec::H265 : Codec::H264});
}

int RampGrey(int picture) {
  // Picture 0 has luma 20, so 4 * 1.164 rounds to 5; picture 24 has luma 212 and gives 228.
  const double grey = (RampLuma(picture) - 16) * 1.164;
  return static_cast<int>(std::lround(std::min(255.0, std::max(0.0, grey))));
}

int NearestRampPicture(int grey) {
  int best = 0;
  for (int picture = 1; picture < 25; ++picture)
    if (std::abs(RampGrey(picture) - grey) < std::abs(RampGrey(best) - grey)) best = picture;
  return best;
}

}  // namespace playwork_test
