#pragma once

// The byte orders of Lumo's formats and protocols: container files, ASF, AVI, EXIF and
// the unit protocol are little-endian, JT/T 808 and 1078 and JPEG markers big-endian.
// Values are put together from single bytes with shifts, so the result never depends on
// the byte order of the machine (the compiler turns the 2-, 4- and 8-byte forms into one
// load or store). The reader and writer (byte_reader.h, byte_writer.h) check bounds
// around these; these take no bounds themselves.

#include <cstdint>

namespace lumo {

enum class ByteOrder { Little, Big };

template <ByteOrder Order>
constexpr uint16_t Load16(const uint8_t* p) {
  return Order == ByteOrder::Little ? static_cast<uint16_t>(p[0] | p[1] << 8) : static_cast<uint16_t>(p[0] << 8 | p[1]);
}
template <ByteOrder Order>
constexpr uint32_t Load32(const uint8_t* p) {
  const uint32_t first = Load16<Order>(p), second = Load16<Order>(p + 2);
  return Order == ByteOrder::Little ? first | second << 16 : first << 16 | second;
}
template <ByteOrder Order>
constexpr uint64_t Load64(const uint8_t* p) {
  const uint64_t first = Load32<Order>(p), second = Load32<Order>(p + 4);
  return Order == ByteOrder::Little ? first | second << 32 : first << 32 | second;
}

template <ByteOrder Order>
constexpr void Store16(uint8_t* p, uint16_t value) {
  const auto low = static_cast<uint8_t>(value), high = static_cast<uint8_t>(value >> 8);
  p[0] = Order == ByteOrder::Little ? low : high;
  p[1] = Order == ByteOrder::Little ? high : low;
}
template <ByteOrder Order>
constexpr void Store32(uint8_t* p, uint32_t value) {
  const auto low = static_cast<uint16_t>(value), high = static_cast<uint16_t>(value >> 16);
  Store16<Order>(p, Order == ByteOrder::Little ? low : high);
  Store16<Order>(p + 2, Order == ByteOrder::Little ? high : low);
}
template <ByteOrder Order>
constexpr void Store64(uint8_t* p, uint64_t value) {
  const auto low = static_cast<uint32_t>(value), high = static_cast<uint32_t>(value >> 32);
  Store32<Order>(p, Order == ByteOrder::Little ? low : high);
  Store32<Order>(p + 4, Order == ByteOrder::Little ? high : low);
}

// The value of the width bytes (0 to 8) at p.
template <ByteOrder Order>
constexpr uint64_t LoadBytes(const uint8_t* p, int width) {
  switch (width) {
    case 1: return p[0];
    case 2: return Load16<Order>(p);
    case 4: return Load32<Order>(p);
    case 8: return Load64<Order>(p);
    default: break;
  }
  uint64_t value = 0;
  for (int i = 0; i < width; ++i) value |= static_cast<uint64_t>(p[i]) << (Order == ByteOrder::Little ? 8 * i : 8 * (width - 1 - i));
  return value;
}

// The low width bytes (0 to 8) of value, stored at p.
template <ByteOrder Order>
constexpr void StoreBytes(uint8_t* p, uint64_t value, int width) {
  switch (width) {
    case 1: p[0] = static_cast<uint8_t>(value); return;
    case 2: Store16<Order>(p, static_cast<uint16_t>(value)); return;
    case 4: Store32<Order>(p, static_cast<uint32_t>(value)); return;
    case 8: Store64<Order>(p, value); return;
    default: break;
  }
  for (int i = 0; i < width; ++i)
    p[i] = static_cast<uint8_t>(value >> (Order == ByteOrder::Little ? 8 * i : 8 * (width - 1 - i)));
}

}  // namespace lumo
