#include <gtest/gtest.h>

#include <vector>

#include "audio/ima_adpcm.h"

namespace {

// From the algorithm: step 7 at index 0; code 7 adds 7/8 + 7 + 3 + 1 = 11 and moves
// the index by +8 (step 16); code 0 adds 16 >> 3 = 2, index -1 (step 14); code 15
// subtracts 1 + 14 + 7 + 3 = 25, index +8 (step 31); code 8 subtracts 31 >> 3 = 3.
TEST(ImaAdpcm, DecodesCodesAsTheAlgorithmDefines) {
  ima_adpcm::State state;
  std::vector<int> decoded;
  for (int code : {7, 0, 15, 8}) decoded.push_back(ima_adpcm::DecodeSample(state, static_cast<uint8_t>(code)));
  EXPECT_EQ(decoded, (std::vector<int>{11, 13, -12, -15}));
  EXPECT_EQ(state.stepIndex, 14);
}

TEST(ImaAdpcm, PredictionAndIndexStayInRange) {
  ima_adpcm::State high{32000, 88};
  EXPECT_EQ(ima_adpcm::DecodeSample(high, 7), 32767);
  EXPECT_EQ(high.stepIndex, 88);
  ima_adpcm::State low{-32000, 0};
  EXPECT_EQ(ima_adpcm::DecodeSample(low, 15), -32000 - 11);
  ima_adpcm::DecodeSample(low, 0);
  EXPECT_EQ(low.stepIndex, 7);
  ima_adpcm::State floor{-32760, 88};
  EXPECT_EQ(ima_adpcm::DecodeSample(floor, 15), -32768);
}

TEST(ImaAdpcm, EncoderTracksItsOwnDecoder) {
  ima_adpcm::State encoder;
  ima_adpcm::State decoder;
  for (int n = 0; n < 2000; ++n) {
    const auto sample = static_cast<int16_t>((n * 397) % 20000 - 10000);
    const uint8_t code = ima_adpcm::EncodeSample(encoder, sample);
    EXPECT_EQ(ima_adpcm::DecodeSample(decoder, code), encoder.predicted);
  }
}

TEST(ImaAdpcm, NibbleOrderDecidesWhichSampleComesFirst) {
  const uint8_t codes[] = {0x70};
  int16_t pcm[2];
  ima_adpcm::State high;
  ima_adpcm::DecodeBlock(high, codes, 2, pcm, ima_adpcm::NibbleOrder::kHighFirst);
  EXPECT_EQ(pcm[0], 11);  // code 7 first
  ima_adpcm::State low;
  ima_adpcm::DecodeBlock(low, codes, 2, pcm, ima_adpcm::NibbleOrder::kLowFirst);
  EXPECT_EQ(pcm[0], 0);   // code 0 first: 7 >> 3 = 0, and the index stays at 0
  EXPECT_EQ(pcm[1], 11);  // then code 7 at step 7
}

}  // namespace
