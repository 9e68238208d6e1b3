// AVX2 path of the 32-bit kind, bit-exact with the table definition by the same
// arithmetic as the SSE2 path (yuv2rgb_sse2.cpp), 32 pixels a step. Built with -mavx2
// and called only when the processor has AVX2: only intrinsics and this file's own
// helpers here, so that no AVX2 code can leak into shared inline functions.
//
// Lanes: AVX2 unpacks work within 128-bit halves. Luma words [0..7 | 16..23] and
// [8..15 | 24..31] pair with chroma words [0..3 | 8..11] and [4..7 | 12..15], which is
// what the same unpacks give for chroma; packing brings the bytes back into order and
// the final pixels are stored half by half in order.

#include <immintrin.h>

#include "render/yuv2rgb_paths.h"

namespace {

// The helpers are always inlined: called, they would pass their vectors through memory.

constexpr int kLumaOffset = -16 * 76309;

[[gnu::always_inline]] inline __m256i WordPair(int low, int high) {
  return _mm256_set1_epi32(static_cast<int>((static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16) |
                                            static_cast<uint16_t>(low)));
}

// From 32-bit lanes C = H x 65536 + L to word lanes [H, H] and [L ^ 0x7FFF, L ^ 0x7FFF]:
// each chroma term serves two neighbouring pixels.
[[gnu::always_inline]] inline void SplitTerm(__m256i term, __m256i& high, __m256i& threshold) {
  const __m256i highTwice = _mm256_setr_epi8(2, 3, 2, 3, 6, 7, 6, 7, 10, 11, 10, 11, 14, 15, 14, 15,  //
                                             2, 3, 2, 3, 6, 7, 6, 7, 10, 11, 10, 11, 14, 15, 14, 15);
  const __m256i lowTwice = _mm256_setr_epi8(0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13,  //
                                            0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13);
  high = _mm256_shuffle_epi8(term, highTwice);
  threshold = _mm256_shuffle_epi8(_mm256_xor_si256(term, _mm256_set1_epi32(0x7FFF)), lowTwice);
}

struct ChromaTerms {
  __m256i redHigh, redThreshold, greenHigh, greenThreshold, blueHigh, blueThreshold;
};

[[gnu::always_inline]] inline ChromaTerms MakeChromaTerms(__m256i pairs) {
  const __m256i offset = _mm256_set1_epi32(kLumaOffset);
  const __m256i vShifted16 = _mm256_andnot_si256(_mm256_set1_epi32(0xFFFF), pairs);
  const __m256i red = _mm256_add_epi32(
      _mm256_add_epi32(_mm256_madd_epi16(pairs, WordPair(0, -26475)), _mm256_slli_epi32(vShifted16, 1)), offset);
  const __m256i blue = _mm256_add_epi32(
      _mm256_add_epi32(_mm256_madd_epi16(pairs, WordPair(1129, 0)), _mm256_slli_epi32(pairs, 17)), offset);
  const __m256i green = _mm256_add_epi32(
      _mm256_sub_epi32(_mm256_madd_epi16(pairs, WordPair(-25675, 12257)), vShifted16), offset);
  ChromaTerms terms;
  SplitTerm(red, terms.redHigh, terms.redThreshold);
  SplitTerm(green, terms.greenHigh, terms.greenThreshold);
  SplitTerm(blue, terms.blueHigh, terms.blueThreshold);
  return terms;
}

[[gnu::always_inline]] inline __m256i Channel(__m256i lumaSum, __m256i lowFlipped, __m256i high, __m256i threshold) {
  return _mm256_sub_epi16(_mm256_add_epi16(lumaSum, high), _mm256_cmpgt_epi16(lowFlipped, threshold));
}

struct Luma {
  __m256i sum, lowFlipped;
};

[[gnu::always_inline]] inline Luma MakeLuma(__m256i luma16) {
  const __m256i factor = _mm256_set1_epi16(10773);
  return Luma{_mm256_add_epi16(luma16, _mm256_mulhi_epu16(luma16, factor)),
              _mm256_xor_si256(_mm256_mullo_epi16(luma16, factor), _mm256_set1_epi16(static_cast<short>(0x8000)))};
}

// Thirty-two pixels of one row, with the terms of their sixteen chroma samples.
[[gnu::always_inline]] inline void ConvertSpan(const uint8_t* yRow, const ChromaTerms& left, const ChromaTerms& right, uint8_t* out) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i luma = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(yRow));
  const Luma a = MakeLuma(_mm256_unpacklo_epi8(luma, zero)), b = MakeLuma(_mm256_unpackhi_epi8(luma, zero));
  const __m256i blue = _mm256_packus_epi16(Channel(a.sum, a.lowFlipped, left.blueHigh, left.blueThreshold),
                                           Channel(b.sum, b.lowFlipped, right.blueHigh, right.blueThreshold));
  const __m256i green = _mm256_packus_epi16(Channel(a.sum, a.lowFlipped, left.greenHigh, left.greenThreshold),
                                            Channel(b.sum, b.lowFlipped, right.greenHigh, right.greenThreshold));
  const __m256i red = _mm256_packus_epi16(Channel(a.sum, a.lowFlipped, left.redHigh, left.redThreshold),
                                          Channel(b.sum, b.lowFlipped, right.redHigh, right.redThreshold));
  const __m256i blueGreenLow = _mm256_unpacklo_epi8(blue, green), blueGreenHigh = _mm256_unpackhi_epi8(blue, green);
  const __m256i redLow = _mm256_unpacklo_epi8(red, zero), redHigh = _mm256_unpackhi_epi8(red, zero);
  // Pixels [0..3 | 16..19], [4..7 | 20..23], [8..11 | 24..27], [12..15 | 28..31].
  const __m256i p0 = _mm256_unpacklo_epi16(blueGreenLow, redLow), p1 = _mm256_unpackhi_epi16(blueGreenLow, redLow);
  const __m256i p2 = _mm256_unpacklo_epi16(blueGreenHigh, redHigh);
  const __m256i p3 = _mm256_unpackhi_epi16(blueGreenHigh, redHigh);
  // 16-byte stores: picture buffers are commonly 16-byte aligned, and a 32-byte store
  // would then cross a cache line every other time.
  __m128i* target = reinterpret_cast<__m128i*>(out);
  _mm_storeu_si128(target, _mm256_castsi256_si128(p0));
  _mm_storeu_si128(target + 1, _mm256_castsi256_si128(p1));
  _mm_storeu_si128(target + 2, _mm256_castsi256_si128(p2));
  _mm_storeu_si128(target + 3, _mm256_castsi256_si128(p3));
  _mm_storeu_si128(target + 4, _mm256_extracti128_si256(p0, 1));
  _mm_storeu_si128(target + 5, _mm256_extracti128_si256(p1, 1));
  _mm_storeu_si128(target + 6, _mm256_extracti128_si256(p2, 1));
  _mm_storeu_si128(target + 7, _mm256_extracti128_si256(p3, 1));
}

