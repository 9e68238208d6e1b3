// The conversion kinds against the plain formulas, and their edge cases.

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "reference.h"
#include "render/yuv2rgb.h"

namespace {

using reference::Planes;

constexpr uint8_t kGuard = 0xA5;

// Converts into a buffer with guard bytes behind the picture; checks none was touched.
std::vector<uint8_t> Convert(int kind, const Planes& p, int bytesPerPixel) {
  // bytesPerPixel has to be the size that goes with kind. Too large a value would move the guard
  // away from the picture's end, and too small a one would report the picture's own bytes as
  // overrun.
  const size_t size = static_cast<size_t>(p.width) * p.height * bytesPerPixel;
  std::vector<uint8_t> out(size + 64, kGuard);
  YUV2RGB::Convert(kind, p.y.data(), p.u.data(), p.v.data(), out.data(), p.width, p.height);
  for (size_t i = size; i < out.size(); ++i) EXPECT_EQ(out[i], kGuard) << "written past the picture at " << i;
  out.resize(size);
  return out;
}

// Also checks that the unused fourth byte is 0, so every pixel read through here is covered. It
// takes rows as stored top down, which holds for the 32-bit kind.
uint32_t Pixel32(const std::vector<uint8_t>& out, int width, int x, int y) {
  const uint8_t* p = &out[(static_cast<size_t>(y) * width + x) * 4];
  EXPECT_EQ(p[3], 0);
  return static_cast<uint32_t>(p[2] << 16 | p[1] << 8 | p[0]);
}

// Copying the two bytes avoids reading a uint16_t through a byte pointer, which would break the
// aliasing rules.
uint16_t Pixel16(const std::vector<uint8_t>& out, int width, int x, int y) {
  uint16_t value;
  std::memcpy(&value, &out[(static_cast<size_t>(y) * width + x) * 2], 2);
  return value;
}

// Each call starts its own generator, so the same seed and size give the same planes, whatever ran
// before.
void FillRandom(Planes& p, unsigned seed) {
  std::mt19937 random(seed);
  for (auto* plane : {&p.y, &p.u, &p.v})
    for (auto& sample : *plane) sample = static_cast<uint8_t>(random());
}

TEST(YUV2RGB, TablesHoldTheFixedPointTerms) {
  const YUV2RGB& t = YUV2RGB::Tables();
  // The 32-bit terms are scaled by 65536 and count from a neutral sample: 16 for luma, 128 for
  // chroma. One step above gives the bare coefficient, and one step below gives it with the
  // opposite sign.
  EXPECT_EQ(t.yTable[16], 0);
  EXPECT_EQ(t.yTable[17], 76309);
  EXPECT_EQ(t.vToR[129], 104597);
  EXPECT_EQ(t.uToB[127], -132201);
  EXPECT_EQ(t.uToG[130], 2 * 25675);
  EXPECT_EQ(t.vToG[0], -128 * 53279);
  // clamp is entered at CLAMP_OFFSET plus the value, so values below 0 still give an index inside
  // the table. Here -384 gives 0, 100 stays, and 639 gives 255.
  EXPECT_EQ(t.clamp[YUV2RGB::CLAMP_OFFSET - 384], 0);
  EXPECT_EQ(t.clamp[YUV2RGB::CLAMP_OFFSET + 100], 100);
  EXPECT_EQ(t.clamp[YUV2RGB::CLAMP_OFFSET + 639], 255);
  // The 16-bit tables hold whole levels instead of scaled terms. Rounding goes toward zero on both
  // sides: -90.63 becomes -90, where a right shift of a scaled value would give -91.
  EXPECT_EQ(t.vToR16[0], -179);   // -179.37 truncated toward zero
  EXPECT_EQ(t.uToB16[255], 225);  // 225.22
  EXPECT_EQ(t.uToG16[0], 44);     // 44.08
  EXPECT_EQ(t.vToG16[255], -90);  // -90.63
  EXPECT_EQ(t.pack565.red[255], 0xF800);
  EXPECT_EQ(t.pack565.green[255], 0x07E0);
  // Five-bit channels drop the low three bits: 8 is the smallest level that gives 1, and 4 gives
  // 0, as the 555 green shows below.
  EXPECT_EQ(t.pack565.blue[8], 1);
  EXPECT_EQ(t.pack555.red[255], 0x7C00);
  EXPECT_EQ(t.pack555.green[4], 0);
  EXPECT_EQ(t.pack555.green[8], 1 << 5);
}

// White at luma 235 works out as 219 * 76309 = 16711671, which is 9 short of 255 * 65536, so the
// shift leaves 254. For red, luma 81 gives 65 * 76309 + 112 * 104597, about 254.4 after scaling,
// and luma 82 about 255.6, hence 0xFE and 0xFF.
TEST(YUV2RGB, EdgeColoursIn32Bit) {
  struct Case {
    int y, u, v;
    uint32_t rgb;
  } const cases[] = {
      {16, 128, 128, 0x000000},   // black
      {235, 128, 128, 0xFEFEFE},  // the truncating shift keeps white one short
      {255, 128, 128, 0xFFFFFF},
      {81, 90, 240, 0xFE0000},  // BT.601 red
      {82, 90, 240, 0xFF0000},
      {0, 255, 255, 0xB800ED},  // green clamped below 0
      {255, 0, 0, 0x49FF14},    // green clamped above 255
  };
  for (const Case& c : cases) {
    const Planes p(2, 2, static_cast<uint8_t>(c.y), static_cast<uint8_t>(c.u), static_cast<uint8_t>(c.v));
    const auto out = Convert(YUV2RGB::KIND_RGB32, p, 4);
    EXPECT_EQ(Pixel32(out, 2, 1, 1), c.rgb) << "y " << c.y << " u " << c.u << " v " << c.v;
    // The reference formula is held to the same written values, so a mistake shared by it and the
    // conversion would still show.
    EXPECT_EQ(reference::Rgb32(c.y, c.u, c.v), c.rgb);
  }
}

TEST(YUV2RGB, TwentyFourBitRowsAreBottomUp) {
  Planes p(2, 2, 235);
  p.y[2] = p.y[3] = 16;  // second picture row black
  const auto out = Convert(YUV2RGB::KIND_RGB24, p, 3);
  ASSERT_EQ(out.size(), 12u);
  // Rows are 2 * 3 = 6 bytes with no padding up to a multiple of four, so the second picture row
  // fills bytes 0 to 5.
  const std::vector<uint8_t> expected = {0, 0, 0, 0, 0, 0, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE};
  EXPECT_EQ(out, expected) << "the top picture row is at byte offset 6";
}

TEST(YUV2RGB, EveryKindMatchesItsFormulaAtOddAndEvenSizes) {
  struct Size {
    int width, height;
  } const sizes[] = {{1, 1}, {1, 7}, {9, 1}, {2, 2}, {3, 3}, {5, 4}, {17, 9}, {64, 33}, {704, 576}, {45, 64}};
  unsigned seed = 1;
  for (const Size& size : sizes) {
    Planes p(size.width, size.height);
    FillRandom(p, seed++);
    const auto out32 = Convert(YUV2RGB::KIND_RGB32, p, 4);
    const auto out24 = Convert(YUV2RGB::KIND_RGB24, p, 3);
    const auto out565 = Convert(YUV2RGB::KIND_RGB565, p, 2);
    const auto out555 = Convert(YUV2RGB::KIND_RGB555, p, 2);
    // The choice depends on the size alone and holds for the whole picture. Of these sizes only
    // 704 x 576 takes the SIMD formula, so removing it would leave that formula untested here.
    const bool simd = YUV2RGB::Uses16BitSimd(size.width, size.height);
    for (int y = 0; y < size.height; ++y) {
      for (int x = 0; x < size.width; ++x) {
        const int luma = p.Y(x, y), u = p.U(x, y), v = p.V(x, y);
        const uint32_t rgb = reference::Rgb32(luma, u, v);
        ASSERT_EQ(Pixel32(out32, size.width, x, y), rgb) << size.width << "x" << size.height << " at " << x << "," << y;
        // The 24-bit rows are stored from the bottom: with height 9, picture row 0 is read from
        // stored row 8.
        const uint8_t* p24 = &out24[(static_cast<size_t>(size.height - 1 - y) * size.width + x) * 3];
        ASSERT_EQ(static_cast<uint32_t>(p24[2] << 16 | p24[1] << 8 | p24[0]), rgb);
        const uint32_t rgb16 = simd ? reference::Rgb16Simd(luma, u, v) : reference::Rgb16Table(luma, u, v);
        ASSERT_EQ(Pixel16(out565, size.width, x, y), reference::Pack565(rgb16)) << x << "," << y;
        ASSERT_EQ(Pixel16(out555, size.width, x, y), reference::Pack555(rgb16)) << x << "," << y;
      }
    }
  }
}

TEST(YUV2RGB, SixteenBitSimdOnlyForMultiplesOfSixteen) {
  ASSERT_EQ(YUV2RGB::Tables().simdLevel, 2) << "every x86-64 processor has SSE2";
  EXPECT_TRUE(YUV2RGB::Uses16BitSimd(704, 576));
  EXPECT_TRUE(YUV2RGB::Uses16BitSimd(1280, 720));
  EXPECT_FALSE(YUV2RGB::Uses16BitSimd(1920, 1080));  // 1080 is not a multiple of 16
  EXPECT_FALSE(YUV2RGB::Uses16BitSimd(360, 288));

  // A colour where the two formulas differ shows which one ran.
  const int y = 100, u = 200, v = 60;
  // If both formulas packed this colour to the same value, the cases below would pass whichever
  // one ran, so the difference is asserted first.
  ASSERT_NE(reference::Pack565(reference::Rgb16Simd(y, u, v)), reference::Pack565(reference::Rgb16Table(y, u, v)));
  struct Case {
    int width, height;
    bool simd;
  } const cases[] = {{704, 576, true}, {1280, 720, true}, {1920, 1080, false}, {352, 280, false}};
  for (const Case& c : cases) {
    const Planes p(c.width, c.height, y, u, v);
    const auto out = Convert(YUV2RGB::KIND_RGB565, p, 2);
    const uint32_t rgb = c.simd ? reference::Rgb16Simd(y, u, v) : reference::Rgb16Table(y, u, v);
    // The picture has one colour, so its last pixel stands for all of it, and also shows that the
    // conversion reached the end.
    EXPECT_EQ(Pixel16(out, c.width, c.width - 1, c.height - 1), reference::Pack565(rgb)) << c.width << "x" << c.height;
  }
}

TEST(YUV2RGB, RefusedSizesAndKindsWriteNothing) {
  const Planes p(4, 4, 200);
  // Each case breaks one condition. Several sizes are larger than the 4 x 4 planes and the 64-byte
  // output, so the refusal has to come before any sample is read or written.
  struct Case {
    int kind, width, height;
  } const cases[] = {{4, 0, 4}, {4, 4, 0}, {4, -2, 4}, {4, 1921, 2}, {4, 2, 1081}, {0, 4, 4}, {5, 4, 4}};
  for (const Case& c : cases) {
    std::vector<uint8_t> out(64, kGuard);
    YUV2RGB::Convert(c.kind, p.y.data(), p.u.data(), p.v.data(), out.data(), c.width, c.height);
    EXPECT_EQ(out, std::vector<uint8_t>(64, kGuard)) << c.kind << " " << c.width << "x" << c.height;
  }
  std::vector<uint8_t> out(64, kGuard);
  // Kind and size are acceptable here, which leaves the null plane as the only reason to refuse.
  YUV2RGB::Convert(4, p.y.data(), nullptr, p.v.data(), out.data(), 4, 4);
  EXPECT_EQ(out, std::vector<uint8_t>(64, kGuard));
  EXPECT_TRUE(YUV2RGB::SizeAccepted(1920, 1080));
  EXPECT_TRUE(YUV2RGB::SizeAccepted(1, 1));
}

TEST(YUV2RGB, OnePixelWidePicturesAreGrey) {
  // With no chroma samples to read, the 0 and 255 given here must have no effect: the pixels come
  // out as with neutral chroma, luma 235 giving 0xFE in each channel.
  const Planes p(1, 5, 235, 0, 255);  // the chroma planes are empty
  ASSERT_TRUE(p.u.empty());
  const auto out = Convert(YUV2RGB::KIND_RGB32, p, 4);
  for (int y = 0; y < 5; ++y) EXPECT_EQ(Pixel32(out, 1, 0, y), 0xFEFEFEu);
}

}  // namespace
