// YuvScaler: an output of the picture's own size is YUV2RGB's conversion bit for bit;
// a scaled output is within one level per channel of bilinear sampling followed by the
// kind's formula (reference.h); the SIMD rows equal the plain ones.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <utility>

#include "reference.h"
#include "render/yuv2rgb_paths.h"
#include "render/yuv_scaler.h"

namespace {

using reference::Planes;

constexpr uint8_t kGuard = 0xA5;
const int kKinds[] = {YUV2RGB::KIND_RGB32, YUV2RGB::KIND_RGB24, YUV2RGB::KIND_RGB565, YUV2RGB::KIND_RGB555};

// The generator is passed by reference and moves on, so successive pictures differ, and adding a
// case changes the samples of those after it.
Planes RandomPlanes(int width, int height, std::mt19937& random) {
  Planes p(width, height);
  for (auto* plane : {&p.y, &p.u, &p.v})
    for (auto& sample : *plane) sample = static_cast<uint8_t>(random());
  return p;
}

// The picture only points into p, so p has to outlive it. The chroma stride is width / 2 rounded
// down, 16 for width 33, matching how Planes stores its rows.
YuvPicture View(const Planes& p) { return YuvPicture{p.y.data(), p.u.data(), p.v.data(), p.width, p.width / 2, p.width, p.height}; }

// The scaler's output in rows padded to pitch; the padding must stay untouched.
struct Output {
  int width, height, bytesPerPixel;
  // bytesPerPixel, pitch and bytes must stay declared in this order: members are initialised in
  // declaration order, and each of these is computed from the one before it.
  ptrdiff_t pitch;
  std::vector<uint8_t> bytes;

  // Each row gets 12 bytes more than its pixels need. A 16-bit output 5 pixels wide has 10 bytes
  // of pixels and a pitch of 22.
  Output(int kind, int width, int height)
      : width(width), height(height), bytesPerPixel(YUV2RGB::BytesPerPixel(kind)),
        pitch(static_cast<ptrdiff_t>(width) * bytesPerPixel + 12),
        bytes(static_cast<size_t>(pitch) * height, kGuard) {}