[[gnu::always_inline]] inline __m256i LoadChroma16(const uint8_t* samples) {
  return _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(samples))),
                          _mm256_set1_epi16(128));
}

}  // namespace

void Convert32Avx2(const YUV2RGB& tables, const YuvPlanes& planes, uint8_t* out, ptrdiff_t pitch) {
  const int width = planes.width, height = planes.height;
  // A picture without chroma (one pixel wide or high) is all tail.
  const bool hasChroma = planes.HasChroma();
  const int bodyWidth = hasChroma ? width / 32 * 32 : 0, bodyRows = hasChroma ? height / 2 * 2 : 0;
  for (int row = 0; row < bodyRows; row += 2) {
    const uint8_t* uRow = planes.u + static_cast<ptrdiff_t>(row / 2) * planes.chromaStride;
    const uint8_t* vRow = planes.v + static_cast<ptrdiff_t>(row / 2) * planes.chromaStride;
    const uint8_t* yRow = planes.y + static_cast<ptrdiff_t>(row) * planes.lumaStride;
    uint8_t* outRow = out + static_cast<ptrdiff_t>(row) * pitch;
    for (int column = 0; column < bodyWidth; column += 32) {
      const __m256i u = LoadChroma16(uRow + column / 2), v = LoadChroma16(vRow + column / 2);
      const ChromaTerms left = MakeChromaTerms(_mm256_unpacklo_epi16(u, v));
      const ChromaTerms right = MakeChromaTerms(_mm256_unpackhi_epi16(u, v));
      ConvertSpan(yRow + column, left, right, outRow + column * 4);
      ConvertSpan(yRow + planes.lumaStride + column, left, right, outRow + pitch + column * 4);
    }
  }
  // Columns short of a whole step and an odd last row take the table definition.
  if (bodyWidth < width) Convert32Table(tables, planes, out, pitch, 0, bodyRows, bodyWidth, width);
  if (bodyRows < height) Convert32Table(tables, planes, out, pitch, bodyRows, height, 0, width);
}

