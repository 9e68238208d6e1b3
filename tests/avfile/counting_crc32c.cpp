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

Crc32cPair Crc32cOf24And28(const uint8_t* data) {
  const uint32_t first = Crc32c(0, data, 24);
  return {first, Crc32c(first, data + 24, 4)};
}

uint64_t ChecksummedBytes() { return checksummed; }

}  // namespace avfile
