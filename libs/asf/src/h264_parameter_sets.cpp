/*
 * Recognises H.264 stream headers in start-code form and searches a frame for a sequence parameter
 * set, both by comparing bytes in place without parsing the units.
 */
#include "h264_parameter_sets.h"

namespace {

// The first character lands in the low byte: 'H','2','6','4' gives 0x34363248, as a little-endian
// read of those bytes does.
constexpr uint32_t FourCC(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

constexpr uint8_t kNalTypeSps = 7;

}  // namespace

bool IsAnnexBH264Header(uint32_t fourcc, const uint8_t* codecData, size_t size) {
  const bool h264 = fourcc == FourCC('H', '2', '6', '4') || fourcc == FourCC('h', '2', '6', '4') ||
                    fourcc == FourCC('X', '2', '6', '4') || fourcc == FourCC('x', '2', '6', '4') ||
                    fourcc == FourCC('A', 'V', 'C', '1') || fourcc == FourCC('a', 'v', 'c', '1');
  if (!h264 || size < 4) return false;
  return (codecData[0] == 0 && codecData[1] == 0 && codecData[2] == 1) ||
         (codecData[0] == 0 && codecData[1] == 0 && codecData[2] == 0 && codecData[3] == 1);
}

bool HasSequenceParameterSet(const uint8_t* data, size_t size) {
  // Written as i + 3 < size so that sizes below 4 cannot wrap; a four-byte start code matches from
  // its second zero.
  for (size_t i = 0; i + 3 < size; ++i)
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && (data[i + 3] & 0x1F) == kNalTypeSps) return true;
  return false;
}
