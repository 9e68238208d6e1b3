#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "audio/g726.h"
#include "g726_reference.h"
#include "voice_test_signal.h"

namespace {

std::vector<int16_t> DecodeCodes(int bits, const std::vector<int>& codes) {
  // Pack as RFC 3551 does, then decode in one go.
  std::vector<uint8_t> payload((codes.size() * bits + 7) / 8 + 1, 0);
  size_t bit = 0;
  for (int code : codes)
    for (int b = 0; b < bits; ++b, ++bit)
      if (code & (1 << b)) payload[bit / 8] |= static_cast<uint8_t>(1 << (bit % 8));
  g726::State state;
  g726::Reset(state);
  std::vector<int16_t> pcm(codes.size());
  g726::Decode(state, bits, g726::Packing::kLsbFirst, payload.data(), codes.size(), pcm.data());
  return pcm;
}

struct FirstSamples {
  int bits;
  std::vector<int> codes;
  std::vector<int16_t> pcm;
};

// Worked from the standard's reset values: SE = 0 (every FMULT of a zero
// coefficient is 0), Y = 544 so Y >> 2 = 136; DQL = DQLN(I) + 136; ANTILOG gives
// ((DQL mod 128) + 128) << 7 >> (14 - DQL / 128); SR = DQ; output SR x 4.
// Second samples at 32 kbit/s after I = 7: Y = 561 + ((1649 - 561) x 8 >> 6) = 697.
TEST(G726, FirstSamplesAfterResetAreTheStandardsValues) {
  const FirstSamples cases[] = {
      {4, {7}, {88}},         // DQL 561: (49 + 128) << 7 >> 10 = 22
      {4, {8}, {-88}},        // the same magnitude, negative
      {4, {1}, {8}},          // DQL 140: 2
      {4, {4}, {36}},         // DQL 409: 9
      {4, {15}, {0}},         // DQLN 2048: DQ 0
      {4, {7, 7}, {88, 104}}, // then DQL 425 + 174 = 599: 26
      {4, {7, 1}, {88, 8}},   // then DQL 4 + 174 = 178: 2
      {2, {0}, {12}},         // DQL 252: 3
      {2, {1}, {60}},         // DQL 501: 15
      {2, {2}, {-60}},
      {2, {3}, {-12}},
      {3, {3}, {60}},         // DQL 509: 15
      {3, {1}, {16}},         // DQL 271: 4
      {3, {7}, {0}},
      {3, {4}, {-60}},
      {5, {15}, {188}},       // DQL 702: 47
      {5, {1}, {4}},          // DQLN 4030 (-66): DQL 70: 1
      {5, {2}, {8}},          // DQL 164: 2
      {5, {16}, {-188}},
      {5, {30}, {-4}},
  };
  for (const FirstSamples& c : cases) {
    EXPECT_EQ(DecodeCodes(c.bits, c.codes), c.pcm) << c.bits << " bits, first code " << c.codes[0];
    EXPECT_EQ(g726_reference::DecodeToPcm(c.bits, c.codes), c.pcm) << "reference model, " << c.bits << " bits";
  }
}

// Long code sequences through every part of the coder, sample for sample against the
// bit-level model.
TEST(G726, DecoderMatchesTheBitLevelDescriptionOnRandomCodes) {
  std::mt19937 random(2024);
  for (int bits = 2; bits <= 5; ++bits) {
    std::uniform_int_distribution<int> pick(0, (1 << bits) - 1);
    std::vector<int> codes(120000);
    for (int& code : codes) code = pick(random);
    EXPECT_EQ(DecodeCodes(bits, codes), g726_reference::DecodeToPcm(bits, codes)) << bits << " bits";
  }
}

// Signals that drive the predictor into its limits: pure tones (the tone detector),
// tones that stop dead (the transition detector), full-scale square waves.
std::vector<int16_t> DemandingSignal() {
  std::vector<int16_t> pcm;
  for (double frequency : {300.0, 1000.0, 2000.0, 2900.0, 3400.0}) {
    for (int n = 0; n < 4000; ++n)
      pcm.push_back(static_cast<int16_t>(std::lround(20000.0 * std::sin(2.0 * M_PI * frequency * n / 8000.0))));
    pcm.insert(pcm.end(), 800, 0);
  }
  for (int n = 0; n < 4000; ++n) pcm.push_back(static_cast<int16_t>((n / 9) % 2 ? 32767 : -32768));
  const std::vector<int16_t> speech = SpeechLikeSignal(16000);
  pcm.insert(pcm.end(), speech.begin(), speech.end());
  return pcm;
}

TEST(G726, EncoderAndDecoderMatchTheBitLevelDescriptionOnTonesAndSpeech) {
  const std::vector<int16_t> signal = DemandingSignal();
  for (int bits = 2; bits <= 5; ++bits) {
    g726_reference::Coder coverage(bits);
    const std::vector<int> expected = g726_reference::EncodeFromPcm(bits, signal);
    for (size_t n = 0; n < signal.size(); ++n) coverage.Encode(signal[n] >> 2);
    EXPECT_GT(coverage.toneSamples, 0) << bits << " bits: the tone detector was never reached";
    EXPECT_GT(coverage.transitions, 0) << bits << " bits: the transition detector was never reached";

    std::vector<uint8_t> payload((signal.size() * bits + 7) / 8);
    g726::State encoder;
    g726::Reset(encoder);
    g726::Encode(encoder, bits, g726::Packing::kLsbFirst, signal.data(), signal.size(), payload.data());
    std::vector<int> codes;
    for (size_t n = 0, bit = 0; n < signal.size(); ++n) {
      int code = 0;
      for (int b = 0; b < bits; ++b, ++bit) code |= ((payload[bit / 8] >> (bit % 8)) & 1) << b;
      codes.push_back(code);
    }
    EXPECT_EQ(codes, expected) << bits << " bits";
    EXPECT_EQ(DecodeCodes(bits, codes), g726_reference::DecodeToPcm(bits, codes)) << bits << " bits";
  }
}

TEST(G726, BothPackingsCarryTheSameCodes) {
  std::mt19937 random(5);
  for (int bits = 2; bits <= 5; ++bits) {
    std::uniform_int_distribution<int> pick(0, (1 << bits) - 1);
    std::vector<int> codes(160);
    for (int& code : codes) code = pick(random);
    std::vector<uint8_t> msbFirst(codes.size() * bits / 8, 0);
    size_t bit = 0;
    for (int code : codes)
      for (int b = bits - 1; b >= 0; --b, ++bit)
        if (code & (1 << b)) msbFirst[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
    g726::State state;
    g726::Reset(state);
    std::vector<int16_t> pcm(codes.size());
    g726::Decode(state, bits, g726::Packing::kMsbFirst, msbFirst.data(), codes.size(), pcm.data());
    EXPECT_EQ(pcm, DecodeCodes(bits, codes)) << bits << " bits";
  }
}

TEST(G726, CodesOfTheFirstByteSitAsEachPackingSays) {
  // 32 kbit/s: codes 7 then 1. RFC 3551 puts the first in the low nibble.
  g726::State state;
  g726::Reset(state);
  const int16_t pcm[2] = {4000, -4000};
  uint8_t lsb = 0;
  g726::Encode(state, 4, g726::Packing::kLsbFirst, pcm, 2, &lsb);
  g726::Reset(state);
  uint8_t msb = 0;
  g726::Encode(state, 4, g726::Packing::kMsbFirst, pcm, 2, &msb);
  EXPECT_EQ(lsb & 0x0F, msb >> 4);
  EXPECT_EQ(lsb >> 4, msb & 0x0F);
  EXPECT_EQ(lsb & 0x0F, 7) << "a large positive difference gives the largest positive code";
}

}  // namespace
