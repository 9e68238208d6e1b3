/*
 * Encodes and decodes voice frames made of a small header and a payload counted in 16-bit words,
 * using G.711, ADPCM or G.726 according to a type kept in the caller's state block. A reset stores
 * that type and sets the codec's starting values, so it has to come before the first frame.
 * Encoding and decoding then copy the block into a local state, look up the type, check the
 * arguments, derive the sizes, run the codec and copy the state back. Nothing is remembered
 * outside the block, so concurrent streams need a block each. A frame refused with an error leaves
 * the block as it was.
 */
#include "audio/hi_voice.h"

#include <algorithm>
#include <cstring>

#include "audio/g711.h"
#include "audio/g726.h"
#include "audio/ima_adpcm.h"
#include "platform/byte_order.h"

namespace {

// The layout of the caller's state block. It is read and written with memcpy, so
// the block needs no particular alignment.
struct VoiceState {
  int16_t type;
  int16_t reserved;
  // The members overlap, and type tells which one is live; changing type without a reset would
  // make one codec read the other's values. G.711 uses neither, having no memory between samples.
  union {
    struct {
      int16_t predicted;
      int16_t stepIndex;
    } adpcm;
    g726::State g726;
  };
};
static_assert(sizeof(VoiceState) <= 108, "the kit promises callers at most 108 bytes of state");

enum class Codec { kNone, kAlaw, kUlaw, kAdpcmDvi4, kAdpcmFirstSample, kG726 };

struct TypeInfo {
  Codec codec = Codec::kNone;
  // Stays 0 for the other codecs, so dividing by it is valid only under Codec::kG726.
  int bits = 0;  // G.726 code size
  g726::Packing packing = g726::Packing::kLsbFirst;
};

// The G.726 code size comes from the distance to the first constant of its group, so each group
// must stay consecutive in order of rate: the third constant gives 2 + 2 = 4 bits. An unknown type
// yields Codec::kNone, which callers turn into their own error.
TypeInfo Describe(int16_t type) {
  switch (type) {
    case HI_VOICE_G711A: return {Codec::kAlaw};
    case HI_VOICE_G711U: return {Codec::kUlaw};
    case HI_VOICE_ADPCM_DVI4: return {Codec::kAdpcmDvi4};
    case HI_VOICE_ADPCM_IMA: return {Codec::kAdpcmFirstSample};
    case HI_VOICE_G726_16:
    case HI_VOICE_G726_24:
    case HI_VOICE_G726_32:
    case HI_VOICE_G726_40: return {Codec::kG726, type - HI_VOICE_G726_16 + 2, g726::Packing::kLsbFirst};
    case HI_VOICE_G726_16_MSB:
    case HI_VOICE_G726_24_MSB:
    case HI_VOICE_G726_32_MSB:
    case HI_VOICE_G726_40_MSB: return {Codec::kG726, type - HI_VOICE_G726_16_MSB + 2, g726::Packing::kMsbFirst};
    default: return {};
  }
}

constexpr int kAdpcmHeaderBytes = 4;
// The header keeps the payload length in one byte.
constexpr int kMaxPayloadWords = 255;

VoiceState LoadState(const void* block) {
  VoiceState state;
  std::memcpy(&state, block, sizeof state);
  return state;
}

void StoreState(const VoiceState& state, void* block) { std::memcpy(block, &state, sizeof state); }

// Shared by both public resets, which differ only in the error passed as unsupported. An
// unsupported type is still stored, so later frame calls on the block fail with a type error
// instead of continuing with the previous codec.
int32_t Reset(void* block, int16_t type, int32_t unsupported) {
  if (!block) return HI_ERR_VOICE_NULL_STATE;
  VoiceState state = LoadState(block);
  state.type = type;
  const TypeInfo info = Describe(type);
  switch (info.codec) {
    case Codec::kAdpcmDvi4:
    case Codec::kAdpcmFirstSample:
      state.adpcm.predicted = 0;
      state.adpcm.stepIndex = 0;
      break;
    case Codec::kG726: g726::Reset(state.g726); break;
    case Codec::kAlaw:
    case Codec::kUlaw: break;
    case Codec::kNone:
      StoreState(state, block);
      return unsupported;
  }
  StoreState(state, block);
  return 0;
}

// Words a frame of sampleCount samples occupies, and how many of the samples it codes.
struct EncodedSize {
  int payloadWords;
  int codedSamples;
};

// Rounds down to whole 16-bit words; samples left over at the end are not coded. With 3-bit G.726,
// 100 samples need 300 bits, giving 300 / 16 = 18 words, which hold 288 / 3 = 96 samples. The
// ADPCM sizes add 2 words for the block header, and kAdpcmFirstSample carries one sample inside
// that header: 161 samples give 160 / 4 + 2 = 42 words.
EncodedSize SizeForSamples(const TypeInfo& info, int sampleCount) {
  switch (info.codec) {
    case Codec::kAlaw:
    case Codec::kUlaw: return {sampleCount / 2, sampleCount / 2 * 2};
    case Codec::kAdpcmDvi4: return {sampleCount / 4 + 2, sampleCount / 4 * 4};
    case Codec::kAdpcmFirstSample: return {(sampleCount - 1) / 4 + 2, (sampleCount - 1) / 4 * 4 + 1};
    case Codec::kG726: {
      const int words = info.bits * sampleCount / 16;
      return {words, 16 * words / info.bits};
    }
    case Codec::kNone: break;
  }
  return {0, 0};
}

// The index comes from caller memory, so it is clamped at both ends before it can select a step.
ima_adpcm::State AdpcmState(const VoiceState& state) {
  return {state.adpcm.predicted, std::clamp<int>(state.adpcm.stepIndex, 0, ima_adpcm::kMaxStepIndex)};
}

void KeepAdpcmState(const ima_adpcm::State& adpcm, VoiceState& state) {
  state.adpcm.predicted = static_cast<int16_t>(adpcm.predicted);
  state.adpcm.stepIndex = static_cast<int16_t>(adpcm.stepIndex);
}

void WriteAdpcmHeader(uint8_t* payload, int predicted, int stepIndex) {
  lumo::Store16<lumo::ByteOrder::Little>(payload, static_cast<uint16_t>(predicted));
  payload[2] = static_cast<uint8_t>(stepIndex);
  payload[3] = 0;
}

// The block header's state. A step index beyond the table (never written by an
// encoder) is taken as the last step rather than read past the table.
ima_adpcm::State ReadAdpcmHeader(const uint8_t* payload) {
  const int predicted = static_cast<int16_t>(lumo::Load16<lumo::ByteOrder::Little>(payload));
  return {predicted, std::min<int>(payload[2], ima_adpcm::kMaxStepIndex)};
}

}  // namespace

