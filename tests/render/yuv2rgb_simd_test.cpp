// The SSE2 and AVX2 paths of the 32-bit kind are bit-identical to the table definition:
// over every (y, u, v) triple, and over random pictures of odd and even sizes.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>

#include "reference.h"
#include "render/yuv2rgb.h"
#include "render/yuv2rgb_paths.h"

namespace {

using reference::Planes;

using Path = void (*)(const YUV2RGB&, const YuvPlanes&, uint8_t*, ptrdiff_t);

// convert must not be called when available is false: the processor lacks that instruction set,
// and the first such instruction would end the whole test program. Each loop over the paths
// therefore tests the flag first.
struct NamedPath {
  const char* name;
  Path convert;
  bool available;
};

// SSE2 is marked available without asking, because every x86-64 processor has it. AVX2 depends on
// the machine that runs the test, so it is asked for at run time.
std::vector<NamedPath> VectorPaths() {
  return {{"SSE2", Convert32Sse2, true},
          {"AVX2", Convert32Avx2, __builtin_cpu_supports("avx2") != 0}};
}

// The result every vector path is measured against. The conversion covers all rows and columns, in
// rows without padding, so pixel n starts at byte 4 * n; the failure messages rely on that when
// they divide a byte position by 4.
std::vector<uint8_t> TableOutput(const Planes& p) {
  std::vector<uint8_t> out(static_cast<size_t>(p.width) * p.height * 4);
  Convert32Table(YUV2RGB::Tables(), MakeYuvPlanes(p.y.data(), p.u.data(), p.v.data(), p.width, p.height), out.data(),
                 p.width * 4, 0, p.height, 0, p.width);
  return out;
}

// Output with guard bytes behind it, which must stay untouched.
std::vector<uint8_t> PathOutput(Path convert, const Planes& p) {
  const size_t size = static_cast<size_t>(p.width) * p.height * 4;
  // The 128 guard bytes are as long as four 32-byte AVX2 registers, so a full-width store that
  // begins inside the last row and runs over its end changes some of them.
  std::vector<uint8_t> out(size + 128, 0xA5);
  convert(YUV2RGB::Tables(), MakeYuvPlanes(p.y.data(), p.u.data(), p.v.data(), p.width, p.height), out.data(),
          p.width * 4);
  for (size_t i = size; i < out.size(); ++i) EXPECT_EQ(out[i], 0xA5) << "written past the picture";
  // The guard is cut off once checked, which leaves a buffer as long as TableOutput's for the same
  // picture.
  out.resize(size);
  return out;
}

// Gives the byte position of the first mismatch, or a.size() when there is none, so callers test
// for equality by comparing with the size. b must be at least as long as a, since it is read at
// the same positions.
size_t FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return i;
  return a.size();
}

// For one u: a 256 x 256 picture whose 2 x 2 blocks hold every (v, y) pair once, four
// luma values a block.
Planes SweepPicture(int u) {
  Planes p(256, 256);
  // 128 * 128 blocks are exactly 256 values of v times 64 groups of four luma values.
  for (int block = 0; block < 128 * 128; ++block) {
    const int chromaX = block % 128, chromaY = block / 128;
    // Block 1000, for example, lies at chroma column 104, row 7, and gets v 15 and lumaBase 160
    // (1000 % 64 is 40). Its four pixels then have luma 160 to 163.
    const int v = block / 64, lumaBase = (block % 64) * 4;
    p.u[static_cast<size_t>(chromaY) * 128 + chromaX] = static_cast<uint8_t>(u);
    p.v[static_cast<size_t>(chromaY) * 128 + chromaX] = static_cast<uint8_t>(v);
    for (int i = 0; i < 4; ++i)
      p.y[static_cast<size_t>(2 * chromaY + i / 2) * 256 + 2 * chromaX + i % 2] = static_cast<uint8_t>(lumaBase + i);
  }
  return p;
}

TEST(YUV2RGBVector, EveryTripleMatchesTheTableDefinition) {
  const auto paths = VectorPaths();
  for (int u = 0; u < 256; ++u) {
    const Planes p = SweepPicture(u);
    const auto table = TableOutput(p);
    // This check comes before the vector paths, so that their equality with the table also ties
    // them to the formula.
    for (int i = 0; i < 256 * 256; ++i) {  // the table path itself, against the plain formula
      const int x = i % 256, y = i / 256;
      const uint32_t rgb = reference::Rgb32(p.Y(x, y), p.U(x, y), p.V(x, y));
      // Bytes lie in the order blue, green, red, unused. The fourth is not part of this check, but
      // the comparison of whole buffers below includes it.
      ASSERT_EQ(static_cast<uint32_t>(table[i * 4 + 2] << 16 | table[i * 4 + 1] << 8 | table[i * 4]), rgb);
    }
    for (const NamedPath& path : paths) {
      if (!path.available) continue;
      const auto out = PathOutput(path.convert, p);
      const size_t at = FirstDifference(out, table);
      ASSERT_EQ(at, out.size()) << path.name << " differs for u " << u << " at pixel " << at / 4;
    }
  }
}