void BlendRowsAvx2(const uint8_t* a, const uint8_t* b, float weight, float* out, int count) {
  const __m256 w = _mm256_set1_ps(weight);
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256 from =
        _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + i))));
    const __m256 to =
        _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + i))));
    _mm256_storeu_ps(out + i, _mm256_add_ps(from, _mm256_mul_ps(_mm256_sub_ps(to, from), w)));
  }
  BlendRowsTable(a + i, b + i, weight, out + i, count - i);
}

void PixelsFromSamplesAvx2(const ColourTerms& terms, const float* y, const float* u, const float* v, uint8_t* out,
                           int count) {
  const __m256 lumaOffset = _mm256_set1_ps(terms.lumaOffset), lumaScale = _mm256_set1_ps(terms.lumaScale);
  const __m256 vToR = _mm256_set1_ps(terms.vToR), uToG = _mm256_set1_ps(terms.uToG);
  const __m256 vToG = _mm256_set1_ps(terms.vToG), uToB = _mm256_set1_ps(terms.uToB);
  const __m256 neutral = _mm256_set1_ps(128.0f);
  const __m256i zero = _mm256_setzero_si256();
  // Within each half: bytes B0-3 G0-3 R0-3 0000 to pixels B G R 0.
  const __m256i interleave = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,  //
                                              0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256 luma = _mm256_mul_ps(_mm256_add_ps(_mm256_loadu_ps(y + i), lumaOffset), lumaScale);
    const __m256 cb = _mm256_sub_ps(_mm256_loadu_ps(u + i), neutral);
    const __m256 cr = _mm256_sub_ps(_mm256_loadu_ps(v + i), neutral);
    // Truncation equals rounding down wherever the result is not limited to 0 anyway.
    const __m256i red = _mm256_cvttps_epi32(_mm256_add_ps(luma, _mm256_mul_ps(cr, vToR)));
    const __m256i green =
        _mm256_cvttps_epi32(_mm256_sub_ps(_mm256_sub_ps(luma, _mm256_mul_ps(cb, uToG)), _mm256_mul_ps(cr, vToG)));
    const __m256i blue = _mm256_cvttps_epi32(_mm256_add_ps(luma, _mm256_mul_ps(cb, uToB)));
    // Saturating packs limit each channel to 0..255; the halves hold pixels 0-3 and 4-7.
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(blue, green), _mm256_packs_epi32(red, zero));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * static_cast<ptrdiff_t>(i)),
                        _mm256_shuffle_epi8(bytes, interleave));
  }
  PixelsFromSamplesTable(terms, y + i, u + i, v + i, out + 4 * static_cast<ptrdiff_t>(i), count - i);
}


void BlendRowPairsAvx2(const uint8_t* uA, const uint8_t* uB, const uint8_t* vA, const uint8_t* vB, float weight,
                       float* out, int count) {
  const __m256 w = _mm256_set1_ps(weight);
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    // Bytes u0 v0 u1 v1 ... of eight pairs from each of the two rows, eight bytes at a time as floats.
    const __m128i first = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(uA + i)),
                                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(vA + i)));
    const __m128i second = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(uB + i)),
                                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(vB + i)));
    const __m256 fromLow = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(first));
    const __m256 fromHigh = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(first, 8)));
    const __m256 toLow = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(second));
    const __m256 toHigh = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(second, 8)));
    _mm256_storeu_ps(out + 2 * i, _mm256_add_ps(fromLow, _mm256_mul_ps(_mm256_sub_ps(toLow, fromLow), w)));
    _mm256_storeu_ps(out + 2 * i + 8, _mm256_add_ps(fromHigh, _mm256_mul_ps(_mm256_sub_ps(toHigh, fromHigh), w)));
  }
  BlendRowPairsTable(uA + i, uB + i, vA + i, vB + i, weight, out + 2 * i, count - i);
}