// Returns the sample count a payload length stands for, or -1 if that length is not accepted.
// G.711 and G.726 must give a multiple of 80 samples, at most 480: 20 words of 4-bit codes are 320
// / 4 = 80 samples, while 21 words give 84 and are refused. ADPCM lengths include the 2 header
// words, so 2 words is valid and means 0 samples, or 1 for kAdpcmFirstSample.
int HiVoiceSamplesForWords(int16_t type, int payloadWords) {
  const TypeInfo info = Describe(type);
  if (payloadWords < 1) return -1;
  switch (info.codec) {
    case Codec::kAlaw:
    case Codec::kUlaw:
      return payloadWords <= 240 && (2 * payloadWords) % 80 == 0 ? 2 * payloadWords : -1;
    case Codec::kAdpcmDvi4: return payloadWords >= 2 && payloadWords <= 122 ? 4 * (payloadWords - 2) : -1;
    case Codec::kAdpcmFirstSample:
      return payloadWords >= 2 && payloadWords <= 122 ? 4 * (payloadWords - 2) + 1 : -1;
    case Codec::kG726: {
      static constexpr int kMaxWords[] = {60, 90, 120, 150};  // 480 samples at each rate
      const int samples = 16 * payloadWords / info.bits;
      return payloadWords <= kMaxWords[info.bits - 2] && samples % 80 == 0 ? samples : -1;
    }
    case Codec::kNone: break;
  }
  return -1;
}

