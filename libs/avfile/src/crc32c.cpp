#include "crc32c.h"

#include <algorithm>
#include <initializer_list>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/byte_order.h"

namespace avfile {

namespace {

constexpr uint32_t POLY = 0x82F63B78;  // reflected Castagnoli polynomial
constexpr uint32_t ONE = 0x80000000;   // the polynomial 1, reflected
constexpr size_t WORD = 8;             // what one crc32 instruction takes

// Blocks that the crc32 way checksums as three streams at once; the streams are
// joined by "shifting" a checksum over a block of zeros with the byte tables below.
constexpr size_t LONG_BLOCK = 4096;
constexpr size_t SHORT_BLOCK = 256;

// The carry-less ways: each step folds `lanes` bytes in four vector lanes by carry-less
// multiplication and takes three crc32 streams of `stream` bytes each, so that both
// execution units work at once; the shares are set so that neither waits for the
// other. Four 128-bit folds (eight multiplications) take as long as three 24-byte
// streams (nine crc32) where the processor starts a multiplication every cycle. Where
// it starts one every second cycle (the project's build machine, measured), a 256-bit
// multiplication still does twice the work of a 128-bit one: four 256-bit folds take
// 16 cycles, about as long as three 40-byte streams (15 crc32; 32 to 56 bytes were
// measured, 40 was quickest). 248 bytes a step instead of 136. A 512-bit multiplication
// starts as often as a 256-bit one there (measured), so four 512-bit folds beside the
// same three streams take 376 bytes a step in about the same time.
struct FusedShape {
  size_t lanes;
  size_t stream;
  constexpr size_t Step() const { return lanes + 3 * stream; }
};
constexpr FusedShape NARROW{64, 24};
constexpr FusedShape WIDE{128, 40};
constexpr FusedShape WIDEST{256, 40};
// A run of steps ends in joining its lanes and streams; runs of at most this many
// steps keep the table of joins small.
constexpr size_t FUSED_MAX_STEPS = 256;
// The most words of one stream of a run: its steps' and the last run's last bytes.
constexpr size_t StreamBytesOfRun(FusedShape shape) { return FUSED_MAX_STEPS * shape.stream + shape.Step(); }
constexpr size_t MAX_STREAM_WORDS =
    std::max({StreamBytesOfRun(NARROW), StreamBytesOfRun(WIDE), StreamBytesOfRun(WIDEST)}) / WORD;
// Below these lengths the steps' fixed cost outweighs their speed (measured).
constexpr size_t NARROW_MIN = 2 * NARROW.Step();
constexpr size_t WIDE_MIN = 2 * WIDE.Step();
constexpr size_t WIDEST_MIN = 2 * WIDEST.Step();
// From this length on, records too short for the steps still run as three streams.
constexpr size_t SPLIT_MIN = 9 * WORD;
// A checksum moves on by a table entry for the bytes below a block and one for the
// blocks, each a multiplication.
constexpr size_t SHIFT_BLOCK = 4096;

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

// x^-n modulo the polynomial (it has a constant term, so x has an inverse): 1 divided
// by x n times, undoing MultiplyModulo's step.
uint32_t PowerOfInverseX(int n) {
  uint32_t result = ONE;
  while (n--) result = result & ONE ? ((result ^ POLY) << 1) | 1 : result << 1;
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
  FoldFactors narrowStep;      // one step of four 128-bit lanes (512 bits)
  FoldFactors narrowLanes[3];  // by 3, 2 and 1 x 128 bits: every lane onto the last
  FoldFactors wideStep;        // one step of four 256-bit lanes (1024 bits)
  FoldFactors wideLanes[3];    // by 3, 2 and 1 x 256 bits
  FoldFactors widestStep;      // one step of four 512-bit lanes (2048 bits)
  FoldFactors widestLanes[3];  // by 3, 2 and 1 x 512 bits
  // x^(64 n - 33) for n words: a carry-less product with it moves a checksum on over n
  // words (index 0 unused). Up to the three streams of a run, so that the lanes and
  // the first two streams move on to the run's end independently.
  uint32_t wordShift[3 * MAX_STREAM_WORDS + 1];
  // x^(8 n - 33) for n bytes, and for n blocks of SHIFT_BLOCK bytes: a carry-less
  // product with one, then with the other, moves a raw checksum on over any length
  // below CRC32C_MOVE_LIMIT (Crc32cMovedSum).
  uint32_t byteShift[SHIFT_BLOCK];
  uint32_t blockShift[CRC32C_MOVE_LIMIT / SHIFT_BLOCK];
  uint32_t x33 = PowerOfX(33);  // what the carry-less way's products carry besides
  int best = 0;                                // the quickest Crc32cWay here
  bool runs[5] = {true, false, false, false, false};  // by Crc32cWay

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
    narrowStep.Set(4 * 128);
    wideStep.Set(4 * 256);
    widestStep.Set(4 * 512);
    for (int i = 0; i < 3; ++i) {
      narrowLanes[i].Set((3 - i) * 128);
      wideLanes[i].Set((3 - i) * 256);
      widestLanes[i].Set((3 - i) * 512);
    }
    wordShift[0] = 0;
    wordShift[1] = PowerOfX(8 * WORD - 33);
    const uint32_t word = PowerOfX(8 * WORD);
    for (size_t n = 2; n < sizeof wordShift / sizeof wordShift[0]; ++n)
      wordShift[n] = MultiplyModulo(wordShift[n - 1], word);
    byteShift[0] = blockShift[0] = PowerOfInverseX(33);
    const uint32_t byte = PowerOfX(8), block = PowerOfX(8 * SHIFT_BLOCK);
    for (size_t n = 1; n < SHIFT_BLOCK; ++n) byteShift[n] = MultiplyModulo(byteShift[n - 1], byte);
    for (size_t n = 1; n < CRC32C_MOVE_LIMIT / SHIFT_BLOCK; ++n) blockShift[n] = MultiplyModulo(blockShift[n - 1], block);
#if defined(__x86_64__)
    __builtin_cpu_init();
    const bool crc32 = __builtin_cpu_supports("sse4.2");
    const bool carryless = crc32 && __builtin_cpu_supports("pclmul");
    const bool wide = carryless && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("vpclmulqdq");
    runs[static_cast<int>(Crc32cWay::CRC32)] = crc32;
    runs[static_cast<int>(Crc32cWay::CARRYLESS)] = carryless;
    runs[static_cast<int>(Crc32cWay::CARRYLESS_WIDE)] = wide;
    runs[static_cast<int>(Crc32cWay::CARRYLESS_WIDEST)] = wide && __builtin_cpu_supports("avx512f");
    while (best < 4 && runs[best + 1]) ++best;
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

// CRC-32C takes its words little-endian, whatever the machine's byte order.
uint64_t Load64(const uint8_t* p) { return lumo::Load64<lumo::ByteOrder::Little>(p); }
[[maybe_unused]] uint32_t Load32(const uint8_t* p) { return lumo::Load32<lumo::ByteOrder::Little>(p); }
[[maybe_unused]] uint16_t Load16(const uint8_t* p) { return lumo::Load16<lumo::ByteOrder::Little>(p); }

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

using Way = uint32_t (*)(const Tables&, uint32_t, const uint8_t*, size_t);

#if defined(__x86_64__)
#define LUMO_CRC32 __attribute__((target("sse4.2")))
#define LUMO_CARRYLESS __attribute__((target("pclmul,sse4.2")))
#define LUMO_WIDE __attribute__((target("avx2,vpclmulqdq,pclmul,sse4.2")))
#define LUMO_WIDEST __attribute__((target("avx512f,avx2,vpclmulqdq,pclmul,sse4.2")))
#define LUMO_INLINE inline __attribute__((always_inline))

// One stream of words, then the last bytes.
LUMO_CRC32 LUMO_INLINE uint32_t Single(uint32_t crc, const uint8_t* p, size_t length) {
  uint64_t crc64 = crc;
  for (; length >= WORD; p += WORD, length -= WORD) crc64 = _mm_crc32_u64(crc64, Load64(p));
  crc = static_cast<uint32_t>(crc64);
  if (length & 4) {
    crc = _mm_crc32_u32(crc, Load32(p));
    p += 4;
  }
  if (length & 2) {
    crc = _mm_crc32_u16(crc, Load16(p));
    p += 2;
  }
  if (length & 1) crc = _mm_crc32_u8(crc, *p);
  return crc;
}

LUMO_CRC32 uint32_t Hardware(const Tables& t, uint32_t crc, const uint8_t* p, size_t length) {
  uint64_t crc0 = crc;
  for (const size_t block : {LONG_BLOCK, SHORT_BLOCK}) {
    const auto& shift = block == LONG_BLOCK ? t.longShift : t.shortShift;
    while (length >= 3 * block) {
      uint64_t crc1 = 0, crc2 = 0;
      for (const uint8_t* end = p + block; p < end; p += WORD) {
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
  return Single(static_cast<uint32_t>(crc0), p, length);
}

LUMO_CARRYLESS __m128i Factors(const FoldFactors& f) {
  return _mm_set_epi64x(static_cast<int64_t>(f.second), static_cast<int64_t>(f.first));
}

LUMO_CARRYLESS LUMO_INLINE __m128i Fold(__m128i lane, __m128i factors) {
  return _mm_xor_si128(_mm_clmulepi64_si128(lane, factors, 0x00), _mm_clmulepi64_si128(lane, factors, 0x11));
}

LUMO_CARRYLESS LUMO_INLINE __m128i LoadLane(const uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// The checksum of a folded 128-bit lane.
LUMO_CARRYLESS LUMO_INLINE uint32_t Reduce(__m128i lane) {
  const uint64_t low = _mm_crc32_u64(0, static_cast<uint64_t>(_mm_cvtsi128_si64(lane)));
  return static_cast<uint32_t>(_mm_crc32_u64(low, static_cast<uint64_t>(_mm_extract_epi64(lane, 1))));
}

// The product of a raw checksum and x^(n - 33), as a carry-less product reduced by the
// crc32 instruction: the checksum times x^n.
LUMO_CARRYLESS LUMO_INLINE uint32_t TimesPower(uint32_t raw, uint32_t factor) {
  const __m128i product = _mm_clmulepi64_si128(_mm_cvtsi32_si128(static_cast<int>(raw)),
                                               _mm_cvtsi32_si128(static_cast<int>(factor)), 0x00);
  return static_cast<uint32_t>(_mm_crc32_u64(0, static_cast<uint64_t>(_mm_cvtsi128_si64(product))));
}

// A raw checksum moved on over `words` words of zeros: what it contributes to the
// checksum of itself followed by that many bytes.
LUMO_CARRYLESS LUMO_INLINE uint32_t MoveOn(const Tables& t, uint32_t crc, size_t words) {
  return TimesPower(crc, t.wordShift[words]);
}

// The checksum of lanes and three streams of `words` words each behind them, every
// part moved on to the end at once rather than one after another.
LUMO_CARRYLESS LUMO_INLINE uint32_t Join(const Tables& t, uint32_t lanes, uint64_t s0, uint64_t s1, uint64_t s2,
                                         size_t words) {
  return MoveOn(t, lanes, 3 * words) ^ MoveOn(t, static_cast<uint32_t>(s0), 2 * words) ^
         MoveOn(t, static_cast<uint32_t>(s1), words) ^ static_cast<uint32_t>(s2);
}

// One step of the three streams, `apart` bytes from each other. Unrolled, so that the
// crc32 instructions follow each other without the loop's own (measured: 5 to 15 %).
template <size_t BYTES>
LUMO_CRC32 LUMO_INLINE void StreamStep(uint64_t& s0, uint64_t& s1, uint64_t& s2, const uint8_t* at, size_t apart) {
#pragma GCC unroll 8
  for (size_t word = 0; word < BYTES; word += WORD) {
    s0 = _mm_crc32_u64(s0, Load64(at + word));
    s1 = _mm_crc32_u64(s1, Load64(at + apart + word));
    s2 = _mm_crc32_u64(s2, Load64(at + 2 * apart + word));
  }
}

// The last words of the three streams, past the steps.
LUMO_CRC32 LUMO_INLINE void StreamWords(uint64_t& s0, uint64_t& s1, uint64_t& s2, const uint8_t* at, size_t apart,
                                        size_t words) {
  for (const uint8_t* end = at + words * WORD; at < end; at += WORD) {
    s0 = _mm_crc32_u64(s0, Load64(at));
    s1 = _mm_crc32_u64(s1, Load64(at + apart));
    s2 = _mm_crc32_u64(s2, Load64(at + 2 * apart));
  }
}

// steps x 64 bytes through four folded 128-bit lanes (the running checksum enters as
// the message's first 32 bits), then three crc32 streams of `words` words each (at
// least steps x 3, so that a record's last bytes but fewer than 24 join the streams
// rather than take a path of their own); then the lanes are reduced and joined with
// the streams. Written out lane by lane so that everything stays in registers.
LUMO_CARRYLESS uint32_t FusedNarrow(const Tables& t, uint32_t crc, const uint8_t* p, size_t steps, size_t words) {
  const size_t apart = words * WORD;
  const uint8_t* stream = p + steps * NARROW.lanes;
  __m128i a0 = _mm_xor_si128(LoadLane(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i a1 = LoadLane(p + 16), a2 = LoadLane(p + 32), a3 = LoadLane(p + 48);
  uint64_t s0 = 0, s1 = 0, s2 = 0;
  const __m128i byStep = Factors(t.narrowStep);
  for (size_t step = 0;;) {
    StreamStep<NARROW.stream>(s0, s1, s2, stream, apart);
    stream += NARROW.stream;
    if (++step == steps) break;
    p += NARROW.lanes;
    a0 = _mm_xor_si128(Fold(a0, byStep), LoadLane(p));
    a1 = _mm_xor_si128(Fold(a1, byStep), LoadLane(p + 16));
    a2 = _mm_xor_si128(Fold(a2, byStep), LoadLane(p + 32));
    a3 = _mm_xor_si128(Fold(a3, byStep), LoadLane(p + 48));
  }
  StreamWords(s0, s1, s2, stream, apart, words - steps * NARROW.stream / WORD);
  a3 = _mm_xor_si128(a3, Fold(a0, Factors(t.narrowLanes[0])));
  a3 = _mm_xor_si128(a3, Fold(a1, Factors(t.narrowLanes[1])));
  a3 = _mm_xor_si128(a3, Fold(a2, Factors(t.narrowLanes[2])));
  return Join(t, Reduce(a3), s0, s1, s2, words);
}

LUMO_WIDE LUMO_INLINE __m256i WideFactors(const FoldFactors& f) {
  return _mm256_set_epi64x(static_cast<int64_t>(f.second), static_cast<int64_t>(f.first),
                           static_cast<int64_t>(f.second), static_cast<int64_t>(f.first));
}

// Both 128-bit halves of a 256-bit lane folded forward at once.
LUMO_WIDE LUMO_INLINE __m256i FoldWide(__m256i lane, __m256i factors) {
  return _mm256_xor_si256(_mm256_clmulepi64_epi128(lane, factors, 0x00),
                          _mm256_clmulepi64_epi128(lane, factors, 0x11));
}

LUMO_WIDE LUMO_INLINE __m256i LoadWide(const uint8_t* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

// FusedNarrow with 256-bit lanes: steps x 128 bytes folded, then the three streams.
LUMO_WIDE uint32_t FusedWide(const Tables& t, uint32_t crc, const uint8_t* p, size_t steps, size_t words) {
  const size_t apart = words * WORD;
  const uint8_t* stream = p + steps * WIDE.lanes;
  const __m128i entering = _mm_cvtsi32_si128(static_cast<int>(crc));
  __m256i a0 = _mm256_xor_si256(LoadWide(p), _mm256_set_m128i(_mm_setzero_si128(), entering));
  __m256i a1 = LoadWide(p + 32), a2 = LoadWide(p + 64), a3 = LoadWide(p + 96);
  uint64_t s0 = 0, s1 = 0, s2 = 0;
  const __m256i byStep = WideFactors(t.wideStep);
  for (size_t step = 0;;) {
    StreamStep<WIDE.stream>(s0, s1, s2, stream, apart);
    stream += WIDE.stream;
    if (++step == steps) break;
    p += WIDE.lanes;
    a0 = _mm256_xor_si256(FoldWide(a0, byStep), LoadWide(p));
    a1 = _mm256_xor_si256(FoldWide(a1, byStep), LoadWide(p + 32));
    a2 = _mm256_xor_si256(FoldWide(a2, byStep), LoadWide(p + 64));
    a3 = _mm256_xor_si256(FoldWide(a3, byStep), LoadWide(p + 96));
  }
  StreamWords(s0, s1, s2, stream, apart, words - steps * WIDE.stream / WORD);
  a3 = _mm256_xor_si256(a3, FoldWide(a0, WideFactors(t.wideLanes[0])));
  a3 = _mm256_xor_si256(a3, FoldWide(a1, WideFactors(t.wideLanes[1])));
  a3 = _mm256_xor_si256(a3, FoldWide(a2, WideFactors(t.wideLanes[2])));
  // The first half onto the second, the last 16 bytes of the lanes.
  const __m128i last = _mm_xor_si128(_mm256_extracti128_si256(a3, 1),
                                     Fold(_mm256_castsi256_si128(a3), Factors(t.narrowLanes[2])));
  return Join(t, Reduce(last), s0, s1, s2, words);
}

LUMO_WIDEST LUMO_INLINE __m512i WidestFactors(const FoldFactors& f) {
  const auto first = static_cast<int64_t>(f.first), second = static_cast<int64_t>(f.second);
  return _mm512_set_epi64(second, first, second, first, second, first, second, first);
}

// The four 128-bit quarters of a 512-bit lane folded forward at once, onto `onto`.
LUMO_WIDEST LUMO_INLINE __m512i FoldWidest(__m512i lane, __m512i factors, __m512i onto) {
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(lane, factors, 0x00),
                                   _mm512_clmulepi64_epi128(lane, factors, 0x11), onto, 0x96);  // a ^ b ^ c
}

// FusedNarrow with 512-bit lanes: steps x 256 bytes folded, then the three streams.
LUMO_WIDEST uint32_t FusedWidest(const Tables& t, uint32_t crc, const uint8_t* p, size_t steps, size_t words) {
  const size_t apart = words * WORD;
  const uint8_t* stream = p + steps * WIDEST.lanes;
  __m512i a0 = _mm512_xor_si512(_mm512_loadu_si512(p), _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(crc))));
  __m512i a1 = _mm512_loadu_si512(p + 64), a2 = _mm512_loadu_si512(p + 128), a3 = _mm512_loadu_si512(p + 192);
  uint64_t s0 = 0, s1 = 0, s2 = 0;
  const __m512i byStep = WidestFactors(t.widestStep);
  for (size_t step = 0;;) {
    StreamStep<WIDEST.stream>(s0, s1, s2, stream, apart);
    stream += WIDEST.stream;
    if (++step == steps) break;
    p += WIDEST.lanes;
    a0 = FoldWidest(a0, byStep, _mm512_loadu_si512(p));
    a1 = FoldWidest(a1, byStep, _mm512_loadu_si512(p + 64));
    a2 = FoldWidest(a2, byStep, _mm512_loadu_si512(p + 128));
    a3 = FoldWidest(a3, byStep, _mm512_loadu_si512(p + 192));
  }
  StreamWords(s0, s1, s2, stream, apart, words - steps * WIDEST.stream / WORD);
  a3 = FoldWidest(a0, WidestFactors(t.widestLanes[0]), a3);
  a3 = FoldWidest(a1, WidestFactors(t.widestLanes[1]), a3);
  a3 = FoldWidest(a2, WidestFactors(t.widestLanes[2]), a3);
  // The first three quarters onto the last, the last 16 bytes of the lanes (through
  // memory: once a run, and GCC's quarter-extracting intrinsics warn).
  alignas(64) uint8_t quarters[64];
  _mm512_store_si512(quarters, a3);
  __m128i last = LoadLane(quarters + 48);
  for (int quarter = 0; quarter < 3; ++quarter)
    last = _mm_xor_si128(last, Fold(LoadLane(quarters + 16 * quarter), Factors(t.narrowLanes[quarter])));
  return Join(t, Reduce(last), s0, s1, s2, words);
}

// What is too short for the steps: three streams of whole words where it is long
// enough, then one.
LUMO_CARRYLESS uint32_t Short(const Tables& t, uint32_t crc, const uint8_t* p, size_t length) {
  if (length >= SPLIT_MIN) {
    const size_t words = length / (3 * WORD);
    const size_t apart = words * WORD;
    uint64_t s0 = crc, s1 = 0, s2 = 0;
    StreamWords(s0, s1, s2, p, apart, words);
    crc = MoveOn(t, static_cast<uint32_t>(s0), 2 * words) ^ MoveOn(t, static_cast<uint32_t>(s1), words) ^
          static_cast<uint32_t>(s2);
    p += 3 * apart;
    length -= 3 * apart;
  }
  return Single(crc, p, length);
}

// Runs of fused steps while the length lasts (the last run's streams take all but the
// last 23 bytes at most), the rest by REST: what is too short for these steps.
template <uint32_t (*FUSED)(const Tables&, uint32_t, const uint8_t*, size_t, size_t), FusedShape SHAPE, size_t MIN,
          Way REST>
LUMO_CARRYLESS uint32_t Carryless(const Tables& t, uint32_t crc, const uint8_t* p, size_t length) {
  while (length >= MIN) {
    const size_t steps = std::min(length / SHAPE.Step(), FUSED_MAX_STEPS);
    const size_t words = steps == FUSED_MAX_STEPS ? steps * SHAPE.stream / WORD
                                                  : (length - steps * SHAPE.lanes) / (3 * WORD);
    crc = FUSED(t, crc, p, steps, words);
    const size_t taken = steps * SHAPE.lanes + 3 * WORD * words;
    p += taken;
    length -= taken;
  }
  return REST(t, crc, p, length);
}
#endif

// By Crc32cWay.
constexpr Way WAYS[] = {
    Software,
#if defined(__x86_64__)
    Hardware,
    Carryless<FusedNarrow, NARROW, NARROW_MIN, Short>,
    Carryless<FusedWide, WIDE, WIDE_MIN, Short>,
    // Records too short for 512-bit steps may still be long enough for 256-bit ones.
    Carryless<FusedWidest, WIDEST, WIDEST_MIN, Carryless<FusedWide, WIDE, WIDE_MIN, Short>>,
#endif
};

uint32_t SoftwareMovedSum(const Tables& t, const Crc32cMove* moves, size_t count) {
  uint32_t sum = 0;
  for (const Crc32cMove* move = moves; move < moves + count; ++move) {
    const uint32_t byBytes = MultiplyModulo(MultiplyModulo(move->raw, t.byteShift[move->bytes % SHIFT_BLOCK]), t.x33);
    sum ^= MultiplyModulo(MultiplyModulo(byBytes, t.blockShift[move->bytes / SHIFT_BLOCK]), t.x33);
  }
  return sum;
}

#if defined(__x86_64__)
// The moves are independent of each other, so their multiplications overlap.
LUMO_CARRYLESS uint32_t HardwareMovedSum(const Tables& t, const Crc32cMove* moves, size_t count) {
  uint32_t sum = 0;
  for (const Crc32cMove* move = moves; move < moves + count; ++move)
    sum ^= TimesPower(TimesPower(move->raw, t.byteShift[move->bytes % SHIFT_BLOCK]),
                      t.blockShift[move->bytes / SHIFT_BLOCK]);
  return sum;
}

LUMO_CRC32 Crc32cPrefixes HardwareOfHeader(const uint8_t* p) {
  uint64_t crc = 0xFFFFFFFF;
  for (int word = 0; word < 3; ++word) crc = _mm_crc32_u64(crc, Load64(p + WORD * word));
  const uint32_t next = Load32(p + 3 * WORD);
  return {~static_cast<uint32_t>(crc), ~_mm_crc32_u32(static_cast<uint32_t>(crc), next),
          ~static_cast<uint32_t>(_mm_crc32_u64(crc, Load64(p + 3 * WORD)))};
}
#endif

}  // namespace

bool Crc32cWayRuns(Crc32cWay way) { return TheTables().runs[static_cast<int>(way)]; }

uint32_t Crc32cBy(Crc32cWay way, uint32_t crc, const void* data, size_t length) {
  return ~WAYS[static_cast<int>(way)](TheTables(), ~crc, static_cast<const uint8_t*>(data), length);
}

uint32_t Crc32c(uint32_t crc, const void* data, size_t length) {
  const Tables& t = TheTables();
  return ~WAYS[t.best](t, ~crc, static_cast<const uint8_t*>(data), length);
}

uint32_t Crc32cMovedSumBy(Crc32cWay way, const Crc32cMove* moves, size_t count) {
#if defined(__x86_64__)
  if (way >= Crc32cWay::CARRYLESS) return HardwareMovedSum(TheTables(), moves, count);
#endif
  (void)way;
  return SoftwareMovedSum(TheTables(), moves, count);
}

uint32_t Crc32cMovedSum(const Crc32cMove* moves, size_t count) {
  return Crc32cMovedSumBy(static_cast<Crc32cWay>(TheTables().best), moves, count);
}

Crc32cPrefixes Crc32cOfHeader(const uint8_t* data) {
  const Tables& t = TheTables();
#if defined(__x86_64__)
  if (t.best) return HardwareOfHeader(data);
#endif
  const uint32_t first = ~Software(t, ~0u, data, 24);
  return {first, ~Software(t, ~first, data + 24, 4), ~Software(t, ~first, data + 24, 8)};
}

}  // namespace avfile
