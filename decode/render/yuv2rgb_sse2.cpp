// SSE2 paths: the 32-bit kind, bit-exact with the table definition, the 16-bit SIMD
// formula, and the rows of the scaled path. Built with -msse2; only intrinsics and this
// file's own helpers here.
//
// How the 32-bit path stays exact: each channel is floor((y x 76309 + C) / 65536) for
// a chroma term C (the table sum with -16 x 76309 folded in). With y x 76309 =
// y x 65536 + y x 10773, y x 10773 = hi x 65536 + lo and C = H x 65536 + L (0 <= L < 65536):
// the channel is y + hi + H + (lo + L >= 65536). All of it fits 16-bit lanes, and the
// clamp table equals unsigned saturation over every value reachable.

#include <emmintrin.h>

#include "render/yuv2rgb_paths.h"

namespace {

// The helpers are always inlined: called, they would pass their vectors through memory.

constexpr int kLumaOffset = -16 * 76309;

[[gnu::always_inline]] inline __m128i WordPair(int low, int high) {
  return _mm_set1_epi32(static_cast<int>((static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16) |
                                         static_cast<uint16_t>(low)));
}

// From 32-bit lanes C = H x 65536 + L to word lanes [H, H] and [L ^ 0x7FFF, L ^ 0x7FFF]:
// each chroma term serves two neighbouring pixels.
[[gnu::always_inline]] inline void SplitTerm(__m128i term, __m128i& high, __m128i& threshold) {
  const __m128i lowWord = _mm_set1_epi32(0xFFFF);
  high = _mm_or_si128(_mm_andnot_si128(lowWord, term), _mm_srli_epi32(term, 16));
  const __m128i flipped = _mm_xor_si128(term, _mm_set1_epi32(0x7FFF));
  threshold = _mm_or_si128(_mm_and_si128(flipped, lowWord), _mm_slli_epi32(flipped, 16));
}

// Chroma terms of four chroma samples, as (u - 128, v - 128) word pairs.
struct ChromaTerms {
  __m128i redHigh, redThreshold, greenHigh, greenThreshold, blueHigh, blueThreshold;
};

[[gnu::always_inline]] inline ChromaTerms MakeChromaTerms(__m128i pairs) {
  const __m128i offset = _mm_set1_epi32(kLumaOffset);
  const __m128i vShifted16 = _mm_andnot_si128(_mm_set1_epi32(0xFFFF), pairs);  // v' x 65536
  // v' x 104597 = v' x 131072 - v' x 26475
  const __m128i red = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(pairs, WordPair(0, -26475)),
                                                  _mm_slli_epi32(vShifted16, 1)), offset);
  // u' x 132201 = u' x 131072 + u' x 1129
  const __m128i blue = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(pairs, WordPair(1129, 0)),
                                                   _mm_slli_epi32(pairs, 17)), offset);
  // -u' x 25675 - v' x 53279 = -u' x 25675 + v' x 12257 - v' x 65536
  const __m128i green = _mm_add_epi32(_mm_sub_epi32(_mm_madd_epi16(pairs, WordPair(-25675, 12257)), vShifted16),
                                      offset);
  ChromaTerms terms;
  SplitTerm(red, terms.redHigh, terms.redThreshold);
  SplitTerm(green, terms.greenHigh, terms.greenThreshold);
  SplitTerm(blue, terms.blueHigh, terms.blueThreshold);
  return terms;
}

// One channel of eight pixels: lumaSum = y + hi, lowFlipped = lo ^ 0x8000.
[[gnu::always_inline]] inline __m128i Channel(__m128i lumaSum, __m128i lowFlipped, __m128i high, __m128i threshold) {
  return _mm_sub_epi16(_mm_add_epi16(lumaSum, high), _mm_cmpgt_epi16(lowFlipped, threshold));
}

struct Luma {
  __m128i sum, lowFlipped;
};

[[gnu::always_inline]] inline Luma MakeLuma(__m128i luma16) {
  const __m128i factor = _mm_set1_epi16(10773);
  return Luma{_mm_add_epi16(luma16, _mm_mulhi_epu16(luma16, factor)),
              _mm_xor_si128(_mm_mullo_epi16(luma16, factor), _mm_set1_epi16(static_cast<short>(0x8000)))};
}

