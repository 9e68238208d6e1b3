/*
 * Codes 16-bit samples as 4-bit differences from a running prediction, and turns the codes back
 * into samples. Encoder and decoder both move their state through Advance with the quantized
 * difference, so from the same starting state they stay in step. The block calls pack two codes to
 * a byte and carry the state from sample to sample.
 */
#include "audio/ima_adpcm.h"

#include <algorithm>

namespace ima_adpcm {
namespace {

constexpr int16_t kStepTable[kMaxStepIndex + 1] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

constexpr int8_t kIndexChange[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

// The difference a code stands for at a step: step/8 plus the step fractions of its
// magnitude bits, summed as the algorithm defines (not (2m+1)*step/8, which rounds
// differently).
inline int Difference(int step, int code) {
  // With step 7 and code 7 the terms are 0 + 7 + 3 + 1 = 11, where (15 * 7) / 8 would give 13.
  int difference = step >> 3;
  if (code & 4) difference += step;
  if (code & 2) difference += step >> 1;
  if (code & 1) difference += step >> 2;
  return difference;
}

inline void Advance(State& state, int code, int difference) {
  int predicted = (code & 8) ? state.predicted - difference : state.predicted + difference;
  state.predicted = std::clamp(predicted, -32768, 32767);
  state.stepIndex = std::clamp(state.stepIndex + kIndexChange[code & 7], 0, kMaxStepIndex);
}

}  // namespace

// From prediction 0 and step 7, sample 10 takes bit 4 (10 - 7 = 3), then bit 2 (3 - 3 = 0), and
// not bit 1: code 6. The prediction becomes 0 + 7 + 3 = 10 and the index rises by 6.
uint8_t EncodeSample(State& state, int16_t sample) {
  int step = kStepTable[state.stepIndex];
  int difference = sample - state.predicted;
  int code = 0;
  if (difference < 0) {
    code = 8;
    difference = -difference;
  }
  // Successive approximation of difference / step in three bits.
  for (int bit = 4; bit != 0; bit >>= 1) {
    if (difference >= step) {
      code |= bit;
      difference -= step;
    }
    step >>= 1;
  }
  // Reads the step from the table again because the loop has shifted its own copy down.
  Advance(state, code, Difference(kStepTable[state.stepIndex], code));
  return static_cast<uint8_t>(code);
}

int16_t DecodeSample(State& state, uint8_t code) {
  Advance(state, code, Difference(kStepTable[state.stepIndex], code));
  return static_cast<int16_t>(state.predicted);
}

void EncodeBlock(State& state, const int16_t* pcm, size_t count, uint8_t* codes, NibbleOrder order) {
  const int firstShift = order == NibbleOrder::kHighFirst ? 4 : 0;
  for (size_t n = 0; n + 1 < count; n += 2) {
    int first = EncodeSample(state, pcm[n]);
    int second = EncodeSample(state, pcm[n + 1]);
    // Codes 6 and 9 pack to 0x69 with the high nibble first and to 0x96 otherwise.
    codes[n / 2] = static_cast<uint8_t>((first << firstShift) | (second << (4 - firstShift)));
  }
}

void DecodeBlock(State& state, const uint8_t* codes, size_t count, int16_t* pcm, NibbleOrder order) {
  const int firstShift = order == NibbleOrder::kHighFirst ? 4 : 0;
  const int secondShift = 4 - firstShift;
  for (size_t n = 0; n + 1 < count; n += 2) {
    const uint8_t byte = codes[n / 2];
    pcm[n] = DecodeSample(state, (byte >> firstShift) & 0x0F);
    pcm[n + 1] = DecodeSample(state, (byte >> secondShift) & 0x0F);
  }
}

}  // namespace ima_adpcm
