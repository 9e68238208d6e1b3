#pragma once

// ITU-T G.711 companding, as the ITU's reference coder does it: A-law with the
// even-bit inversion (0x55), mu-law with bias 33 and all bits inverted. 16-bit linear
// samples on the outside; decoding goes through the standard 256-entry tables.

#include <cstddef>
#include <cstdint>

namespace g711 {

uint8_t LinearToAlaw(int16_t sample);
uint8_t LinearToUlaw(int16_t sample);
int16_t AlawToLinear(uint8_t code);
int16_t UlawToLinear(uint8_t code);

// count codes into count samples.
void DecodeAlaw(const uint8_t* codes, size_t count, int16_t* pcm);
void DecodeUlaw(const uint8_t* codes, size_t count, int16_t* pcm);
void EncodeAlaw(const int16_t* pcm, size_t count, uint8_t* codes);
void EncodeUlaw(const int16_t* pcm, size_t count, uint8_t* codes);

}  // namespace g711