// Sixteen pixels of one row, with the terms of their eight chroma samples.
[[gnu::always_inline]] inline void ConvertSpan(const uint8_t* yRow, const ChromaTerms& left, const ChromaTerms& right, uint8_t* out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(yRow));
  const Luma a = MakeLuma(_mm_unpacklo_epi8(luma, zero)), b = MakeLuma(_mm_unpackhi_epi8(luma, zero));
  const __m128i blue = _mm_packus_epi16(Channel(a.sum, a.lowFlipped, left.blueHigh, left.blueThreshold),
                                        Channel(b.sum, b.lowFlipped, right.blueHigh, right.blueThreshold));
  const __m128i green = _mm_packus_epi16(Channel(a.sum, a.lowFlipped, left.greenHigh, left.greenThreshold),
                                         Channel(b.sum, b.lowFlipped, right.greenHigh, right.greenThreshold));
  const __m128i red = _mm_packus_epi16(Channel(a.sum, a.lowFlipped, left.redHigh, left.redThreshold),
                                       Channel(b.sum, b.lowFlipped, right.redHigh, right.redThreshold));
  const __m128i blueGreenLow = _mm_unpacklo_epi8(blue, green), blueGreenHigh = _mm_unpackhi_epi8(blue, green);
  const __m128i redLow = _mm_unpacklo_epi8(red, zero), redHigh = _mm_unpackhi_epi8(red, zero);
  __m128i* target = reinterpret_cast<__m128i*>(out);
  _mm_storeu_si128(target, _mm_unpacklo_epi16(blueGreenLow, redLow));
  _mm_storeu_si128(target + 1, _mm_unpackhi_epi16(blueGreenLow, redLow));
  _mm_storeu_si128(target + 2, _mm_unpacklo_epi16(blueGreenHigh, redHigh));
  _mm_storeu_si128(target + 3, _mm_unpackhi_epi16(blueGreenHigh, redHigh));
}

[[gnu::always_inline]] inline __m128i LoadChroma16(const uint8_t* samples) {
  return _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples)),
                                         _mm_setzero_si128()),
                       _mm_set1_epi16(128));
}

// The 16-bit formula: each channel y + (chroma product >> 7), saturated.
[[gnu::always_inline]] inline __m128i Clamp255(__m128i value) {
  return _mm_min_epi16(_mm_max_epi16(value, _mm_setzero_si128()), _mm_set1_epi16(255));
}

[[gnu::always_inline]] inline __m128i Pack16(__m128i red, __m128i green, __m128i blue, bool rgb565) {
  red = Clamp255(red);
  green = Clamp255(green);
  blue = Clamp255(blue);
  const __m128i r = rgb565 ? _mm_slli_epi16(_mm_and_si128(red, _mm_set1_epi16(0xF8)), 8)
                           : _mm_slli_epi16(_mm_and_si128(red, _mm_set1_epi16(0xF8)), 7);
  const __m128i g = rgb565 ? _mm_slli_epi16(_mm_and_si128(green, _mm_set1_epi16(0xFC)), 3)
                           : _mm_slli_epi16(_mm_and_si128(green, _mm_set1_epi16(0xF8)), 2);
  return _mm_or_si128(_mm_or_si128(r, g), _mm_srli_epi16(blue, 3));
}

}  // namespace

void Convert32Sse2(const YUV2RGB& tables, const YuvPlanes& planes, uint8_t* out, ptrdiff_t pitch) {
  const int width = planes.width, height = planes.height;
  // A picture without chroma (one pixel wide or high) is all tail.
  const bool hasChroma = planes.HasChroma();
  const int bodyWidth = hasChroma ? width / 16 * 16 : 0, bodyRows = hasChroma ? height / 2 * 2 : 0;
  for (int row = 0; row < bodyRows; row += 2) {
    const uint8_t* uRow = planes.u + static_cast<ptrdiff_t>(row / 2) * planes.chromaStride;
    const uint8_t* vRow = planes.v + static_cast<ptrdiff_t>(row / 2) * planes.chromaStride;
    const uint8_t* yRow = planes.y + static_cast<ptrdiff_t>(row) * planes.lumaStride;
    uint8_t* outRow = out + static_cast<ptrdiff_t>(row) * pitch;
    for (int column = 0; column < bodyWidth; column += 16) {
      const __m128i u = LoadChroma16(uRow + column / 2), v = LoadChroma16(vRow + column / 2);
      const ChromaTerms left = MakeChromaTerms(_mm_unpacklo_epi16(u, v));
      const ChromaTerms right = MakeChromaTerms(_mm_unpackhi_epi16(u, v));
      ConvertSpan(yRow + column, left, right, outRow + column * 4);
      ConvertSpan(yRow + planes.lumaStride + column, left, right, outRow + pitch + column * 4);
    }
  }
  // Columns short of a whole step and an odd last row take the table definition.
  if (bodyWidth < width) Convert32Table(tables, planes, out, pitch, 0, bodyRows, bodyWidth, width);
  if (bodyRows < height) Convert32Table(tables, planes, out, pitch, bodyRows, height, 0, width);
}

