#include "crc32c.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace avfile {

namespace {

constexpr uint32_t POLY = 0x82F63B78;  // reflected Castagnoli polynomial
constexpr uint32_t ONE = 0x80000000;   // the polynomial 1, reflected

// Blocks that the crc32 instruction path checksums as three streams at once; the
// streams are joined by "shifting" a checksum over a block of zeros with the tables below.
constexpr size_t LONG_BLOCK = 4096;
constexpr size_t SHORT_BLOCK = 256;

// The fused path: each step folds 64 bytes in four 128-bit lanes by carry-less
// multiplication and takes 3 x 24 bytes through three crc32 streams, so that both
// execution units work at once. A run of steps covers at most FUSED_MAX_STEPS.
constexpr size_t VECTOR_STEP = 64;
constexpr size_t STREAM_STEP = 24;
constexpr size_t FUSED_STEP = VECTOR_STEP + 3 * STREAM_STEP;  // 136
constexpr size_t FUSED_MAX_STEPS = 2048;
constexpr size_t FUSED_MIN = 2 * FUSED_STEP;  // below it the single stream is as quick

// Product of two reflected polynomials modulo the polynomial.
uint32_t MultiplyModulo(uint32_t a, uint32_t b) {
  uint32_t product = 0;
  for (uint32_t bit = ONE; bit; bit >>= 1) {
    if (a & bit) product ^= b;
    b = b & 1 ? (b >> 1) ^ POLY : b >> 1;
  }
  return product;
}

// x^n modulo the polynomial, reflected.
uint32_t PowerOfX(uint64_t n) {
  uint32_t result = ONE, square = ONE >> 1;  // square runs through x^1, x^2, x^4, ...
  for (; n; n >>= 1, square = MultiplyModulo(square, square))
    if (n & 1) result = MultiplyModulo(result, square);
  return result;
}

// The operator that appends length zero bytes to a raw checksum, as four byte tables.
void FillShift(uint32_t shift[4][256], size_t length) {
  const uint32_t factor = PowerOfX(8 * static_cast<uint64_t>(length));
  for (uint32_t n = 0; n < 256; ++n)
    for (int k = 0; k < 4; ++k) shift[k][n] = MultiplyModulo(n << (8 * k), factor);
}

// Folding a 128-bit lane forward by `bits`: the factors of its first and its second 64
// bits (the carry-less product of a 64-bit half and a 32-bit factor lands 33 bits higher).
struct FoldFactors {
  uint64_t first = 0;
  uint64_t second = 0;
  void Set(int bits) {
    first = PowerOfX(static_cast<uint64_t>(bits) + 31);
    second = PowerOfX(static_cast<uint64_t>(bits) - 33);
  }
};

struct Tables {
  uint32_t bytes[8][256];      // slice-by-8
  uint32_t longShift[4][256];  // appends LONG_BLOCK zeros
  uint32_t shortShift[4][256];
  FoldFactors byStep;          // one step of four lanes (512 bits)
  FoldFactors byLanes[3];      // by 3, 2 and 1 lanes: every lane onto the last
  // x^(8 x 24 x n - 33) for n stream steps: a carry-less product with it shifts a
  // checksum over n x 24 bytes (index 0 unused). Up to three streams of a run, so that
  // the lanes and the first two streams move on to the run's end independently.
  uint32_t streamShift[3 * FUSED_MAX_STEPS + 1];
  bool hardware = false;  // the crc32 instruction
  bool carryless = false;  // and carry-less multiplication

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
    byStep.Set(4 * 128);
    for (int i = 0; i < 3; ++i) byLanes[i].Set((3 - i) * 128);
    streamShift[0] = 0;
    streamShift[1] = PowerOfX(8 * STREAM_STEP - 33);
    const uint32_t step = PowerOfX(8 * STREAM_STEP);
    for (size_t n = 2; n <= 3 * FUSED_MAX_STEPS; ++n) streamShift[n] = MultiplyModulo(streamShift[n - 1], step);
#if defined(__x86_64__)
    hardware = __builtin_cpu_supports("sse4.2");
    carryless = hardware && __builtin_cpu_supports("pclmul");
#endif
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

#define LUMO_CARRYLESS __attribute__((target("pclmul,sse4.2")))

LUMO_CARRYLESS __m128i Factors(const FoldFactors& f) {
  return _mm_set_epi64x(static_cast<int64_t>(f.second), static_cast<int64_t>(f.first));
}

LUMO_CARRYLESS __m128i Fold(__m128i lane, __m128i factors) {
  return _mm_xor_si128(_mm_clmulepi64_si128(lane, factors, 0x00), _mm_clmulepi64_si128(lane, factors, 0x11));
}

// A raw checksum moved on over `steps` stream steps of zeros: what it contributes to
// the checksum of itself followed by that many bytes.
LUMO_CARRYLESS uint32_t MoveOn(const Tables& t, uint32_t crc, size_t steps) {
  const __m128i product = _mm_clmulepi64_si128(_mm_cvtsi32_si128(static_cast<int>(crc)),
                                               _mm_cvtsi32_si128(static_cast<int>(t.streamShift[steps])), 0x00);
  return static_cast<uint32_t>(_mm_crc32_u64(0, static_cast<uint64_t>(_mm_cvtsi128_si64(product))));
}

LUMO_CARRYLESS __m128i LoadLane(const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }

// steps x 136 bytes: the first steps x 64 through four folded lanes (the running
// checksum enters as the message's first 32 bits), the rest as three crc32 streams of
// steps x 24 bytes each; then the lanes are reduced, and lanes and streams are each
// moved on to the run's end at once rather than one after another.
// Written out lane by lane and word by word so that everything stays in registers.
LUMO_CARRYLESS uint32_t Fused(const Tables& t, uint32_t crc, const uint8_t* p, size_t steps) {
  const size_t apart = steps * STREAM_STEP;
  const uint8_t* stream = p + steps * VECTOR_STEP;
  __m128i a0 = _mm_xor_si128(LoadLane(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i a1 = LoadLane(p + 16), a2 = LoadLane(p + 32), a3 = LoadLane(p + 48);
  uint64_t s0 = 0, s1 = 0, s2 = 0;
  const __m128i byStep = Factors(t.byStep);
  for (size_t step = 0;;) {
    for (size_t word = 0; word < STREAM_STEP; word += 8) {
      s0 = _mm_crc32_u64(s0, Load64(stream + word));
      s1 = _mm_crc32_u64(s1, Load64(stream + apart + word));
      s2 = _mm_crc32_u64(s2, Load64(stream + 2 * apart + word));
    }
    stream += STREAM_STEP;
    if (++step == steps) break;
    p += VECTOR_STEP;
    a0 = _mm_xor_si128(Fold(a0, byStep), LoadLane(p));
    a1 = _mm_xor_si128(Fold(a1, byStep), LoadLane(p + 16));
    a2 = _mm_xor_si128(Fold(a2, byStep), LoadLane(p + 32));
    a3 = _mm_xor_si128(Fold(a3, byStep), LoadLane(p + 48));
  }
  a3 = _mm_xor_si128(a3, Fold(a0, Factors(t.byLanes[0])));
  a3 = _mm_xor_si128(a3, Fold(a1, Factors(t.byLanes[1])));
  a3 = _mm_xor_si128(a3, Fold(a2, Factors(t.byLanes[2])));
  uint64_t reduced = _mm_crc32_u64(0, static_cast<uint64_t>(_mm_cvtsi128_si64(a3)));
  reduced = _mm_crc32_u64(reduced, static_cast<uint64_t>(_mm_extract_epi64(a3, 1)));
  return MoveOn(t, static_cast<uint32_t>(reduced), 3 * steps) ^ MoveOn(t, static_cast<uint32_t>(s0), 2 * steps) ^
         MoveOn(t, static_cast<uint32_t>(s1), steps) ^ static_cast<uint32_t>(s2);
}

LUMO_CARRYLESS uint32_t FusedThenHardware(const Tables& t, uint32_t crc, const uint8_t* p, size_t length) {
  while (length >= FUSED_MIN) {
    const size_t steps = std::min(length / FUSED_STEP, FUSED_MAX_STEPS);
    crc = Fused(t, crc, p, steps);
    p += steps * FUSED_STEP;
    length -= steps * FUSED_STEP;
  }
  return Hardware(t, crc, p, length);
}
#endif

}  // namespace

uint32_t Crc32c(uint32_t crc, const void* data, size_t length) {
  const Tables& tables = TheTables();
  const auto* p = static_cast<const uint8_t*>(data);
#if defined(__x86_64__)
  if (tables.carryless && length >= FUSED_MIN) return ~FusedThenHardware(tables, ~crc, p, length);
  if (tables.hardware) return ~Hardware(tables, ~crc, p, length);
#endif
  return ~Software(tables, ~crc, p, length);
}

}  // namespace avfile
