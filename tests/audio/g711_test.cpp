#include <gtest/gtest.h>

#include <cstdlib>

#include "audio/g711.h"

namespace {

struct LawCase {
  uint8_t code;
  int16_t sample;
};

// Decoder outputs from the G.711 tables (A-law: 13-bit levels x 8 at the middle of
// each step; mu-law: 14-bit levels x 4).
TEST(G711, AlawDecodesToTheStandardLevels) {
  const LawCase cases[] = {{0xD5, 8},     {0x55, -8},     {0xD4, 24},  {0xD7, 40},  {0x80, 5504},
                           {0xAA, 32256}, {0x2A, -32256}, {0xC5, 264}, {0xF5, 528}, {0xE5, 1056}};
  for (const LawCase& c : cases) EXPECT_EQ(g711::AlawToLinear(c.code), c.sample) << std::hex << int(c.code);
}

TEST(G711, UlawDecodesToTheStandardLevels) {
  const LawCase cases[] = {{0xFF, 0},  {0x7F, 0},  {0xFE, 8},   {0x7E, -8},     {0xEF, 132},
                           {0xEE, 148}, {0x80, 32124}, {0x00, -32124}, {0xDF, 396}};
  for (const LawCase& c : cases) EXPECT_EQ(g711::UlawToLinear(c.code), c.sample) << std::hex << int(c.code);
}

TEST(G711, EveryCodeSurvivesDecodeAndEncode) {
  for (int code = 0; code < 256; ++code) {
    const auto byte = static_cast<uint8_t>(code);
    EXPECT_EQ(g711::LinearToAlaw(g711::AlawToLinear(byte)), byte) << code;
    // mu-law has two zeros; the encoder gives the positive one.
    EXPECT_EQ(g711::LinearToUlaw(g711::UlawToLinear(byte)), code == 0x7F ? 0xFF : byte) << code;
  }
}

TEST(G711, EncodingPicksTheNearestLevel) {
  for (int sample = -32768; sample <= 32767; sample += 7) {
    const auto s = static_cast<int16_t>(sample);
    const int alawError = std::abs(g711::AlawToLinear(g711::LinearToAlaw(s)) - sample);
    const int ulawError = std::abs(g711::UlawToLinear(g711::LinearToUlaw(s)) - sample);
    // Half the widest step (1024 for both laws), and the clipped top of the mu-law range.
    EXPECT_LE(alawError, 520) << sample;
    EXPECT_LE(ulawError, std::abs(sample) > 32124 ? 650 : 520) << sample;
  }
  EXPECT_EQ(g711::LinearToAlaw(0), 0xD5);
  EXPECT_EQ(g711::LinearToUlaw(0), 0xFF);
}

}  // namespace
