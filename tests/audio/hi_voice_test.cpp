/*
 * Tests the HI_VOICE frame interface from the outside: resets, header checks, payload lengths and
 * the coded samples. A frame is a 4-byte header, with flags in the first two bytes and the payload
 * length in 16-bit words in the third, followed by the payload. A test resets a state block for
 * one type and then passes frames through it, and the adaptive coders carry that state from frame
 * to frame. The refusal tests combine several faults in one call to fix which check comes first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/hi_voice.h"
#include "lumo/hi_voice.h"
#include "voice_test_signal.h"

namespace {

// The state is a plain byte block to the caller, aligned to 8 as the encoder helper in the decoder
// test also does.
struct CodecState {
  alignas(8) uint8_t bytes[HI_VOICE_STATE_BYTES] = {};
};

// Builds a frame with a zeroed payload and little-endian flags. The length goes into one byte, so
// payloadWords must not exceed 255. The default flags are a value the decoder accepts.
std::vector<uint8_t> Frame(int payloadWords, uint16_t flags = 0x0100) {
  std::vector<uint8_t> frame(4 + 2 * payloadWords, 0);
  frame[0] = static_cast<uint8_t>(flags);
  frame[1] = static_cast<uint8_t>(flags >> 8);
  frame[2] = static_cast<uint8_t>(payloadWords);
  return frame;
}

const int16_t kAllTypes[] = {1, 2, 3, 35, 4, 5, 6, 7, 36, 37, 38, 39};

TEST(HiVoice, NullArgumentsAreCheckedStateFirstThenInputThenOutput) {
  CodecState state;
  int16_t pcm[HI_VOICE_MAX_SAMPLES];
  uint8_t frame[600];
  int16_t count = 5;
  EXPECT_EQ(HI_VOICE_EncReset(nullptr, 1), HI_ERR_VOICE_NULL_STATE);
  EXPECT_EQ(HI_VOICE_DecReset(nullptr, 1), HI_ERR_VOICE_NULL_STATE);
  // With every pointer null at once, the error code shows which argument is checked first; the
  // next calls fill them in one by one.
  EXPECT_EQ(HI_VOICE_EncodeFrame(nullptr, nullptr, nullptr, 160), HI_ERR_VOICE_NULL_STATE);
  EXPECT_EQ(HI_VOICE_EncodeFrame(state.bytes, nullptr, nullptr, 160), HI_ERR_VOICE_NULL_INPUT);
  EXPECT_EQ(HI_VOICE_EncodeFrame(state.bytes, pcm, nullptr, 160), HI_ERR_VOICE_NULL_OUTPUT);
  EXPECT_EQ(HI_VOICE_DecodeFrame(nullptr, nullptr, nullptr, &count), HI_ERR_VOICE_NULL_STATE);
  EXPECT_EQ(count, 0) << "the count is cleared first";
  EXPECT_EQ(HI_VOICE_DecodeFrame(state.bytes, nullptr, nullptr, nullptr), HI_ERR_VOICE_NULL_INPUT);
  EXPECT_EQ(HI_VOICE_DecodeFrame(state.bytes, frame, nullptr, &count), HI_ERR_VOICE_NULL_OUTPUT);
  // A missing count is reported as a missing output, just like a missing sample buffer.
  EXPECT_EQ(HI_VOICE_DecodeFrame(state.bytes, frame, pcm, nullptr), HI_ERR_VOICE_NULL_OUTPUT);
}

TEST(HiVoice, ResetStoresEvenAnUnsupportedType) {
  CodecState state;
  EXPECT_EQ(HI_VOICE_DecReset(state.bytes, 8), HI_ERR_VOICE_DEC_TYPE);
  int16_t stored;
  // The type sits in the first two bytes of the state. It is stored even when refused, so the
  // later DecodeFrame call reports the type error instead of running with an older type.
  std::memcpy(&stored, state.bytes, 2);
  EXPECT_EQ(stored, 8);
  std::vector<uint8_t> frame = Frame(80);
  int16_t pcm[HI_VOICE_MAX_SAMPLES];
  int16_t count = 1;
  EXPECT_EQ(HI_VOICE_DecodeFrame(state.bytes, frame.data(), pcm, &count), HI_ERR_VOICE_DEC_TYPE);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(HI_VOICE_EncReset(state.bytes, 0), HI_ERR_VOICE_ENC_TYPE);
  int16_t samples[160] = {};
  EXPECT_EQ(HI_VOICE_EncodeFrame(state.bytes, samples, frame.data(), 160), HI_ERR_VOICE_ENC_TYPE);
  for (int16_t type : kAllTypes) {
    EXPECT_EQ(HI_VOICE_EncReset(state.bytes, type), 0) << type;
    EXPECT_EQ(HI_VOICE_DecReset(state.bytes, type), 0) << type;
  }
}

TEST(HiVoice, FlagsAreCheckedBeforeTheLength) {
  CodecState state;
  ASSERT_EQ(HI_VOICE_DecReset(state.bytes, HI_VOICE_G711U), 0);
  int16_t pcm[HI_VOICE_MAX_SAMPLES];
  int16_t count;
  struct FlagCase {
    uint16_t flags;
    int32_t result;
  };
  // In the accepted values the two low bits of the high byte are 01, as in 0xFD; the remaining
  // bits vary without effect.
  for (const FlagCase& c : {FlagCase{0x0200, HI_ERR_VOICE_DEC_FLAGS}, FlagCase{0x0300, HI_ERR_VOICE_DEC_FLAGS},
                            FlagCase{0x0000, HI_ERR_VOICE_DEC_FLAGS}, FlagCase{0x0100, 0}, FlagCase{0x0101, 0},
                            FlagCase{0xFD00, 0}}) {
    std::vector<uint8_t> frame = Frame(160, c.flags);
    EXPECT_EQ(HI_VOICE_DecodeFrame(state.bytes, frame.data(), pcm, &count), c.result) << std::hex << c.flags;
    frame = Frame(0, c.flags);  // a bad length too: the flags decide first
    EXPECT_EQ(HI_VOICE_DecodeFrame(state.bytes, frame.data(), pcm, &count),
              c.result ? c.result : HI_ERR_VOICE_DEC_LENGTH);
  }
}

TEST(HiVoice, DecoderLimitsPerType) {
  struct LimitCase {
    int16_t type;
    int payloadWords;
    int samples;  // -1: refused with the length error
  };
  // Lengths follow from bits per sample: 40 words at 8 bits are 80 samples, and 20 words at 2 bits
  // are 160. ADPCM gives two words to its own header, so 42 words hold 40 * 4 = 160 samples, and
  // type 35 adds the one in the header. A whole number of samples is not enough: 15 words of type
  // 4 would be 120 samples, but are refused as no multiple of 80.
  const LimitCase cases[] = {
      {1, 40, 80},   {1, 240, 480}, {1, 160, 320}, {1, 41, -1},  {1, 250, -1}, {1, 0, -1},   {2, 160, 320},
      {3, 2, 0},     {3, 42, 160},  {3, 122, 480}, {3, 123, -1}, {3, 1, -1},   {35, 82, 321}, {35, 122, 481},
      {35, 123, -1}, {4, 10, 80},   {4, 60, 480},  {4, 20, 160}, {4, 15, -1},  {4, 70, -1},  {5, 15, 80},
      {5, 30, 160},  {5, 90, 480},  {5, 20, -1},   {5, 105, -1}, {6, 20, 80},  {6, 40, 160}, {6, 120, 480},
      {6, 30, -1},   {7, 25, 80},   {7, 50, 160},  {7, 150, 480}, {7, 80, -1}, {7, 175, -1}, {36, 20, 160},
      {37, 30, 160}, {38, 40, 160}, {39, 50, 160}, {39, 80, -1},
  };
  for (const LimitCase& c : cases) {
    CodecState state;
    ASSERT_EQ(HI_VOICE_DecReset(state.bytes, c.type), 0);
    std::vector<uint8_t> frame = Frame(c.payloadWords);
    int16_t pcm[HI_VOICE_MAX_SAMPLES];
    // Starts at -1, so both the 0 after a refusal and the 0 samples of a header-only ADPCM frame
    // must have been written by the call.
    int16_t count = -1;
    const int32_t result = HI_VOICE_DecodeFrame(state.bytes, frame.data(), pcm, &count);
    if (c.samples < 0) {
      EXPECT_EQ(result, HI_ERR_VOICE_DEC_LENGTH) << c.type << "/" << c.payloadWords;
      EXPECT_EQ(count, 0);
    } else {
      EXPECT_EQ(result, 0) << c.type << "/" << c.payloadWords;
      EXPECT_EQ(count, c.samples) << c.type << "/" << c.payloadWords;
    }
  }
}

TEST(HiVoice, EncoderWritesWholeFramesOfTheStatedSize) {
  CodecState state;
  ASSERT_EQ(HI_VOICE_EncReset(state.bytes, HI_VOICE_G726_32), 0);
  std::vector<int16_t> pcm = SpeechLikeSignal(482);
  // The 0xEE filling marks untouched bytes. 320 samples at 4 bits take 160 bytes, so the first
  // byte after header and payload must still hold it.
  std::vector<uint8_t> frame(4 + 2 * 255, 0xEE);
  // 482 is just past the largest count accepted below, 481, which leaves room for the extra first
  // sample of type 35.
  EXPECT_EQ(HI_VOICE_EncodeFrame(state.bytes, pcm.data(), frame.data(), 482), HI_ERR_VOICE_ENC_COUNT);
  EXPECT_EQ(HI_VOICE_EncodeFrame(state.bytes, pcm.data(), frame.data(), 0), HI_ERR_VOICE_ENC_COUNT);
  ASSERT_EQ(HI_VOICE_EncodeFrame(state.bytes, pcm.data(), frame.data(), 320), 0);
  EXPECT_EQ(frame[0], 0x00);
  EXPECT_EQ(frame[1], 0x01);
  EXPECT_EQ(frame[2], 80);
  EXPECT_EQ(frame[3], 0);
  EXPECT_EQ(frame[4 + 160], 0xEE) << "nothing written past 4 + 160 bytes";

  struct SizeCase {
    int16_t type;
    int16_t samples;
    int payloadWords;
  };
  // Payloads are cut down to whole words: 100 samples at 3 bits are 300 bits, or 18 words with 12
  // bits left over, and sample 481 of type 2 finds no place in 240 words.
  for (const SizeCase& c : {SizeCase{1, 160, 80}, SizeCase{2, 481, 240}, SizeCase{3, 160, 42}, SizeCase{3, 481, 122},
                            SizeCase{35, 161, 42}, SizeCase{35, 481, 122}, SizeCase{4, 160, 20}, SizeCase{5, 160, 30},
                            SizeCase{7, 160, 50}, SizeCase{39, 481, 150}, SizeCase{5, 100, 18}}) {
    ASSERT_EQ(HI_VOICE_EncReset(state.bytes, c.type), 0);
    ASSERT_EQ(HI_VOICE_EncodeFrame(state.bytes, pcm.data(), frame.data(), c.samples), 0);
    EXPECT_EQ(frame[2], c.payloadWords) << c.type << "/" << c.samples;
  }
}

TEST(HiVoice, AdpcmHeadersCarryThePredictorOrTheFirstSample) {
  // DVI4 layout: header 0, index 0, then codes 7,0 and 15,8 high nibble first.
  CodecState state;
  ASSERT_EQ(HI_VOICE_DecReset(state.bytes, HI_VOICE_ADPCM_DVI4), 0);
  std::vector<uint8_t> frame = Frame(3);
  // The codes start at byte 8, after the 4-byte frame header and the 4-byte ADPCM header. Three
  // payload words thus leave one word, or four codes.
  frame[8] = 0x70;
  frame[9] = 0xF8;
  int16_t pcm[HI_VOICE_MAX_SAMPLES];
  int16_t count;
  ASSERT_EQ(HI_VOICE_DecodeFrame(state.bytes, frame.data(), pcm, &count), 0);
  ASSERT_EQ(count, 4);
  // The step starts at 7, so code 7 adds 7 + 3 + 1 = 11. The step then grows to 16 and code 0 adds
  // 2. At step 14, code 15 takes away 14 + 7 + 3 + 1 = 25, and at step 31 code 8 takes away 3.
  EXPECT_EQ(std::vector<int16_t>(pcm, pcm + 4), (std::vector<int16_t>{11, 13, -12, -15}));

  // First-sample layout: header 100 is sample 0; codes low nibble first.
  ASSERT_EQ(HI_VOICE_DecReset(state.bytes, HI_VOICE_ADPCM_IMA), 0);
  // Bytes 4 and 5 hold the starting value and byte 6 the step index, which is still 0 here. The
  // same four codes then give the same differences as above, counted from 100.
  frame[4] = 100;
  frame[8] = 0x07;
  frame[9] = 0x8F;
  ASSERT_EQ(HI_VOICE_DecodeFrame(state.bytes, frame.data(), pcm, &count), 0);
  ASSERT_EQ(count, 5);
  EXPECT_EQ(std::vector<int16_t>(pcm, pcm + 5), (std::vector<int16_t>{100, 111, 113, 88, 85}));

  // A step index beyond the table is taken as the last step.
  frame[6] = 200;
  ASSERT_EQ(HI_VOICE_DecodeFrame(state.bytes, frame.data(), pcm, &count), 0);
  // At the last step, 32767, code 7 adds far more than 16 bits can hold, so the sum is held at the
  // maximum.
  EXPECT_EQ(pcm[1], 32767);
}

TEST(HiVoice, FirstSampleLayoutWith82WordsGives321Samples) {
  CodecState state;
  ASSERT_EQ(HI_VOICE_EncReset(state.bytes, HI_VOICE_ADPCM_IMA), 0);
  std::vector<int16_t> pcm = SpeechLikeSignal(321);
  std::vector<uint8_t> frame(4 + 2 * 82);
  ASSERT_EQ(HI_VOICE_EncodeFrame(state.bytes, pcm.data(), frame.data(), 321), 0);
  ASSERT_EQ(frame[2], 82);
  ASSERT_EQ(HI_VOICE_DecReset(state.bytes, HI_VOICE_ADPCM_IMA), 0);
  int16_t decoded[HI_VOICE_MAX_SAMPLES];
  int16_t count;
  ASSERT_EQ(HI_VOICE_DecodeFrame(state.bytes, frame.data(), decoded, &count), 0);
  EXPECT_EQ(count, 321);
  // The first sample travels uncoded in the header, so it must come back exactly; the other 320
  // fill 80 words at four codes each.
  EXPECT_EQ(decoded[0], pcm[0]);
}

// Every type, encoded and decoded frame by frame: lossless where the law allows,
// and above a measured signal-to-noise floor for the adaptive coders.
TEST(HiVoice, RoundTripOfEveryType) {
  struct RoundTrip {
    int16_t type;
    int16_t frameSamples;
    double floorDb;
  };
  const RoundTrip cases[] = {{1, 160, 33.0}, {2, 160, 33.0}, {3, 160, 22.0}, {35, 161, 22.0},
                             {4, 160, 6.0},  {5, 160, 14.0}, {6, 160, 21.0}, {7, 160, 27.0},
                             {36, 160, 6.0}, {37, 160, 14.0}, {38, 160, 21.0}, {39, 160, 27.0}};
  for (const RoundTrip& c : cases) {
    const std::vector<int16_t> signal = SpeechLikeSignal(static_cast<size_t>(c.frameSamples) * 100);
    // Encoder and decoder have separate states, each reset once before the loop. Resetting them
    // per frame would restart the adaptation every 160 samples and lower the ratio.
    CodecState encoder;
    CodecState decoder;
    ASSERT_EQ(HI_VOICE_EncReset(encoder.bytes, c.type), 0);
    ASSERT_EQ(HI_VOICE_DecReset(decoder.bytes, c.type), 0);
    std::vector<int16_t> decoded;
    for (size_t offset = 0; offset < signal.size(); offset += c.frameSamples) {
      uint8_t frame[4 + 2 * 255];
      ASSERT_EQ(HI_VOICE_EncodeFrame(encoder.bytes, signal.data() + offset, frame, c.frameSamples), 0);
      int16_t pcm[HI_VOICE_MAX_SAMPLES];
      int16_t count;
      ASSERT_EQ(HI_VOICE_DecodeFrame(decoder.bytes, frame, pcm, &count), 0) << c.type;
      // Equal counts keep the decoded samples in line with the source; one missing sample would
      // shift all that follow and spoil the comparison.
      ASSERT_EQ(count, c.frameSamples) << c.type;
      decoded.insert(decoded.end(), pcm, pcm + count);
    }
    const double snr = SignalToNoiseDb(signal, decoded, 400);
    EXPECT_GE(snr, c.floorDb) << "type " << c.type;
    RecordProperty("snr_type_" + std::to_string(c.type), std::to_string(snr));
    std::printf("type %2d: %.1f dB\n", c.type, snr);
  }
}

TEST(HiVoice, WithinRefusesAFrameLongerThanTheBufferWithoutReadingIt) {
  CodecState state;
  ASSERT_EQ(HI_VOICE_DecReset(state.bytes, HI_VOICE_G726_32), 0);
  // The frame claims 40 words (84 bytes) but only 44 bytes are held: an exactly sized
  // heap block, so that reading past it would be caught by the address sanitizer.
  std::vector<uint8_t> claimed = Frame(40);
  auto* held = new uint8_t[44];
  std::memcpy(held, claimed.data(), 44);
  int16_t pcm[HI_VOICE_MAX_SAMPLES];
  int16_t count = 7;
  EXPECT_EQ(HiVoiceDecodeFrameWithin(state.bytes, held, 44, pcm, &count), HI_ERR_VOICE_DEC_LENGTH);
  EXPECT_EQ(count, 0);
  // Three bytes cannot even hold the header, so the length byte must not be relied on here.
  EXPECT_EQ(HiVoiceDecodeFrameWithin(state.bytes, held, 3, pcm, &count), HI_ERR_VOICE_DEC_LENGTH);
  delete[] held;
  // The same state still decodes the full 84 bytes after two refusals: 80 payload bytes at 4 bits
  // are 160 samples.
  EXPECT_EQ(HiVoiceDecodeFrameWithin(state.bytes, claimed.data(), 84, pcm, &count), 0);
  EXPECT_EQ(count, 160);
}

}  // namespace