  const uint8_t* Pixel(int x, int y) const { return &bytes[static_cast<size_t>(y * pitch + x * bytesPerPixel)]; }
  // Serves the 32-bit and 24-bit kinds alike, as both store blue, green, red first. The fourth
  // byte of a 32-bit pixel is dropped and needs its own check.
  uint32_t Rgb(int x, int y) const {
    const uint8_t* p = Pixel(x, y);
    return static_cast<uint32_t>(p[2] << 16 | p[1] << 8 | p[0]);
  }
  uint16_t Word(int x, int y) const {
    uint16_t value;
    std::memcpy(&value, Pixel(x, y), 2);
    return value;
  }
  // The last row has padding too, so this also catches a write that runs just past the end of the
  // picture.
  bool PaddingUntouched() const {
    for (int y = 0; y < height; ++y)
      for (ptrdiff_t i = static_cast<ptrdiff_t>(width) * bytesPerPixel; i < pitch; ++i)
        if (bytes[static_cast<size_t>(y * pitch + i)] != kGuard) return false;
    return true;
  }
};

// Each channel of a 16-bit pixel within one step of the packed expected colour.
bool Near16(uint16_t pixel, uint32_t rgb, bool rgb565) {
  // The expected colour is cut to the channel's width before comparing, so one step is 8 levels of
  // a five-bit channel. Expected red 247 becomes 30, and a pixel with red 31 still passes.
  const int greenBits = rgb565 ? 6 : 5, redShift = rgb565 ? 11 : 10;
  const int channels[3][3] = {{pixel >> redShift & 0x1F, static_cast<int>(rgb >> 19 & 0x1F), 0},
                              {pixel >> 5 & ((1 << greenBits) - 1), static_cast<int>((rgb >> 8 & 0xFF) >> (8 - greenBits)), 0},
                              {pixel & 0x1F, static_cast<int>(rgb >> 3 & 0x1F), 0}};
  for (const auto& channel : channels)
    if (std::abs(channel[0] - channel[1]) > 1) return false;
  return true;
}

TEST(YuvScaler, TheSameSizeIsTheExactConversion) {
  std::mt19937 random(11);
  // One scaler serves all sizes and kinds in turn, so anything it keeps from one call must not
  // leak into a call with another size or kind.
  YuvScaler scaler;
  for (const auto& [width, height] : {std::pair{64, 48}, std::pair{33, 17}, std::pair{704, 576}, std::pair{1, 5}}) {
    const Planes p = RandomPlanes(width, height, random);
    for (const int kind : kKinds) {
      Output out(kind, width, height);
      scaler.Convert(kind, View(p), out.bytes.data(), out.pitch, width, height);
      // YUV2RGB's rows top down: its 24-bit rows are bottom-up.
      std::vector<uint8_t> exact(static_cast<size_t>(width) * height * out.bytesPerPixel);
      // This output is packed, while the scaler's rows are out.pitch apart, so the two are
      // compared row by row and not as whole buffers.
      YUV2RGB::Convert(kind, p.y.data(), p.u.data(), p.v.data(), exact.data(), width, height);
      for (int y = 0; y < height; ++y) {
        // For a 24-bit picture 17 rows high, scaler row 0 is compared with stored row 16.
        const int row = kind == YUV2RGB::KIND_RGB24 ? height - 1 - y : y;
        ASSERT_EQ(std::memcmp(out.Pixel(0, y), &exact[static_cast<size_t>(row) * width * out.bytesPerPixel],
                              static_cast<size_t>(width) * out.bytesPerPixel),
                  0)
            << "kind " << kind << " " << width << "x" << height << " row " << y;
      }
      EXPECT_TRUE(out.PaddingUntouched());
    }
  }
}

TEST(YuvScaler, ScaledPicturesAreWithinOneOfBilinearSampling) {
  // The cases shrink, enlarge, and change only one side (64 x 48 to 64 x 20 or 17 x 48). The last
  // two pictures, one pixel wide or high, have no chroma samples at all.
  struct Case {
    int width, height, outWidth, outHeight;
  } const cases[] = {
      {1920, 1080, 636, 356},  // a 1080p channel in a 640 x 360 window
      {704, 576, 348, 284},    {352, 288, 1000, 700}, {64, 48, 64, 20},  {64, 48, 17, 48}, {33, 17, 7, 40},
      {3, 3, 10, 9},           {2, 2, 1, 1},          {1, 7, 4, 4},      {17, 1, 5, 3},
  };
  std::mt19937 random(5);
  YuvScaler scaler;
  for (const Case& c : cases) {
    const Planes p = RandomPlanes(c.width, c.height, random);
    for (const int kind : kKinds) {
      Output out(kind, c.outWidth, c.outHeight);
      scaler.Convert(kind, View(p), out.bytes.data(), out.pitch, c.outWidth, c.outHeight);
      ASSERT_TRUE(out.PaddingUntouched()) << "kind " << kind;
      for (int y = 0; y < c.outHeight; ++y) {
        for (int x = 0; x < c.outWidth; ++x) {
          // The reference works out each output pixel by itself from the source planes, so an
          // error in one row or column cannot carry over into what is expected of the next.
          const reference::Samples samples = reference::ScaledSamples(p, c.outWidth, c.outHeight, x, y);
          // The 16-bit kinds are held to their own formula, Rgb16, not to the 32-bit colour cut
          // down. The 24-bit output needs no flip here because the scaler writes it top down.
          const bool ok = kind == YUV2RGB::KIND_RGB32 || kind == YUV2RGB::KIND_RGB24
                              ? reference::Near(out.Rgb(x, y), reference::Rgb32(samples), 1)
                              : Near16(out.Word(x, y), reference::Rgb16(samples), kind == YUV2RGB::KIND_RGB565);
          ASSERT_TRUE(ok) << "kind " << kind << " " << c.width << "x" << c.height << " to " << c.outWidth << "x"
                          << c.outHeight << " at " << x << "," << y;
          if (kind == YUV2RGB::KIND_RGB32) {
            // Rgb leaves this byte out, so the comparison above would not notice it.
            ASSERT_EQ(out.Pixel(x, y)[3], 0);
          }
        }
      }
    }
  }
}

TEST(YuvScaler, RefusedPicturesAndOutputsWriteNothing) {
  // A complete 8 x 8 picture with strides 8 and 4. The stride case lowers only the luma stride, to
  // 7. The 1921 x 2 case describes far more samples than these planes hold, so it must be refused
  // before any are read.
  const Planes p(8, 8, 200);
  YuvScaler scaler;
  struct Case {
    const char* what;
    int kind;
    YuvPicture picture;
    int outWidth, outHeight;
  } const cases[] = {
      {"unknown kind", 5, View(p), 4, 4},
      {"empty output", YUV2RGB::KIND_RGB32, View(p), 0, 4},
      {"no chroma plane", YUV2RGB::KIND_RGB32, YuvPicture{p.y.data(), nullptr, p.v.data(), 8, 4, 8, 8}, 4, 4},
      {"stride shorter than a row", YUV2RGB::KIND_RGB32, YuvPicture{p.y.data(), p.u.data(), p.v.data(), 7, 4, 8, 8}, 4, 4},
      {"picture too wide", YUV2RGB::KIND_RGB32, YuvPicture{p.y.data(), p.u.data(), p.v.data(), 4000, 4, 1921, 2}, 4, 4},
  };
  for (const Case& c : cases) {
    // 256 bytes are 4 rows of 64, room for a 4 x 4 output of any kind, so a picture wrongly
    // accepted would show up as changed bytes.
    std::vector<uint8_t> out(256, kGuard);
    scaler.Convert(c.kind, c.picture, out.data(), 64, c.outWidth, c.outHeight);
    EXPECT_EQ(out, std::vector<uint8_t>(256, kGuard)) << c.what;
  }
}

// The float results are compared for exact equality, not within a tolerance. A vector path must
// therefore round at the same steps as the plain one; a fused multiply-add in only one of them
// could change the last bit.
TEST(YuvScaler, VectorRowsEqualThePlainOnes) {
  std::mt19937 random(3);
  std::uniform_real_distribution<float> sample(-40.0f, 300.0f);  // beyond the range too: limited the same way
  // The same coefficients as the fixed-point tables, divided by 65536 to give plain factors; the
  // first term moves luma 16 to zero.
  const ColourTerms terms{-16.0f, 76309.0f / 65536, 104597.0f / 65536, 25675.0f / 65536, 53279.0f / 65536,
                          132201.0f / 65536};
  const bool avx2 = __builtin_cpu_supports("avx2") != 0;
  // The counts include rows shorter than one vector, whole multiples of 8 and 16, and rows with a
  // remainder: 33 leaves one sample over, 636 leaves four after groups of eight.
  for (const int count : {1, 7, 8, 15, 16, 17, 33, 636, 1920}) {
    std::vector<uint8_t> a(static_cast<size_t>(count)), b(static_cast<size_t>(count));
    for (size_t i = 0; i < a.size(); ++i) {
      a[i] = static_cast<uint8_t>(random());
      b[i] = static_cast<uint8_t>(random());
    }
    std::vector<float> plain(a.size()), vector(a.size());
    BlendRowsTable(a.data(), b.data(), 0.3f, plain.data(), count);
    BlendRowsSse2(a.data(), b.data(), 0.3f, vector.data(), count);
    EXPECT_EQ(plain, vector) << "SSE2 blend of " << count;
    if (avx2) {
      BlendRowsAvx2(a.data(), b.data(), 0.3f, vector.data(), count);
      EXPECT_EQ(plain, vector) << "AVX2 blend of " << count;
    }

    // The U and V rows at once (b's reversed as the second rows), then samples across
    // both kinds of row at random positions, the last one's neighbour included.
    const std::vector<uint8_t> c(b.rbegin(), b.rend());
    // Two floats for each position, plus one further pair: a sample at the last position also
    // takes in its right neighbour.
    std::vector<float> pairs(2 * a.size() + 2), vectorPairs(2 * a.size() + 2);
    BlendRowPairsTable(a.data(), b.data(), c.data(), a.data(), 0.7f, pairs.data(), count);
    BlendRowPairsSse2(a.data(), b.data(), c.data(), a.data(), 0.7f, vectorPairs.data(), count);
    EXPECT_EQ(pairs, vectorPairs) << "SSE2 pair blend of " << count;
    if (avx2) {
      BlendRowPairsAvx2(a.data(), b.data(), c.data(), a.data(), 0.7f, vectorPairs.data(), count);
      EXPECT_EQ(pairs, vectorPairs) << "AVX2 pair blend of " << count;
    }
    std::vector<float> line(plain);
    // Repeating the last value gives position count - 1 a neighbour. With count 1, both values
    // blended are the same one, so the weight does not matter.
    line.push_back(line.back());
    std::vector<int> first(a.size());
    std::vector<float> weight(a.size());
    for (size_t i = 0; i < first.size(); ++i) {
      // Positions lie between 0 and count - 1 in no order, so a vector path cannot rely on
      // neighbouring outputs reading neighbouring inputs. The weights run from 0 to 0.999.
      first[i] = static_cast<int>(random() % a.size());
      weight[i] = static_cast<float>(random() % 1000) / 1000.0f;
    }
    std::vector<float> across(a.size()), vectorAcross(a.size()), acrossV(a.size()), vectorAcrossV(a.size());
    SampleAcrossTable(line.data(), first.data(), weight.data(), across.data(), count);
    SampleAcrossSse2(line.data(), first.data(), weight.data(), vectorAcross.data(), count);
    EXPECT_EQ(across, vectorAcross) << "SSE2 samples across " << count;
    // across and vectorAcross are used again, now for U; the results of the single-row sampling
    // were compared before this.
    SamplePairsAcrossTable(pairs.data(), first.data(), weight.data(), across.data(), acrossV.data(), count);
    SamplePairsAcrossSse2(pairs.data(), first.data(), weight.data(), vectorAcross.data(), vectorAcrossV.data(), count);
    EXPECT_EQ(across, vectorAcross) << "SSE2 U samples across pairs of " << count;
    EXPECT_EQ(acrossV, vectorAcrossV) << "SSE2 V samples across pairs of " << count;

    std::vector<float> y(a.size()), u(a.size()), v(a.size());
    for (size_t i = 0; i < y.size(); ++i) {
      y[i] = sample(random);
      u[i] = sample(random);
      v[i] = sample(random);
    }
    // The 32 spare bytes keep a full AVX2 store that starts at the end of the pixels inside the
    // buffer, so an overrun appears as a changed guard byte and not as damaged memory.
    std::vector<uint8_t> plainPixels(4 * a.size()), vectorPixels(4 * a.size() + 32, kGuard);
    PixelsFromSamplesTable(terms, y.data(), u.data(), v.data(), plainPixels.data(), count);
    PixelsFromSamplesSse2(terms, y.data(), u.data(), v.data(), vectorPixels.data(), count);
    // The range compared is plainPixels' length, since vectorPixels is longer by its guard. The
    // byte straight after the last pixel is checked next.
    EXPECT_TRUE(std::equal(plainPixels.begin(), plainPixels.end(), vectorPixels.begin())) << "SSE2 pixels of " << count;
    EXPECT_EQ(vectorPixels[4 * a.size()], kGuard);
    if (avx2) {
      PixelsFromSamplesAvx2(terms, y.data(), u.data(), v.data(), vectorPixels.data(), count);
      EXPECT_TRUE(std::equal(plainPixels.begin(), plainPixels.end(), vectorPixels.begin()))
          << "AVX2 pixels of " << count;
      EXPECT_EQ(vectorPixels[4 * a.size()], kGuard);
    }
  }
}

}  // namespace
