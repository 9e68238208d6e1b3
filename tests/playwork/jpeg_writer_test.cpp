/*
 * Writes small pictures with WriteJpeg and examines what is left on disk. One test reads the file
 * back to compare pixels and quantisation tables, one passes arguments that have to be refused,
 * and one makes the writing fail and looks for leftover files and descriptors. Results are 1 for a
 * written file and 0 for a failure.
 */
#include "jobs/jpeg_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "jpeg_reader.h"
#include "stream_fixture.h"

using playwork_test::ReadJpeg;
using playwork_test::TempPath;

namespace {

// Open file descriptors of the process.
int OpenDescriptors() {
  // The iterator itself holds a descriptor on the folder while it runs, so the count is one too
  // high. That is the same in every call, which makes a comparison of two counts valid.
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

// Big flat colour blocks: exact enough after JPEG to compare with a small tolerance.
std::vector<uint8_t> Blocks(int width, int height) {
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // For 96 x 64 the colours change at x = 48, y = 32 and multiples of 16, all on the borders
      // of JPEG's 8 x 8 blocks, so no block contains a sharp edge. Pixel (50, 10) gets red 20,
      // green 200 and, as 3 + 0 is odd, blue 180.
      uint8_t* pixel = &rgb[(static_cast<size_t>(y) * width + x) * 3];
      pixel[0] = x < width / 2 ? 230 : 20;
      pixel[1] = y < height / 2 ? 200 : 40;
      pixel[2] = (x / 16 + y / 16) % 2 ? 180 : 60;
    }
  return rgb;
}

}  // namespace

TEST(WriteJpeg, WritesABaselineQuality100FileThatReadsBackAsWritten) {
  const int width = 96, height = 64;
  const std::vector<uint8_t> rgb = Blocks(width, height);
  const std::string path = TempPath("blocks.jpg");
  ASSERT_EQ(WriteJpeg(path.c_str(), rgb.data(), width, height), 1);

  const playwork_test::JpegImage image = ReadJpeg(path);
  ASSERT_EQ(image.width, width);
  ASSERT_EQ(image.height, height);
  // The largest difference over all 96 x 64 x 3 = 18432 channel values, so a single bad pixel is
  // enough to fail.
  int worst = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c)
        worst = std::max(worst, std::abs(image.Pixel(x, y)[c] - rgb[(static_cast<size_t>(y) * width + x) * 3 + c]));
  EXPECT_LE(worst, 12) << "quality 100: the picture comes back nearly unchanged";

  const playwork_test::JpegMarkers markers = playwork_test::ReadJpegMarkers(path);
  EXPECT_TRUE(markers.baseline);
  // Two tables of 64 entries each make 128.
  ASSERT_EQ(markers.quantValues.size(), 128u) << "luma and chroma tables";
  for (int value : markers.quantValues) EXPECT_EQ(value, 1) << "quality 100 scales every entry to 1";
}

TEST(WriteJpeg, RefusesBadArgumentsWithoutWriting) {
  const std::vector<uint8_t> rgb = Blocks(16, 16);
  const std::string path = TempPath("refused.jpg");
  struct Case {
    const char* path;
    const uint8_t* rgb;
    int width;
    int height;
  } cases[] = {
      {path.c_str(), rgb.data(), 0, 16}, {path.c_str(), rgb.data(), 16, 0}, {path.c_str(), rgb.data(), -4, 16},
      {path.c_str(), nullptr, 16, 16},   {nullptr, rgb.data(), 16, 16},     {"", rgb.data(), 16, 16},
  };
  // Each case spoils one argument and leaves the others usable, so a refusal can be put down to
  // that argument.
  for (const Case& c : cases) {
    EXPECT_EQ(WriteJpeg(c.path, c.rgb, c.width, c.height), 0) << c.width << " x " << c.height;
    EXPECT_FALSE(std::filesystem::exists(path)) << "nothing written";
  }
}

TEST(WriteJpeg, FailuresLeaveNoFileOpen) {
  const std::vector<uint8_t> rgb = Blocks(16, 16);
  const int before = OpenDescriptors();
  EXPECT_EQ(WriteJpeg("/nonexistent-folder/x.jpg", rgb.data(), 16, 16), 0) << "the file cannot be created";
  // libjpeg refuses pictures above 65500 pixels a side after the file was created.
  const std::string tooWide = TempPath("too-wide.jpg");
  // A full row of 70000 pixels, so that the buffer really holds what the arguments promise,
  // however much of it is read before the error.
  std::vector<uint8_t> row(70000 * 3, 128);
  EXPECT_EQ(WriteJpeg(tooWide.c_str(), row.data(), 70000, 1), 0);
  // rfind with position 0 matches at the start of the name alone, so this catches the file itself
  // and any name that merely begins with it.
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(tooWide).parent_path()))
    EXPECT_EQ(entry.path().filename().string().rfind("too-wide.jpg", 0), std::string::npos)
        << "no partial file, under its name or a temporary one: " << entry.path();
  EXPECT_EQ(OpenDescriptors(), before) << "the file was closed after libjpeg's error";
}