int32_t HiVoiceDecodeFrameWithin(void* block, const void* frame, int frameBytes, int16_t* pcmOut,
                                 int16_t* sampleCountOut) {
  // Cleared before the checks, so every error return leaves a count of 0 when the pointer is
  // given.
  if (sampleCountOut) *sampleCountOut = 0;
  if (!block) return HI_ERR_VOICE_NULL_STATE;
  if (!frame) return HI_ERR_VOICE_NULL_INPUT;
  if (!pcmOut || !sampleCountOut) return HI_ERR_VOICE_NULL_OUTPUT;
  // The cast keeps the comparison signed, so a negative frameBytes is refused too.
  if (frameBytes < static_cast<int>(sizeof(HiVoiceFrameHeader))) return HI_ERR_VOICE_DEC_LENGTH;

  const auto* bytes = static_cast<const uint8_t*>(frame);
  const int frameFlags = lumo::Load16<lumo::ByteOrder::Little>(bytes);
  // Only bits 8 and 9 of the flags are tested: 0x0100, as the encoder writes it, gives 1.
  if (((frameFlags >> 8) & 3) != 1) return HI_ERR_VOICE_DEC_FLAGS;

  VoiceState state = LoadState(block);
  const TypeInfo info = Describe(state.type);
  if (info.codec == Codec::kNone) return HI_ERR_VOICE_DEC_TYPE;
  const int payloadWords = bytes[2];
  const int samples = HiVoiceSamplesForWords(state.type, payloadWords);
  if (samples < 0) return HI_ERR_VOICE_DEC_LENGTH;
  // Must precede the codec call, which reads as much as the header claims. Bytes beyond the
  // claimed payload are ignored.
  if (static_cast<int>(sizeof(HiVoiceFrameHeader)) + 2 * payloadWords > frameBytes) return HI_ERR_VOICE_DEC_LENGTH;

  const uint8_t* payload = bytes + sizeof(HiVoiceFrameHeader);
  switch (info.codec) {
    case Codec::kAlaw: g711::DecodeAlaw(payload, static_cast<size_t>(samples), pcmOut); break;
    case Codec::kUlaw: g711::DecodeUlaw(payload, static_cast<size_t>(samples), pcmOut); break;
    case Codec::kAdpcmDvi4: {
      // Each ADPCM frame restarts from its own header, so a lost frame does not affect the next
      // one; G.726 instead continues from the state in the block.
      ima_adpcm::State adpcm = ReadAdpcmHeader(payload);
      ima_adpcm::DecodeBlock(adpcm, payload + kAdpcmHeaderBytes, static_cast<size_t>(samples), pcmOut,
                             ima_adpcm::NibbleOrder::kHighFirst);
      KeepAdpcmState(adpcm, state);
      break;
    }
    case Codec::kAdpcmFirstSample: {
      ima_adpcm::State adpcm = ReadAdpcmHeader(payload);
      // The header's predictor is itself the first output sample. The count is at least 1 here, so
      // samples - 1 cannot wrap when converted to size_t.
      pcmOut[0] = static_cast<int16_t>(adpcm.predicted);
      ima_adpcm::DecodeBlock(adpcm, payload + kAdpcmHeaderBytes, static_cast<size_t>(samples - 1), pcmOut + 1,
                             ima_adpcm::NibbleOrder::kLowFirst);
      KeepAdpcmState(adpcm, state);
      break;
    }
    case Codec::kG726:
      g726::Decode(state.g726, info.bits, info.packing, payload, static_cast<size_t>(samples), pcmOut);
      break;
    case Codec::kNone: break;
  }
  StoreState(state, block);
  *sampleCountOut = static_cast<int16_t>(samples);
  return 0;
}

