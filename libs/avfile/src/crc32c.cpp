#include "crc32c.h"

#include <cstring>
#include <initializer_list>

#if defined(__x86_64__)
#include <nmmintrin.h>
#endif

namespace avfile {

namespace {

constexpr uint32_t POLY = 0x82F63B78;  // reflected Castagnoli polynomial

// Blocks that the hardware path checksums as three streams at once; the streams are
// joined by "shifting" a checksum over a block of zeros with the tables below.
constexpr size_t LONG_BLOCK = 4096;
constexpr size_t SHORT_BLOCK = 256;

uint32_t MatrixTimes(const uint32_t* matrix, uint32_t vector) {
  uint32_t sum = 0;
  for (; vector; vector >>= 1, ++matrix)
    if (vector & 1) sum ^= *matrix;
  return sum;
}

void MatrixSquare(uint32_t* square, const uint32_t* matrix) {
  for (int n = 0; n < 32; ++n) square[n] = MatrixTimes(matrix, matrix[n]);
}

// The operator that appends length zero bytes (length a power of two) to a raw checksum.
void ZerosOperator(uint32_t* even, size_t length) {
  uint32_t odd[32];
  odd[0] = POLY;  // one zero bit
  for (uint32_t n = 1, row = 1; n < 32; ++n, row <<= 1) odd[n] = row;
  MatrixSquare(even, odd);  // two bits
  MatrixSquare(odd, even);  // four bits
  do {
    MatrixSquare(even, odd);
    length >>= 1;
    if (length == 0) return;
    MatrixSquare(odd, even);
    length >>= 1;
  } while (length);
  std::memcpy(even, odd, sizeof odd);
}

struct Tables {
  uint32_t bytes[8][256];      // slice-by-8
  uint32_t longShift[4][256];  // appends LONG_BLOCK zeros
  uint32_t shortShift[4][256];
  bool hardware = false;

  Tables() {
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = c & 1 ? (c >> 1) ^ POLY : c >> 1;
      bytes[0][n] = c;
    }
    for (uint32_t n = 0; n < 256; ++n)
      for (int k = 1; k < 8; ++k) bytes[k][n] = bytes[0][bytes[k - 1][n] & 0xFF] ^ (bytes[k - 1][n] >> 8);
    FillShift(longShift, LONG_BLOCK);
    FillShift(shortShift, SHORT_BLOCK);
#if defined(__x86_64__)
    hardware = __builtin_cpu_supports("sse4.2");
#endif
  }

  static void FillShift(uint32_t shift[4][256], size_t length) {
    uint32_t op[32];
    ZerosOperator(op, length);
    for (uint32_t n = 0; n < 256; ++n)
      for (int k = 0; k < 4; ++k) shift[k][n] = MatrixTimes(op, n << (8 * k));
  }
};

const Tables& TheTables() {
  static const Tables tables;  // built once, read-only afterwards: safe from any thread
  return tables;
}

uint32_t Shift(const uint32_t shift[4][256], uint32_t crc) {
  return shift[0][crc & 0xFF] ^ shift[1][(crc >> 8) & 0xFF] ^ shift[2][(crc >> 16) & 0xFF] ^ shift[3][crc >> 24];
}

uint64_t Load64(const uint8_t* p) {
  uint64_t value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

uint32_t Software(const Tables& t, uint32_t crc, const uint8_t* p, size_t length) {
  while (length >= 8) {
    const uint64_t word = crc ^ Load64(p);
    crc = t.bytes[7][word & 0xFF] ^ t.bytes[6][(word >> 8) & 0xFF] ^ t.bytes[5][(word >> 16) & 0xFF] ^
          t.bytes[4][(word >> 24) & 0xFF] ^ t.bytes[3][(word >> 32) & 0xFF] ^ t.bytes[2][(word >> 40) & 0xFF] ^
          t.bytes[1][(word >> 48) & 0xFF] ^ t.bytes[0][word >> 56];
    p += 8;
    length -= 8;
  }
  while (length--) crc = t.bytes[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return crc;
}

#if defined(__x86_64__)
__attribute__((target("sse4.2"))) uint32_t Hardware(const Tables& t, uint32_t crc, const uint8_t* p,
                                                    size_t length) {
  uint64_t crc0 = crc;
  for (const size_t block : {LONG_BLOCK, SHORT_BLOCK}) {
    const auto& shift = block == LONG_BLOCK ? t.longShift : t.shortShift;
    while (length >= 3 * block) {
      uint64_t crc1 = 0, crc2 = 0;
      for (const uint8_t* end = p + block; p < end; p += 8) {
        crc0 = _mm_crc32_u64(crc0, Load64(p));
        crc1 = _mm_crc32_u64(crc1, Load64(p + block));
        crc2 = _mm_crc32_u64(crc2, Load64(p + 2 * block));
      }
      crc0 = Shift(shift, static_cast<uint32_t>(crc0)) ^ crc1;
      crc0 = Shift(shift, static_cast<uint32_t>(crc0)) ^ crc2;
      p += 2 * block;
      length -= 3 * block;
    }
  }
  for (; length >= 8; p += 8, length -= 8) crc0 = _mm_crc32_u64(crc0, Load64(p));
  uint32_t crc32 = static_cast<uint32_t>(crc0);
  while (length--) crc32 = _mm_crc32_u8(crc32, *p++);
  return crc32;
}
#endif

}  // namespace

uint32_t Crc32c(uint32_t crc, const void* data, size_t length) {
  const Tables& tables = TheTables();
  const auto* p = static_cast<const uint8_t*>(data);
#if defined(__x86_64__)
  if (tables.hardware) return ~Hardware(tables, ~crc, p, length);
#endif
  return ~Software(tables, ~crc, p, length);
}

}  // namespace avfile
