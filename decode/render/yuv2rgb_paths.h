#pragma once

// The conversion paths behind YUV2RGB::Convert, one per instruction set. The SSE2 and
// AVX2 paths live in files of their own, compiled for that instruction set and called
// only when the processor has it. Declarations only: nothing here may be inlined into
// a file built for another instruction set.

#include <cstdint>

#include "render/yuv2rgb.h"

// A picture's planes with the chroma layout resolved: chroma rows of chromaStride
// bytes, chroma indices limited to chromaLastColumn and chromaLastRow.
struct YuvPlanes {
  const uint8_t* y;
  const uint8_t* u;
  const uint8_t* v;
  int width;
  int height;
  int chromaStride;
  int chromaLastColumn;
  int chromaLastRow;
};

YuvPlanes MakeYuvPlanes(const uint8_t* y, const uint8_t* u, const uint8_t* v, int width, int height);

// The table definition of the 32-bit kind for the pixels of rows [rowBegin, rowEnd) and
// columns [columnBegin, columnEnd), written at their places in out (width pixels a row).
// The reference every other 32-bit path must equal, and their tail.
void Convert32Table(const YUV2RGB& tables, const YuvPlanes& planes, uint8_t* out, int rowBegin, int rowEnd,
                    int columnBegin, int columnEnd);
// The whole picture, exactly as Convert32Table.
void Convert32Sse2(const YUV2RGB& tables, const YuvPlanes& planes, uint8_t* out);
void Convert32Avx2(const YUV2RGB& tables, const YuvPlanes& planes, uint8_t* out);

// The 16-bit SIMD formula; width and height must be multiples of 16.
void Convert16Sse2(const YuvPlanes& planes, uint8_t* out, bool rgb565);
