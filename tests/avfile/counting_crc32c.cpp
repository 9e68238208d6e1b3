// Stands in for the library's checksum in the work-counting tests: the same CRC-32C,
// by table, counting every byte it is asked to checksum.

#include "counting_crc32c.h"

namespace avfile {

namespace {
uint64_t checksummed = 0;

struct Table {
  uint32_t entries[256];
  Table() {
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = c & 1 ? (c >> 1) ^ 0x82F63B78 : c >> 1;
      entries[n] = c;
    }
  }
};
}  // namespace

uint32_t Crc32c(uint32_t crc, const void* data, size_t length) {
  static const Table table;
  checksummed += length;
  const auto* p = static_cast<const uint8_t*>(data);
  crc = ~crc;
  while (length--) crc = table.entries[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// Reads no bytes, so counts nothing: each checksum moved on over its zero bits one by one.
uint32_t Crc32cMovedSum(const Crc32cMove* moves, size_t count) {
  uint32_t sum = 0;
  for (size_t i = 0; i < count; ++i) {
    uint32_t raw = moves[i].raw;
    for (uint64_t bit = 0; bit < 8ull * moves[i].bytes; ++bit) raw = raw & 1 ? (raw >> 1) ^ 0x82F63B78 : raw >> 1;
    sum ^= raw;
  }
  return sum;
}

Crc32cPrefixes Crc32cOfHeader(const uint8_t* data) {
  const uint32_t first = Crc32c(0, data, 24), first28 = Crc32c(first, data + 24, 4);
  return {first, first28, Crc32c(first28, data + 28, 4)};
}

uint64_t ChecksummedBytes() { return checksummed; }

}  // namespace avfile
