/*
 * Feeds frames from the kit's own encoder to CG726ADecoder to check how it picks a G.726 type from
 * the byte size of its first frame and then keeps it. A later frame of another size is refused
 * until Reset names its type. The last test edits a frame header so that the stated payload and
 * the held bytes disagree.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/cg726a_decoder.h"
#include "platform/sys.h"
#include "voice_test_signal.h"

namespace {

// n frames of `type` with `samples` samples each, from the kit's own encoder.
std::vector<std::vector<uint8_t>> EncodedFrames(int16_t type, int16_t samples, int count) {
  alignas(8) uint8_t state[HI_VOICE_STATE_BYTES] = {};
  HI_VOICE_EncReset(state, type);
  const std::vector<int16_t> signal = SpeechLikeSignal(static_cast<size_t>(samples) * count);
  std::vector<std::vector<uint8_t>> frames;
  for (int n = 0; n < count; ++n) {
    std::vector<uint8_t> frame(4 + 2 * 255);
    HI_VOICE_EncodeFrame(state, signal.data() + n * samples, frame.data(), samples);
    // Byte 2 holds the payload length in 16-bit words: 160 samples at 4 bits are 80 bytes, so it
    // reads 40 and the frame shrinks to 84 bytes.
    frame.resize(4 + 2 * frame[2]);
    frames.push_back(frame);
  }
  return frames;
}

TEST(CG726ADecoder, TypeFollowsTheFirstFrameSize) {
  struct ChoiceCase {
    int frameBytes;
    int16_t type;
  };
  // Sizes between the usual ones go with the one below: 63 gives the type of 44, and 343 that of
  // 324. A bare header, zero and a negative size give 7.
  for (const ChoiceCase& c : {ChoiceCase{44, 4}, ChoiceCase{64, 5}, ChoiceCase{84, 6}, ChoiceCase{324, 2},
                              ChoiceCase{104, 7}, ChoiceCase{164, 2}, ChoiceCase{63, 4}, ChoiceCase{4, 7},
                              ChoiceCase{0, 7}, ChoiceCase{-40, 7}, ChoiceCase{343, 2}})
    EXPECT_EQ(CG726ADecoder::TypeForFrameBytes(c.frameBytes), c.type) << c.frameBytes;
}

TEST(CG726ADecoder, DecodesEachUsualFrameSize) {
  struct UsualCase {
    int16_t type;
    int16_t samples;
    int frameBytes;
  };
  for (const UsualCase& c : {UsualCase{4, 160, 44}, UsualCase{5, 160, 64}, UsualCase{6, 160, 84},
                             UsualCase{7, 160, 104}, UsualCase{2, 320, 324},
                             UsualCase{2, 160, 164}}) {
    CG726ADecoder decoder;
    for (const std::vector<uint8_t>& frame : EncodedFrames(c.type, c.samples, 3)) {
      ASSERT_EQ(static_cast<int>(frame.size()), c.frameBytes);
      int16_t pcm[HI_VOICE_MAX_SAMPLES];
      int bytes = -1;
      EXPECT_EQ(decoder.Decode(frame.data(), c.frameBytes, pcm, &bytes), 1) << c.type;
      EXPECT_EQ(bytes, 2 * c.samples) << c.type;
    }
    EXPECT_EQ(decoder.typeChosen, 1);
  }
}

TEST(CG726ADecoder, TheChoiceIsKeptForLaterFramesOfAnotherSize) {
  CG726ADecoder decoder;
  const auto first = EncodedFrames(HI_VOICE_G726_24, 160, 1);
  int16_t pcm[HI_VOICE_MAX_SAMPLES];
  int bytes;
  ASSERT_EQ(decoder.Decode(first[0].data(), 64, pcm, &bytes), 1);
  const auto other = EncodedFrames(HI_VOICE_G726_32, 160, 1);  // 40 words: 213 samples at 24 kbit/s
  // A fresh choice would map 84 bytes to type 6 and succeed, so the refusal shows that the 24
  // kbit/s type is still in force.
  EXPECT_EQ(decoder.Decode(other[0].data(), 84, pcm, &bytes), 0);
  EXPECT_EQ(decoder.Reset(HI_VOICE_G726_32), 0);
  EXPECT_EQ(decoder.Decode(other[0].data(), 84, pcm, &bytes), 1) << "Reset changes the type explicitly";
}

TEST(CG726ADecoder, AFrameClaimingMoreThanItsSizeIsRefused) {
  CG726ADecoder decoder;
  std::vector<uint8_t> frame = EncodedFrames(HI_VOICE_G726_32, 160, 1)[0];
  frame[2] = 120;  // claims 244 bytes, 84 held; 120 words is a valid 32 kbit/s length
  int16_t pcm[HI_VOICE_MAX_SAMPLES];
  // Starts at -1 so that the 0 expected below must come from the refusal itself.
  int bytes = -1;
  EXPECT_EQ(decoder.Decode(frame.data(), 84, pcm, &bytes), 0);
  EXPECT_EQ(bytes, 0);
}

}  // namespace
