#include "audio/g711.h"

#include <array>

namespace g711 {
namespace {

// A-law expansion: 13-bit magnitude (sign, 3-bit segment, 4-bit step) to 16 bits.
constexpr int16_t ExpandAlaw(uint8_t code) {
  int ix = (code ^ 0x55) & 0x7F;
  int segment = ix >> 4;
  int mantissa = ix & 0x0F;
  if (segment > 0) mantissa += 16;  // the implicit leading one
  mantissa = (mantissa << 4) + 8;   // middle of the step
  if (segment > 1) mantissa <<= segment - 1;
  return static_cast<int16_t>(code > 127 ? mantissa : -mantissa);
}

// mu-law expansion: the code is stored inverted; segment s spans steps of 2^(s+3).
constexpr int16_t ExpandUlaw(uint8_t code) {
  int inverted = ~code;
  int segment = (inverted >> 4) & 0x07;
  int mantissa = inverted & 0x0F;
  int step = 4 << (segment + 1);
  int magnitude = (0x80 << segment) + step * mantissa + step / 2 - 4 * 33;
  return static_cast<int16_t>(code < 0x80 ? -magnitude : magnitude);
}

template <int16_t (*Expand)(uint8_t)>
constexpr std::array<int16_t, 256> MakeTable() {
  std::array<int16_t, 256> table{};
  for (int code = 0; code < 256; ++code) table[code] = Expand(static_cast<uint8_t>(code));
  return table;
}

constexpr std::array<int16_t, 256> kAlawTable = MakeTable<ExpandAlaw>();
constexpr std::array<int16_t, 256> kUlawTable = MakeTable<ExpandUlaw>();

}  // namespace

uint8_t LinearToAlaw(int16_t sample) {
  // Negative samples are taken in one's complement, as the reference coder does.
  int magnitude = (sample < 0 ? ~sample : sample) >> 4;  // 12-bit magnitude
  if (magnitude > 15) {
    int segment = 1;
    while (magnitude > 16 + 15) {
      magnitude >>= 1;
      ++segment;
    }
    magnitude = magnitude - 16 + (segment << 4);
  }
  if (sample >= 0) magnitude |= 0x80;
  return static_cast<uint8_t>(magnitude ^ 0x55);
}

uint8_t LinearToUlaw(int16_t sample) {
  int magnitude = ((sample < 0 ? ~sample : sample) >> 2) + 33;  // 14-bit magnitude plus bias
  if (magnitude > 0x1FFF) magnitude = 0x1FFF;
  int segment = 1;
  for (int probe = magnitude >> 6; probe != 0; probe >>= 1) ++segment;
  int high = 8 - segment;
  int low = 0x0F - ((magnitude >> segment) & 0x0F);
  int code = (high << 4) | low;
  if (sample >= 0) code |= 0x80;
  return static_cast<uint8_t>(code);
}

int16_t AlawToLinear(uint8_t code) { return kAlawTable[code]; }
int16_t UlawToLinear(uint8_t code) { return kUlawTable[code]; }

void DecodeAlaw(const uint8_t* codes, size_t count, int16_t* pcm) {
  for (size_t n = 0; n < count; ++n) pcm[n] = kAlawTable[codes[n]];
}

void DecodeUlaw(const uint8_t* codes, size_t count, int16_t* pcm) {
  for (size_t n = 0; n < count; ++n) pcm[n] = kUlawTable[codes[n]];
}

void EncodeAlaw(const int16_t* pcm, size_t count, uint8_t* codes) {
  for (size_t n = 0; n < count; ++n) codes[n] = LinearToAlaw(pcm[n]);
}

void EncodeUlaw(const int16_t* pcm, size_t count, uint8_t* codes) {
  for (size_t n = 0; n < count; ++n) codes[n] = LinearToUlaw(pcm[n]);
}

}  // namespace g711
