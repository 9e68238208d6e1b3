/*
 * Scales a YUV picture to any output size and turns it into RGB one output row at a time. Prepare
 * works out, for the current sizes, which source samples each output pixel lies between and how to
 * weight them. For each output row, Convert then blends two source rows, samples across the
 * blended line and applies the colour terms, packing the pixels afterwards for the kinds narrower
 * than 32 bits. The taps and line buffers are members reused between calls, so one scaler must not
 * run two conversions at once. The Table functions define each step in plain code and also finish
 * the pixels left over by the SSE2 loops.
 */
#include "render/yuv_scaler.h"

#include <algorithm>
#include <cstring>

#include "render/yuv2rgb_paths.h"

namespace {

// The 24- and 32-bit kinds' fixed-point terms, and the 16-bit kinds' full-range ones.
constexpr ColourTerms kLimitedRangeTerms{-16.0f, 76309.0f / 65536, 104597.0f / 65536, 25675.0f / 65536,
                                         53279.0f / 65536, 132201.0f / 65536};
// With offset 0 and scale 1 luma passes unchanged: y = 16 with neutral chroma gives 16 here, but 0
// under the limited-range terms.
constexpr ColourTerms kFullRangeTerms{0.0f, 1.0f, 1.4013377926421404f, 0.34441087613293053f, 0.7136038186157518f,
                                      1.7734138972809665f};

// One function for each step of a row, so that Convert chooses the instruction set once per
// picture and not once per row.
struct RowPaths {
  void (*blend)(const uint8_t*, const uint8_t*, float, float*, int);
  void (*blendPairs)(const uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*, float, float*, int);
  void (*across)(const float*, const int*, const float*, float*, int);
  void (*pairsAcross)(const float*, const int*, const float*, float*, float*, int);
  void (*pixels)(const ColourTerms&, const float*, const float*, const float*, uint8_t*, int);
};

// Samples across take SSE2's paired loads on AVX2 processors too: gathers are slower.
RowPaths ChosenRowPaths() {
  switch (YUV2RGB::Tables().path32) {
    case YUV2RGB::Path32::Avx2:
      return {BlendRowsAvx2, BlendRowPairsAvx2, SampleAcrossSse2, SamplePairsAcrossSse2, PixelsFromSamplesAvx2};
    case YUV2RGB::Path32::Sse2:
      return {BlendRowsSse2, BlendRowPairsSse2, SampleAcrossSse2, SamplePairsAcrossSse2, PixelsFromSamplesSse2};
    case YUV2RGB::Path32::Table: break;
  }
  return {BlendRowsTable, BlendRowPairsTable, SampleAcrossTable, SamplePairsAcrossTable, PixelsFromSamplesTable};
}

// For example -0.4 truncates to 0, where rounding down and limiting also ends, and 255.9 gives
// 255. The value must fit an int before the cast.
uint8_t Limit255(float value) {
  // Truncation equals rounding down wherever the result is not limited to 0 anyway.
  return static_cast<uint8_t>(std::clamp(static_cast<int>(value), 0, 255));
}

// 32-bit pixels of one row into the 24-bit and 16-bit kinds.
void PackRow(int kind, const uint8_t* pixels, uint8_t* out, int count) {
  if (kind == YUV2RGB::KIND_RGB24) {
    for (int i = 0; i < count; ++i) std::memcpy(out + 3 * i, pixels + 4 * i, 3);
    return;
  }
  // Every kind but KIND_RGB24 and KIND_RGB565 is packed as 555 here, so the caller must have dealt
  // with KIND_RGB32 and unknown kinds.
  const YUV2RGB& t = YUV2RGB::Tables();
  const YUV2RGB::Packing& pack = kind == YUV2RGB::KIND_RGB565 ? t.pack565 : t.pack555;
  for (int i = 0; i < count; ++i) {
    const uint8_t* pixel = pixels + 4 * i;
    const uint16_t value = pack.blue[pixel[0]] | pack.green[pixel[1]] | pack.red[pixel[2]];
    std::memcpy(out + 2 * i, &value, 2);  // little-endian words, as on the display
  }
}

}  // namespace

// A weight of 0.25 between 100 and 200 gives 125. A count of 0 does nothing, which the SIMD
// callers rely on when no tail is left.
void BlendRowsTable(const uint8_t* a, const uint8_t* b, float weight, float* out, int count) {
  for (int i = 0; i < count; ++i) {
    const float from = a[i], to = b[i];
    out[i] = from + (to - from) * weight;
  }
}

