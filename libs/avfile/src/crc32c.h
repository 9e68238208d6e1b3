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

// A raw checksum (initial value 0, no final xor) and a number of zero bytes to move it
// on over, below CRC32C_MOVE_LIMIT: the raw checksum of a message moved on over n bytes
// is its share in the raw checksum of the message followed by n more bytes.
constexpr size_t CRC32C_MOVE_LIMIT = 1 << 20;
struct Crc32cMove {
  uint32_t raw;
  uint32_t bytes;
};
// The xor of every move's checksum moved on: what joins the checksums of parts of a
// message at once (the raw checksum of a followed by b is that of {raw a, |b|} xor raw b).
uint32_t Crc32cMovedSum(const Crc32cMove* moves, size_t count);

// Crc32c of a record header's first 24 bytes, of its first 28 and of all 32: its two
// checksums share their first 24 bytes (format.h), which this reads once.
struct Crc32cPrefixes {
  uint32_t first24;
  uint32_t first28;
  uint32_t all32;
};
Crc32cPrefixes Crc32cOfHeader(const uint8_t* data);

// The ways of computing it, each for processors with more instructions: tables; the
// crc32 instruction; and crc32 beside carry-less multiplication of 128-bit, 256-bit or
// 512-bit lanes. Every one gives the same checksum; the tests compare them.
enum class Crc32cWay { TABLES, CRC32, CARRYLESS, CARRYLESS_WIDE, CARRYLESS_WIDEST };
bool Crc32cWayRuns(Crc32cWay way);
// Crc32c the given way; the way must run here.
uint32_t Crc32cBy(Crc32cWay way, uint32_t crc, const void* data, size_t length);
// Crc32cMovedSum the given way (the carry-less ways multiply with the processor's
// instruction, the others without); the way must run here.
uint32_t Crc32cMovedSumBy(Crc32cWay way, const Crc32cMove* moves, size_t count);

}  // namespace avfile
