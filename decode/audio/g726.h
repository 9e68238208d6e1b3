#pragma once

// ITU-T G.726 ADPCM at 16, 24, 32 and 40 kbit/s (2 to 5-bit codes) on the standard's
// 14-bit uniform PCM, with the standard's bit-level arithmetic: the adaptive
// quantizer, the scale factor and speed control adaptation, the 2-pole 6-zero
// predictor with its 11-bit floating-point products, and the tone and transition
// detectors. 16-bit samples are shifted right by 2 before coding; decoded samples are
// limited to -8192..8191 and shifted left by 2.

#include <cstddef>
#include <cstdint>

namespace g726 {

// The coder's state as kept between frames: the standard's delayed variables in
// their bit-level representations (DQ and SR in the 11-bit floating format, the
// coefficients as 16-bit two's complement, YL with its 6 fraction bits).
struct State {
  int32_t yl;      // slow quantizer scale factor (19 bits)
  int16_t yu;      // fast quantizer scale factor (13 bits)
  int16_t dms;     // short-term average of F(I)
  int16_t dml;     // long-term average of F(I)
  int16_t ap;      // speed control parameter
  int16_t td;      // tone detected
  int16_t a[2];    // pole coefficients A1, A2
  int16_t b[6];    // zero coefficients B1..B6
  int16_t pk[2];   // signs of DQ + SEZ, delayed by 1 and 2
  int16_t dq[6];   // quantized differences DQ1..DQ6 (floating format)
  int16_t sr[2];   // reconstructed signals SR1, SR2 (floating format)
};

// Where the first code of a byte sits.
enum class Packing {
  kLsbFirst,  // RFC 3551: the first code in the least significant bits
  kMsbFirst,  // the first code in the most significant bits
};

// The standard's reset values.
void Reset(State& state);

// count codes of `bits` bits (2..5), packed back to back from `payload`, into count
// samples. The payload holds at least (count x bits + 7) / 8 bytes.
void Decode(State& state, int bits, Packing packing, const uint8_t* payload, size_t count, int16_t* pcm);
// count samples into codes packed into (count x bits + 7) / 8 bytes (unused low or
// high bits of a last partial byte are zero).
void Encode(State& state, int bits, Packing packing, const int16_t* pcm, size_t count, uint8_t* payload);

}  // namespace g726