void BlendRowPairsTable(const uint8_t* uA, const uint8_t* uB, const uint8_t* vA, const uint8_t* vB, float weight,
                        float* out, int count) {
  for (int i = 0; i < count; ++i) {
    const float u = uA[i], v = vA[i], nextU = uB[i], nextV = vB[i];
    out[2 * i] = u + (nextU - u) * weight;
    out[2 * i + 1] = v + (nextV - v) * weight;
  }
}

// The indices count pairs, not floats: first = 3 reads floats 6 to 9.
void SamplePairsAcrossTable(const float* pairs, const int* first, const float* weight, float* u, float* v,
                            int count) {
  for (int i = 0; i < count; ++i) {
    const float* pair = pairs + 2 * first[i];
    u[i] = pair[0] + (pair[2] - pair[0]) * weight[i];
    v[i] = pair[1] + (pair[3] - pair[1]) * weight[i];
  }
}

// The sample after first is read even when its weight is 0, so the line must extend one past the
// largest index.
void SampleAcrossTable(const float* line, const int* first, const float* weight, float* out, int count) {
  for (int i = 0; i < count; ++i) {
    const float from = line[first[i]], to = line[first[i] + 1];
    out[i] = from + (to - from) * weight[i];
  }
}

// Under the limited-range terms y = 235 with neutral chroma comes to just under 255 and is rounded
// down to 254.
void PixelsFromSamplesTable(const ColourTerms& terms, const float* y, const float* u, const float* v, uint8_t* out,
                            int count) {
  for (int i = 0; i < count; ++i, out += 4) {
    const float luma = (y[i] + terms.lumaOffset) * terms.lumaScale, cb = u[i] - 128.0f, cr = v[i] - 128.0f;
    out[0] = Limit255(luma + cb * terms.uToB);
    out[1] = Limit255(luma - cb * terms.uToG - cr * terms.vToG);
    out[2] = Limit255(luma + cr * terms.vToR);
    out[3] = 0;
  }
}

// Going from 4 luma samples to 8 outputs, output 1 has its centre at 0.75, so position 0.25: first
// 0, weight 0.25. Output 7 would be at 3.25 and is held at 3, with weight 0.
void YuvScaler::Taps::Place(int count, int sourceLength, int samplePixels, int samples) {
  first.resize(static_cast<size_t>(count));
  second.resize(static_cast<size_t>(count));
  weight.resize(static_cast<size_t>(count));
  for (size_t i = 0; i < first.size(); ++i) {
    // The output pixel's centre in source pixels, then in samples from the first
    // sample's centre.
    const double centre = (static_cast<double>(i) + 0.5) * sourceLength / count;
    // Outputs beyond the outermost sample centres repeat the edge sample. The clamp needs at least
    // one sample.
    const double position = std::clamp(centre / samplePixels - 0.5, 0.0, static_cast<double>(samples - 1));
    first[i] = static_cast<int>(position);
    // Used for rows, where the last one blends with itself. Sampling across reads first + 1
    // instead, from lines padded at the end.
    second[i] = std::min(first[i] + 1, samples - 1);
    weight[i] = static_cast<float>(position - first[i]);
  }
}

void YuvScaler::Prepare(int width, int height, int chromaColumns, int chromaRows, int outWidth, int outHeight) {
  // The taps depend on these six numbers alone, so pictures of unchanged size skip the work.
  if (width == m_width && height == m_height && chromaColumns == m_chromaColumns && chromaRows == m_chromaRows &&
      outWidth == m_outWidth && outHeight == m_outHeight)
    return;
  m_lumaColumns.Place(outWidth, width, 1, width);
  m_lumaRows.Place(outHeight, height, 1, height);
  // Chroma is placed by the luma size at two pixels per sample. Where there is a single chroma
  // sample, the clamp in Place sends every output to it.
  m_chromaColumnTaps.Place(outWidth, width, 2, chromaColumns);
  m_chromaRowTaps.Place(outHeight, height, 2, chromaRows);
  m_lumaLine.resize(static_cast<size_t>(width) + 1);
  m_chromaPairs.resize(2 * (static_cast<size_t>(chromaColumns) + 1));
  for (auto* samples : {&m_ySamples, &m_uSamples, &m_vSamples}) samples->resize(static_cast<size_t>(outWidth));
  m_pixelLine.resize(4 * static_cast<size_t>(outWidth));
  m_width = width;
  m_height = height;
  m_chromaColumns = chromaColumns;
  m_chromaRows = chromaRows;
  m_outWidth = outWidth;
  m_outHeight = outHeight;
}

