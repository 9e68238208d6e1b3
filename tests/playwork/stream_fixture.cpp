#include "stream_fixture.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

namespace playwork_test {

namespace {

// The process's temporary folder, made on first use and removed at exit.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "playwork-XXXXXX").string();
    if (mkdtemp(pattern.data())) m_path = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
  }
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

TempFolder& Folder() {
  static TempFolder folder;
  return folder;
}

int NalType(uint8_t header, bool h265) { return h265 ? (header >> 1) & 0x3F : header & 0x1F; }

bool IsDelimiter(int type, bool h265) { return h265 ? type == 35 : type == 9; }
bool IsKeySlice(int type, bool h265) { return h265 ? type >= 16 && type <= 21 : type == 5; }

}  // namespace

std::string TempPath(const std::string& name) {
  static std::mutex lock;
  static int serial = 0;
  std::lock_guard<std::mutex> guard(lock);
  return Folder().Path() + "/" + std::to_string(++serial) + "-" + name;
}

std::vector<AccessUnit> SplitAccessUnits(const std::vector<uint8_t>& stream, bool h265) {
  std::vector<size_t> starts;  // where each unit's delimiter begins, start code included
  std::vector<bool> keys;
  for (size_t at = 0; at + 3 < stream.size(); ++at) {
    if (stream[at] != 0 || stream[at + 1] != 0 || stream[at + 2] != 1) continue;
    const int type = NalType(stream[at + 3], h265);
    if (IsDelimiter(type, h265)) {
      starts.push_back(at > 0 && stream[at - 1] == 0 ? at - 1 : at);
      keys.push_back(false);
    } else if (!keys.empty() && IsKeySlice(type, h265)) {
      keys.back() = true;
    }
    at += 2;
  }
  std::vector<AccessUnit> units(starts.size());
  for (size_t index = 0; index < starts.size(); ++index) {
    const size_t end = index + 1 < starts.size() ? starts[index + 1] : stream.size();
    units[index].bytes.assign(stream.begin() + static_cast<ptrdiff_t>(starts[index]),
                              stream.begin() + static_cast<ptrdiff_t>(end));
    units[index].key = keys[index];
  }
  return units;
}

std::vector<AccessUnit> MakeStream(const StreamRecipe& recipe) {
  const std::string path = TempPath(recipe.h265 ? "stream.h265" : "stream.h264");
  std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i '" + recipe.source + "'";
  command += " -vf '" + (recipe.filter.empty() ? std::string() : recipe.filter + ",") + "format=yuv420p'";
  const std::string key = std::to_string(recipe.keyInterval);
  if (recipe.h265)
    command += " -c:v libx265 -x265-params aud=1:repeat-headers=1:bframes=0:log-level=error:keyint=" + key +
               ":min-keyint=" + key + " -f hevc";
  else
    command += " -c:v libx264 -bf 0 -g " + key + " -keyint_min " + key + " -x264-params aud=1 -f h264";
  if (!recipe.bitRate.empty()) command += " -b:v " + recipe.bitRate;
  command += " '" + path + "'";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "ffmpeg failed: %s\n", command.c_str());
    return {};
  }
  std::ifstream file(path, std::ios::binary);
  const std::vector<uint8_t> stream((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<AccessUnit> units = SplitAccessUnits(stream, recipe.h265);
  if (units.empty()) std::fprintf(stderr, "no access units in %s\n", path.c_str());
  return units;
}

std::vector<AccessUnit> RampStream(bool h265) {
  StreamRecipe recipe;
  recipe.source = "color=c=black:s=64x64:r=25:d=1";
  recipe.filter = "format=yuv420p,geq=lum='20+8*N':cb=128:cr=128";
  recipe.h265 = h265;
  return MakeStream(recipe);
}

int RampGrey(int picture) {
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
