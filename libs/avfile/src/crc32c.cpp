#include "crc32c.h"

#include <cstring>
#include <initializer_list>

#if defined(__x86_64__)
#include <immintrin.h>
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

// x^n modulo the polynomial, bit-reflected: the factors that move a 64-bit half of the
// message n - 31 (or n + 33) bits further on in carry-less multiplication.
uint64_t ReflectedPower(int n) {
  uint64_t r = 1;
  for (int i = 0; i < n; ++i) {
    r <<= 1;
    if (r >> 32) r ^= 0x11EDC6F41ull;
  }
  uint32_t reflected = 0;
  for (int i = 0; i < 32; ++i)
    if (r >> i & 1) reflected |= 1u << (31 - i);
  return reflected;
}

// Folding 128-bit lanes forward by `bits`: the factor of the lane's first and of its second 64 bits.
struct FoldFactors {
  uint64_t first = 0;
  uint64_t second = 0;
  void Set(int bits) {
    first = ReflectedPower(bits + 31);
    second = ReflectedPower(bits - 33);
  }
};

constexpr size_t WIDE_BLOCK = 256;  // the carry-less path: four 512-bit registers

struct Tables {
  uint32_t bytes[8][256];      // slice-by-8
  uint32_t longShift[4][256];  // appends LONG_BLOCK zeros
  uint32_t shortShift[4][256];
  FoldFactors wide;            // by WIDE_BLOCK
  FoldFactors lane;            // by one 128-bit lane
  FoldFactors toLast[16];      // lane i of a block onto its last lane (none for the last)
  bool hardware = false;
  bool carryless = false;      // 512-bit carry-less multiplication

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
    wide.Set(WIDE_BLOCK * 8);
    lane.Set(128);
    for (int i = 0; i < 15; ++i) toLast[i].Set((15 - i) * 128);
#if defined(__x86_64__)
    hardware = __builtin_cpu_supports("sse4.2");
    carryless = hardware && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                __builtin_cpu_supports("vpclmulqdq");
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

#if defined(__x86_64__)
// Long stretches: sixteen 128-bit lanes are folded forward by carry-less multiplication
// (a fold keeps the message's remainder), then onto one lane, which the crc32
// instruction reduces; the rest goes through Hardware. length >= WIDE_BLOCK.
__attribute__((target("avx512f,avx512bw,vpclmulqdq,pclmul,sse4.2"))) uint32_t Carryless(const Tables& t, uint32_t crc,
                                                                                      const uint8_t* p,
                                                                                      size_t length) {
  const __m512i wide = _mm512_set_epi64(static_cast<int64_t>(t.wide.second), static_cast<int64_t>(t.wide.first),
                                        static_cast<int64_t>(t.wide.second), static_cast<int64_t>(t.wide.first),
                                        static_cast<int64_t>(t.wide.second), static_cast<int64_t>(t.wide.first),
                                        static_cast<int64_t>(t.wide.second), static_cast<int64_t>(t.wide.first));
  __m512i acc[4];
  for (int j = 0; j < 4; ++j) acc[j] = _mm512_loadu_si512(p + 64 * j);
  // The running checksum enters as the message's first 32 bits.
  acc[0] = _mm512_xor_si512(acc[0], _mm512_castsi128_si512(_mm_cvtsi32_si128(static_cast<int>(crc))));
  p += WIDE_BLOCK;
  length -= WIDE_BLOCK;
  for (; length >= WIDE_BLOCK; p += WIDE_BLOCK, length -= WIDE_BLOCK)
    for (int j = 0; j < 4; ++j) {
      const __m512i folded = _mm512_xor_si512(_mm512_clmulepi64_epi128(acc[j], wide, 0x00),
                                              _mm512_clmulepi64_epi128(acc[j], wide, 0x11));
      acc[j] = _mm512_xor_si512(folded, _mm512_loadu_si512(p + 64 * j));
    }
  // Every lane onto the last one.
  __m512i sum = _mm512_setzero_si512();
  for (int j = 0; j < 4; ++j) {
    const FoldFactors* f = &t.toLast[4 * j];
    const __m512i factors = _mm512_set_epi64(
        static_cast<int64_t>(f[3].second), static_cast<int64_t>(f[3].first), static_cast<int64_t>(f[2].second),
        static_cast<int64_t>(f[2].first), static_cast<int64_t>(f[1].second), static_cast<int64_t>(f[1].first),
        static_cast<int64_t>(f[0].second), static_cast<int64_t>(f[0].first));
    sum = _mm512_xor_si512(sum, _mm512_xor_si512(_mm512_clmulepi64_epi128(acc[j], factors, 0x00),
                                                 _mm512_clmulepi64_epi128(acc[j], factors, 0x11)));
  }
  __m128i sums[4], ends[4];
  _mm512_storeu_si512(sums, sum);
  _mm512_storeu_si512(ends, acc[3]);
  __m128i last = _mm_xor_si128(_mm_xor_si128(ends[3], sums[0]), _mm_xor_si128(_mm_xor_si128(sums[1], sums[2]), sums[3]));
  const __m128i laneFactors = _mm_set_epi64x(static_cast<int64_t>(t.lane.second), static_cast<int64_t>(t.lane.first));
  for (; length >= 16; p += 16, length -= 16)
    last = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(last, laneFactors, 0x00), _mm_clmulepi64_si128(last, laneFactors, 0x11)),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  uint64_t reduced = _mm_crc32_u64(0, static_cast<uint64_t>(_mm_cvtsi128_si64(last)));
  reduced = _mm_crc32_u64(reduced, static_cast<uint64_t>(_mm_extract_epi64(last, 1)));
  return Hardware(t, static_cast<uint32_t>(reduced), p, length);
}
#endif

}  // namespace

uint32_t Crc32c(uint32_t crc, const void* data, size_t length) {
  const Tables& tables = TheTables();
  const auto* p = static_cast<const uint8_t*>(data);
#if defined(__x86_64__)
  if (tables.carryless && length >= WIDE_BLOCK) return ~Carryless(tables, ~crc, p, length);
  if (tables.hardware) return ~Hardware(tables, ~crc, p, length);
#endif
  return ~Software(tables, ~crc, p, length);
}

}  // namespace avfile