void YuvScaler::Convert(int kind, const YuvPicture& picture, uint8_t* out, ptrdiff_t pitch, int outWidth,
                        int outHeight) {
  // Unusable arguments leave the output untouched.
  if (!out || outWidth <= 0 || outHeight <= 0 || YUV2RGB::BytesPerPixel(kind) == 0 || !YUV2RGB::Accepts(picture))
    return;
  if (outWidth == picture.width && outHeight == picture.height) {
    YUV2RGB::ConvertInto(kind, picture, out, pitch);
    return;
  }
  const YuvPlanes planes = MakeYuvPlanes(picture);
  Prepare(planes.width, planes.height, planes.chromaLastColumn + 1, planes.chromaLastRow + 1, outWidth, outHeight);
  const RowPaths paths = ChosenRowPaths();
  const ColourTerms& terms =
      kind == YUV2RGB::KIND_RGB32 || kind == YUV2RGB::KIND_RGB24 ? kLimitedRangeTerms : kFullRangeTerms;
  int blendedChroma = -1;  // the output row whose chroma rows the lines hold
  for (int row = 0; row < outHeight; ++row) {
    const size_t at = static_cast<size_t>(row);
    paths.blend(planes.y + static_cast<ptrdiff_t>(m_lumaRows.first[at]) * planes.lumaStride,
                planes.y + static_cast<ptrdiff_t>(m_lumaRows.second[at]) * planes.lumaStride, m_lumaRows.weight[at],
                m_lumaLine.data(), planes.width);
    // Keeps the read of first + 1 inside the line. The weight at the last index is 0, so the copy
    // does not alter the result.
    m_lumaLine[static_cast<size_t>(planes.width)] = m_lumaLine[static_cast<size_t>(planes.width) - 1];
    // Neighbouring output rows often share their chroma rows.
    const Taps& chroma = m_chromaRowTaps;
    // From 4 luma rows to 8, with two chroma rows, output rows 0 and 1 are both held at chroma
    // position 0, so row 1 reuses the line. The second row follows from the first and needs no
    // test.
    if (blendedChroma < 0 || chroma.first[at] != chroma.first[static_cast<size_t>(blendedChroma)] ||
        chroma.weight[at] != chroma.weight[static_cast<size_t>(blendedChroma)]) {
      const ptrdiff_t first = static_cast<ptrdiff_t>(chroma.first[at]) * planes.chromaStride;
      const ptrdiff_t second = static_cast<ptrdiff_t>(chroma.second[at]) * planes.chromaStride;
      const size_t last = 2 * static_cast<size_t>(m_chromaColumns);
      paths.blendPairs(planes.u + first, planes.u + second, planes.v + first, planes.v + second, chroma.weight[at],
                       m_chromaPairs.data(), m_chromaColumns);
      m_chromaPairs[last] = m_chromaPairs[last - 2];
      m_chromaPairs[last + 1] = m_chromaPairs[last - 1];
      blendedChroma = row;
    }
    paths.across(m_lumaLine.data(), m_lumaColumns.first.data(), m_lumaColumns.weight.data(), m_ySamples.data(),
                 outWidth);
    paths.pairsAcross(m_chromaPairs.data(), m_chromaColumnTaps.first.data(), m_chromaColumnTaps.weight.data(),
                      m_uSamples.data(), m_vSamples.data(), outWidth);
    uint8_t* outRow = out + static_cast<ptrdiff_t>(row) * pitch;
    if (kind == YUV2RGB::KIND_RGB32) {
      paths.pixels(terms, m_ySamples.data(), m_uSamples.data(), m_vSamples.data(), outRow, outWidth);
    } else {
      // The pixel step writes four bytes per pixel, which would overrun a row of a narrower kind,
      // so it goes through a line of its own.
      paths.pixels(terms, m_ySamples.data(), m_uSamples.data(), m_vSamples.data(), m_pixelLine.data(), outWidth);
      PackRow(kind, m_pixelLine.data(), outRow, outWidth);
    }
  }
}