void Convert16Sse2(const YuvPlanes& planes, uint8_t* out, ptrdiff_t pitch, bool rgb565) {
  const __m128i redFactor = _mm_set1_epi16(179), blueFactor = _mm_set1_epi16(227);
  const __m128i greenU = _mm_set1_epi16(-44), greenV = _mm_set1_epi16(-91);
  const __m128i zero = _mm_setzero_si128();
  for (int row = 0; row < planes.height; ++row) {
    const uint8_t* yRow = planes.y + static_cast<ptrdiff_t>(row) * planes.lumaStride;
    const uint8_t* uRow = planes.u + static_cast<ptrdiff_t>(row / 2) * planes.chromaStride;
    const uint8_t* vRow = planes.v + static_cast<ptrdiff_t>(row / 2) * planes.chromaStride;
    __m128i* target = reinterpret_cast<__m128i*>(out + static_cast<ptrdiff_t>(row) * pitch);
    for (int column = 0; column < planes.width; column += 16, target += 2) {
      const __m128i u = LoadChroma16(uRow + column / 2), v = LoadChroma16(vRow + column / 2);
      const __m128i redTerm = _mm_srai_epi16(_mm_mullo_epi16(v, redFactor), 7);
      const __m128i greenTerm = _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(u, greenU), _mm_mullo_epi16(v, greenV)), 7);
      const __m128i blueTerm = _mm_srai_epi16(_mm_mullo_epi16(u, blueFactor), 7);
      const __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(yRow + column));
      const __m128i lumaLow = _mm_unpacklo_epi8(luma, zero), lumaHigh = _mm_unpackhi_epi8(luma, zero);
      // Each chroma term serves two neighbouring pixels.
      const __m128i redLow = _mm_unpacklo_epi16(redTerm, redTerm), redHigh = _mm_unpackhi_epi16(redTerm, redTerm);
      const __m128i greenLow = _mm_unpacklo_epi16(greenTerm, greenTerm);
      const __m128i greenHigh = _mm_unpackhi_epi16(greenTerm, greenTerm);
      const __m128i blueLow = _mm_unpacklo_epi16(blueTerm, blueTerm);
      const __m128i blueHigh = _mm_unpackhi_epi16(blueTerm, blueTerm);
      _mm_storeu_si128(target, Pack16(_mm_add_epi16(lumaLow, redLow), _mm_add_epi16(lumaLow, greenLow),
                                      _mm_add_epi16(lumaLow, blueLow), rgb565));
      _mm_storeu_si128(target + 1, Pack16(_mm_add_epi16(lumaHigh, redHigh), _mm_add_epi16(lumaHigh, greenHigh),
                                          _mm_add_epi16(lumaHigh, blueHigh), rgb565));
    }
  }
}

namespace {

// Sixteen bytes of one row blended with sixteen of the next into sixteen floats.
[[gnu::always_inline]] inline void Blend16(__m128i first, __m128i second, __m128 weight, float* out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i firstWords[2] = {_mm_unpacklo_epi8(first, zero), _mm_unpackhi_epi8(first, zero)};
  const __m128i secondWords[2] = {_mm_unpacklo_epi8(second, zero), _mm_unpackhi_epi8(second, zero)};
  for (int part = 0; part < 4; ++part) {
    const __m128i a = firstWords[part / 2], b = secondWords[part / 2];
    const __m128 from = _mm_cvtepi32_ps(part % 2 ? _mm_unpackhi_epi16(a, zero) : _mm_unpacklo_epi16(a, zero));
    const __m128 to = _mm_cvtepi32_ps(part % 2 ? _mm_unpackhi_epi16(b, zero) : _mm_unpacklo_epi16(b, zero));
    _mm_storeu_ps(out + 4 * part, _mm_add_ps(from, _mm_mul_ps(_mm_sub_ps(to, from), weight)));
  }
}

[[gnu::always_inline]] inline __m128i Load8(const uint8_t* samples) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples));
}

}  // namespace

void BlendRowsSse2(const uint8_t* a, const uint8_t* b, float weight, float* out, int count) {
  const __m128 w = _mm_set1_ps(weight);
  int i = 0;
  for (; i + 16 <= count; i += 16)
    Blend16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)), w, out + i);
  BlendRowsTable(a + i, b + i, weight, out + i, count - i);
}