extern "C" {

int32_t HI_VOICE_EncReset(void* state, int16_t type) { return Reset(state, type, HI_ERR_VOICE_ENC_TYPE); }

int32_t HI_VOICE_DecReset(void* state, int16_t type) { return Reset(state, type, HI_ERR_VOICE_DEC_TYPE); }

int32_t HI_VOICE_EncodeFrame(void* block, const int16_t* pcm, void* frameOut, int16_t sampleCount) {
  if (!block) return HI_ERR_VOICE_NULL_STATE;
  if (!pcm) return HI_ERR_VOICE_NULL_INPUT;
  if (!frameOut) return HI_ERR_VOICE_NULL_OUTPUT;
  VoiceState state = LoadState(block);
  const TypeInfo info = Describe(state.type);
  if (info.codec == Codec::kNone) return HI_ERR_VOICE_ENC_TYPE;
  if (sampleCount < 1 || sampleCount > HI_VOICE_MAX_SAMPLES) return HI_ERR_VOICE_ENC_COUNT;

  const EncodedSize size = SizeForSamples(info, sampleCount);
  static_assert(HI_VOICE_MAX_SAMPLES * 5 / 16 <= kMaxPayloadWords, "every frame's length fits its header");
  auto* bytes = static_cast<uint8_t*>(frameOut);
  bytes[0] = 0x00;  // frameFlags 0x0100: an audio data frame
  bytes[1] = 0x01;
  bytes[2] = static_cast<uint8_t>(size.payloadWords);
  bytes[3] = 0;
  uint8_t* payload = bytes + sizeof(HiVoiceFrameHeader);
  std::memset(payload, 0, static_cast<size_t>(2 * size.payloadWords));

  const auto coded = static_cast<size_t>(size.codedSamples);
  switch (info.codec) {
    case Codec::kAlaw: g711::EncodeAlaw(pcm, coded, payload); break;
    case Codec::kUlaw: g711::EncodeUlaw(pcm, coded, payload); break;
    case Codec::kAdpcmDvi4: {
      ima_adpcm::State adpcm = AdpcmState(state);
      // Written before EncodeBlock, because the decoder has to start from the state that preceded
      // the first code.
      WriteAdpcmHeader(payload, adpcm.predicted, adpcm.stepIndex);
      ima_adpcm::EncodeBlock(adpcm, pcm, coded, payload + kAdpcmHeaderBytes, ima_adpcm::NibbleOrder::kHighFirst);
      KeepAdpcmState(adpcm, state);
      break;
    }
    case Codec::kAdpcmFirstSample: {
      ima_adpcm::State adpcm = AdpcmState(state);
      // The first sample replaces the predictor carried over from the previous frame; only the
      // step index continues.
      adpcm.predicted = pcm[0];
      WriteAdpcmHeader(payload, adpcm.predicted, adpcm.stepIndex);
      ima_adpcm::EncodeBlock(adpcm, pcm + 1, coded - 1, payload + kAdpcmHeaderBytes,
                             ima_adpcm::NibbleOrder::kLowFirst);
      KeepAdpcmState(adpcm, state);
      break;
    }
    case Codec::kG726: g726::Encode(state.g726, info.bits, info.packing, pcm, coded, payload); break;
    case Codec::kNone: break;
  }
  StoreState(state, block);
  return 0;
}

// The length passed covers the largest count one header byte can claim, so the length check cannot
// fail and the caller must hold the whole claimed payload.
int32_t HI_VOICE_DecodeFrame(void* state, const void* frame, int16_t* pcmOut, int16_t* sampleCountOut) {
  // Without a length, the frame is taken to hold what its header claims.
  return HiVoiceDecodeFrameWithin(state, frame, static_cast<int>(sizeof(HiVoiceFrameHeader)) + 2 * kMaxPayloadWords,
                                  pcmOut, sampleCountOut);
}

}  // extern "C"
