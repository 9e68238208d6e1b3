#pragma once

// The conversion paths behind YUV2RGB::Convert, one per instruction set. The SSE2 and
// AVX2 paths live in files of their own, compiled for that instruction set and called
// only when the processor has it. Declarations only: nothing here may be inlined into
// a file built for another instruction set.

#include <cstdint>

#include "render/yuv2rgb.h"

// A picture's planes with the chroma layout resolved: Y rows of lumaStride bytes,
// chroma rows of chromaStride bytes (0 for a picture without chroma, whose one neutral
// sample serves every pixel), chroma indices limited to chromaLastColumn and
// chromaLastRow.
struct YuvPlanes {
  const uint8_t* y;
  const uint8_t* u;
  const uint8_t* v;
  int width;
  int height;
  int lumaStride;
  int chromaStride;
  int chromaLastColumn;
  int chromaLastRow;

  bool HasChroma() const { return chromaStride > 0; }
};

YuvPlanes MakeYuvPlanes(const YuvPicture& picture);
YuvPlanes MakeYuvPlanes(const uint8_t* y, const uint8_t* u, const uint8_t* v, int width, int height);

// The output paths write rows of pitch bytes, the top picture row at out.

// The table definition of the 32-bit kind for the pixels of rows [rowBegin, rowEnd) and
// columns [columnBegin, columnEnd), written at their places in out.
// The reference every other 32-bit path must equal, and their tail.
void Convert32Table(const YUV2RGB& tables, const YuvPlanes& planes, uint8_t* out, ptrdiff_t pitch, int rowBegin,
                    int rowEnd, int columnBegin, int columnEnd);
// The whole picture, exactly as Convert32Table.
void Convert32Sse2(const YUV2RGB& tables, const YuvPlanes& planes, uint8_t* out, ptrdiff_t pitch);
void Convert32Avx2(const YUV2RGB& tables, const YuvPlanes& planes, uint8_t* out, ptrdiff_t pitch);

// The 16-bit SIMD formula; width and height must be multiples of 16.
void Convert16Sse2(const YuvPlanes& planes, uint8_t* out, ptrdiff_t pitch, bool rgb565);

// Rows of the scaled path (yuv_scaler.h), in floats: samples that are no longer whole.
// out[i] = a[i] + (b[i] - a[i]) x weight for i < count: one row blended between two.
void BlendRowsTable(const uint8_t* a, const uint8_t* b, float weight, float* out, int count);
void BlendRowsSse2(const uint8_t* a, const uint8_t* b, float weight, float* out, int count);
void BlendRowsAvx2(const uint8_t* a, const uint8_t* b, float weight, float* out, int count);
// The same for the U and V rows at once, into pairs: out[2i] from U, out[2i + 1] from V.
void BlendRowPairsTable(const uint8_t* uA, const uint8_t* uB, const uint8_t* vA, const uint8_t* vB, float weight,
                        float* out, int count);
void BlendRowPairsSse2(const uint8_t* uA, const uint8_t* uB, const uint8_t* vA, const uint8_t* vB, float weight,
                       float* out, int count);
void BlendRowPairsAvx2(const uint8_t* uA, const uint8_t* uB, const uint8_t* vA, const uint8_t* vB, float weight,
                       float* out, int count);

// out[i] = line[first[i]] + (line[first[i] + 1] - line[first[i]]) x weight[i] for i <
// count: samples across a blended row, which holds one sample past its last index.
void SampleAcrossTable(const float* line, const int* first, const float* weight, float* out, int count);
void SampleAcrossSse2(const float* line, const int* first, const float* weight, float* out, int count);
// The same across a row of U, V pairs (one pair past its last index) into u and v.
void SamplePairsAcrossTable(const float* pairs, const int* first, const float* weight, float* u, float* v, int count);
void SamplePairsAcrossSse2(const float* pairs, const int* first, const float* weight, float* u, float* v, int count);

// The linear colour terms of a kind, applied to samples that are no longer whole:
// luma' = (y + lumaOffset) x lumaScale; R = luma' + (v - 128) x vToR;
// G = luma' - (u - 128) x uToG - (v - 128) x vToG; B = luma' + (u - 128) x uToB; each
// rounded down and limited to 0..255.
struct ColourTerms {
  float lumaOffset, lumaScale, vToR, uToG, vToG, uToB;
};
// count pixels of one sample each into 32-bit pixels, bytes B, G, R, 0.
void PixelsFromSamplesTable(const ColourTerms& terms, const float* y, const float* u, const float* v, uint8_t* out,
                            int count);
void PixelsFromSamplesSse2(const ColourTerms& terms, const float* y, const float* u, const float* v, uint8_t* out,
                           int count);
void PixelsFromSamplesAvx2(const ColourTerms& terms, const float* y, const float* u, const float* v, uint8_t* out,
                           int count);
