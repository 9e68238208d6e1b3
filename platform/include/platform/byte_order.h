#pragma once

// The byte orders of Lumo's formats and protocols: container files, ASF, AVI, EXIF and
// the unit protocol are little-endian, JT/T 808 and 1078 and JPEG markers big-endian.
// Values are put together from single bytes with shifts, so the result never depends on
// the byte order of the machine. The reader and writer (byte_reader.h, byte_writer.h)
// check bounds around these; they take no bounds themselves.

#include <cstdint>

namespace lumo {

enum class ByteOrder { Little, Big };

// The value of the width bytes (0 to 8) at p.
template <ByteOrder Order>
constexpr uint64_t LoadBytes(const uint8_t* p, int width) {
  uint64_t value = 0;
  for (int i = 0; i < width; ++i) {
    const int shift = Order == ByteOrder::Little ? 8 * i : 8 * (width - 1 - i);
    value |= static_cast<uint64_t>(p[i]) << shift;
  }
  return value;
}

// The low width bytes (0 to 8) of value, stored at p.
template <ByteOrder Order>
constexpr void StoreBytes(uint8_t* p, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) {
    const int shift = Order == ByteOrder::Little ? 8 * i : 8 * (width - 1 - i);
    p[i] = static_cast<uint8_t>(value >> shift);
  }
}

}  // namespace lumo
