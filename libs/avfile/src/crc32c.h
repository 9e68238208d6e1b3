#pragma once

// CRC-32C (Castagnoli), the checksum of every record of the container format. Uses
// the processor's crc32 and carry-less multiplication instructions when it has them,
// else tables.

#include <cstddef>
#include <cstdint>

namespace avfile {

// Continues a checksum: Crc32c(Crc32c(0, a), b) == Crc32c(0, a followed by b).
// Takes the quickest of the ways below that the processor runs.
uint32_t Crc32c(uint32_t crc, const void* data, size_t length);

// Crc32c of the first 24 bytes, and of the first 28: a record header's two checksums
// share their first 24 bytes (format.h), which this reads once.
struct Crc32cPair {
  uint32_t first24;
  uint32_t first28;
};
Crc32cPair Crc32cOf24And28(const uint8_t* data);

// The ways of computing it, each for processors with more instructions: tables; the
// crc32 instruction; and crc32 beside carry-less multiplication of 128-bit, 256-bit or
// 512-bit lanes. Every one gives the same checksum; the tests compare them.
enum class Crc32cWay { TABLES, CRC32, CARRYLESS, CARRYLESS_WIDE, CARRYLESS_WIDEST };
bool Crc32cWayRuns(Crc32cWay way);
// Crc32c the given way; the way must run here.
uint32_t Crc32cBy(Crc32cWay way, uint32_t crc, const void* data, size_t length);

}  // namespace avfile
