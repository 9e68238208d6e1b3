#pragma once

// IMA ADPCM (the IMA/DVI algorithm with the standard 89-step table): 4-bit codes,
// each a sign bit and three magnitude bits against the current step.

#include <cstddef>
#include <cstdint>

namespace ima_adpcm {

constexpr int kMaxStepIndex = 88;

// The running state: the predicted sample and the index into the step table.
struct State {
  int predicted = 0;  // -32768..32767
  int stepIndex = 0;  // 0..88
};

// Which nibble of a byte holds the earlier of its two samples.
enum class NibbleOrder { kHighFirst, kLowFirst };

// Codes one sample and advances the state.
uint8_t EncodeSample(State& state, int16_t sample);
// Decodes one code and advances the state; returns the new predicted sample.
int16_t DecodeSample(State& state, uint8_t code);

// count samples (an even number) into count / 2 bytes, and back.
void EncodeBlock(State& state, const int16_t* pcm, size_t count, uint8_t* codes, NibbleOrder order);
void DecodeBlock(State& state, const uint8_t* codes, size_t count, int16_t* pcm, NibbleOrder order);

}  // namespace ima_adpcm