TEST(YUV2RGBVector, RandomPicturesOfOddAndEvenSizes) {
  std::mt19937 random(20240611);
  // Widths just below, at and above 16 and 32 make a path finish rows with leftover pixels. Width
  // or height 1 leaves the chroma planes empty, as they hold half the size rounded down.
  std::vector<std::pair<int, int>> sizes = {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {3, 5}, {15, 2}, {16, 2}, {17, 3},
                                            {31, 4}, {32, 2}, {33, 33}, {63, 1}, {64, 65}, {1919, 1079}, {1920, 1080}};
  std::uniform_int_distribution<int> side(1, 300);
  for (int i = 0; i < 60; ++i) sizes.emplace_back(side(random), side(random));
  const auto paths = VectorPaths();
  for (const auto& [width, height] : sizes) {
    Planes p(width, height);
    for (auto* plane : {&p.y, &p.u, &p.v})
      for (auto& sample : *plane) sample = static_cast<uint8_t>(random());
    const auto table = TableOutput(p);
    for (const NamedPath& path : paths) {
      if (!path.available) continue;
      const auto out = PathOutput(path.convert, p);
      const size_t at = FirstDifference(out, table);
      ASSERT_EQ(at, out.size()) << path.name << " " << width << "x" << height << " differs at pixel " << at / 4;
    }
  }
}

TEST(YUV2RGBVector, PlanesWithStridesIntoRowsWithAPitch) {
  // A decoder's padded rows in, a surface's padded rows out: the same pixels, and the
  // padding of the output untouched.
  std::mt19937 random(7);
  for (const auto& [width, height] : {std::pair{64, 36}, std::pair{33, 9}, std::pair{1920, 4}}) {
    Planes p(width, height);
    for (auto* plane : {&p.y, &p.u, &p.v})
      for (auto& sample : *plane) sample = static_cast<uint8_t>(random());
    const auto table = TableOutput(p);
    // Luma, chroma and output each get their own padding, so mixing up two strides shows. For
    // width 33 the luma stride is 73, the chroma stride 40 and the pitch 196, of which 132 bytes
    // are pixels.
    const int lumaStride = width + 40, chromaStride = width / 2 + 24;
    const ptrdiff_t pitch = width * 4 + 64;
    std::vector<uint8_t> y(static_cast<size_t>(lumaStride) * height), u(static_cast<size_t>(chromaStride) * (height / 2));
    std::vector<uint8_t> v(u.size());
    for (int row = 0; row < height; ++row) std::copy_n(&p.y[static_cast<size_t>(row) * width], width, &y[static_cast<size_t>(row) * lumaStride]);
    // Chroma has height / 2 rows of width / 2 samples: the 33 x 9 picture has 4 rows of 16.
    for (int row = 0; row < height / 2; ++row) {
      std::copy_n(&p.u[static_cast<size_t>(row) * (width / 2)], width / 2, &u[static_cast<size_t>(row) * chromaStride]);
      std::copy_n(&p.v[static_cast<size_t>(row) * (width / 2)], width / 2, &v[static_cast<size_t>(row) * chromaStride]);
    }
    const YuvPlanes planes = MakeYuvPlanes(YuvPicture{y.data(), u.data(), v.data(), lumaStride, chromaStride, width, height});
    for (const NamedPath& path : VectorPaths()) {
      if (!path.available) continue;
      std::vector<uint8_t> out(static_cast<size_t>(pitch) * height, 0xA5);
      path.convert(YUV2RGB::Tables(), planes, out.data(), pitch);
      for (int row = 0; row < height; ++row) {
        const uint8_t* line = &out[static_cast<size_t>(row * pitch)];
        // The table output is packed, so its row starts at row * width * 4, while the path's row
        // starts at row * pitch.
        ASSERT_TRUE(std::equal(line, line + width * 4, &table[static_cast<size_t>(row) * width * 4]))
            << path.name << " " << width << "x" << height << " row " << row;
        ASSERT_TRUE(std::all_of(line + width * 4, line + pitch, [](uint8_t b) { return b == 0xA5; })) << path.name;
      }
    }
  }
}

TEST(YUV2RGBVector, TheProcessorsBestPathIsChosen) {
  const YUV2RGB::Path32 expected =
      __builtin_cpu_supports("avx2") ? YUV2RGB::Path32::Avx2 : YUV2RGB::Path32::Sse2;
  EXPECT_EQ(YUV2RGB::Tables().path32, expected);
}

}  // namespace