void PixelsFromSamplesSse2(const ColourTerms& terms, const float* y, const float* u, const float* v, uint8_t* out,
                           int count) {
  const __m128 lumaOffset = _mm_set1_ps(terms.lumaOffset), lumaScale = _mm_set1_ps(terms.lumaScale);
  const __m128 vToR = _mm_set1_ps(terms.vToR), uToG = _mm_set1_ps(terms.uToG), vToG = _mm_set1_ps(terms.vToG);
  const __m128 uToB = _mm_set1_ps(terms.uToB), neutral = _mm_set1_ps(128.0f);
  const __m128i zero = _mm_setzero_si128();
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    __m128i red[2], green[2], blue[2];
    for (int half = 0; half < 2; ++half) {
      const int at = i + 4 * half;
      const __m128 luma = _mm_mul_ps(_mm_add_ps(_mm_loadu_ps(y + at), lumaOffset), lumaScale);
      const __m128 cb = _mm_sub_ps(_mm_loadu_ps(u + at), neutral), cr = _mm_sub_ps(_mm_loadu_ps(v + at), neutral);
      // Truncation equals rounding down wherever the result is not limited to 0 anyway.
      red[half] = _mm_cvttps_epi32(_mm_add_ps(luma, _mm_mul_ps(cr, vToR)));
      green[half] = _mm_cvttps_epi32(_mm_sub_ps(_mm_sub_ps(luma, _mm_mul_ps(cb, uToG)), _mm_mul_ps(cr, vToG)));
      blue[half] = _mm_cvttps_epi32(_mm_add_ps(luma, _mm_mul_ps(cb, uToB)));
    }
    // Saturating packs limit each channel to 0..255.
    const __m128i blueRed = _mm_packus_epi16(_mm_packs_epi32(blue[0], blue[1]), _mm_packs_epi32(red[0], red[1]));
    const __m128i greenZero = _mm_packus_epi16(_mm_packs_epi32(green[0], green[1]), zero);
    const __m128i blueGreen = _mm_unpacklo_epi8(blueRed, greenZero), redZero = _mm_unpackhi_epi8(blueRed, zero);
    __m128i* target = reinterpret_cast<__m128i*>(out + 4 * static_cast<ptrdiff_t>(i));
    _mm_storeu_si128(target, _mm_unpacklo_epi16(blueGreen, redZero));
    _mm_storeu_si128(target + 1, _mm_unpackhi_epi16(blueGreen, redZero));
  }
  PixelsFromSamplesTable(terms, y + i, u + i, v + i, out + 4 * static_cast<ptrdiff_t>(i), count - i);
}

void BlendRowPairsSse2(const uint8_t* uA, const uint8_t* uB, const uint8_t* vA, const uint8_t* vB, float weight,
                       float* out, int count) {
  const __m128 w = _mm_set1_ps(weight);
  int i = 0;
  // Bytes u0 v0 u1 v1 ... of eight pairs from each of the two rows.
  for (; i + 8 <= count; i += 8)
    Blend16(_mm_unpacklo_epi8(Load8(uA + i), Load8(vA + i)), _mm_unpacklo_epi8(Load8(uB + i), Load8(vB + i)), w,
            out + 2 * i);
  BlendRowPairsTable(uA + i, uB + i, vA + i, vB + i, weight, out + 2 * i, count - i);
}

void SampleAcrossSse2(const float* line, const int* first, const float* weight, float* out, int count) {
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    // Each output's two neighbouring samples in one load.
    const auto pair = [&](int k) {
      return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(line + first[i + k])));
    };
    const __m128 low = _mm_movelh_ps(pair(0), pair(1)), high = _mm_movelh_ps(pair(2), pair(3));
    const __m128 from = _mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 to = _mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1));
    _mm_storeu_ps(out + i, _mm_add_ps(from, _mm_mul_ps(_mm_sub_ps(to, from), _mm_loadu_ps(weight + i))));
  }
  SampleAcrossTable(line, first + i, weight + i, out + i, count - i);
}

void SamplePairsAcrossSse2(const float* pairs, const int* first, const float* weight, float* u, float* v, int count) {
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    // Each output's two neighbouring pairs in one load: u, v, next u, next v.
    __m128 r0 = _mm_loadu_ps(pairs + 2 * first[i]), r1 = _mm_loadu_ps(pairs + 2 * first[i + 1]);
    __m128 r2 = _mm_loadu_ps(pairs + 2 * first[i + 2]), r3 = _mm_loadu_ps(pairs + 2 * first[i + 3]);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);  // r0 the first U of each, r1 the first V, r2, r3 the next ones
    const __m128 w = _mm_loadu_ps(weight + i);
    _mm_storeu_ps(u + i, _mm_add_ps(r0, _mm_mul_ps(_mm_sub_ps(r2, r0), w)));
    _mm_storeu_ps(v + i, _mm_add_ps(r1, _mm_mul_ps(_mm_sub_ps(r3, r1), w)));
  }
  SamplePairsAcrossTable(pairs, first + i, weight + i, u + i, v + i, count - i);
}
