#pragma once

// YUV2RGB: conversion of a decoded 4:2:0 picture into packed RGB pixels.
//
// Input: Y has width x height samples in rows of width bytes; U and V have
// (width / 2) x (height / 2) samples in rows of width / 2 bytes. A picture of odd width
// or height has no chroma sample for its last column or row: those pixels take the
// chroma of their nearest neighbour (and a picture one pixel wide or high, which has no
// chroma at all, is converted as grey). Output: rows of width pixels, no padding.
//
// The tables are built once per library, on first use from any thread (the first
// renderer constructed asks for them); after that they are only read, so conversions
// run on any number of threads at once without a lock.

#include <cstddef>
#include <cstdint>

// A 4:2:0 picture as a decoder hands it out: Y rows of lumaStride bytes, U and V rows of
// chromaStride bytes each (width / 2 samples of them used).
struct YuvPicture {
  const uint8_t* y = nullptr;
  const uint8_t* u = nullptr;
  const uint8_t* v = nullptr;
  int lumaStride = 0;
  int chromaStride = 0;
  int width = 0;
  int height = 0;
};

class YUV2RGB {
 public:
  // Output kinds, the renderer's pixel kinds.
  static constexpr int KIND_RGB555 = 1;
  static constexpr int KIND_RGB565 = 2;
  static constexpr int KIND_RGB24 = 3;  // bytes B, G, R; rows bottom-up, as in a Windows DIB
  static constexpr int KIND_RGB32 = 4;  // bytes B, G, R, 0; rows top to bottom

  // The engine's picture buffers are sized for this; larger pictures are refused.
  static constexpr int MAX_WIDTH = 1920;
  static constexpr int MAX_HEIGHT = 1080;

  // The path the 32-bit kind takes on this processor.
  enum class Path32 { Table, Sse2, Avx2 };

  // Builds the tables and reads the processor's level, once; any thread.
  static void Init();
  static const YUV2RGB& Tables();

  // Converts one picture of tightly packed planes. Does nothing for an unknown kind or
  // what Accepts refuses. out holds width x height pixels of the kind.
  static void Convert(int kind, const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* out, int width,
                      int height);
  // Converts a picture into rows of pitch bytes, top row first for every kind (a
  // surface's layout). Does nothing for an unknown kind or what Accepts refuses.
  static void ConvertInto(int kind, const YuvPicture& picture, uint8_t* out, ptrdiff_t pitch);
  // Bytes of one pixel of the kind: 4, 3 or 2 (0 for an unknown kind).
  static int BytesPerPixel(int kind);
  // True for 1..MAX_WIDTH x 1..MAX_HEIGHT.
  static bool SizeAccepted(int width, int height);
  // An accepted size and the planes it needs (a picture without chroma needs no U, V).
  static bool Accepts(const uint8_t* y, const uint8_t* u, const uint8_t* v, const uint8_t* out, int width,
                      int height);
  // The same for a picture with strides (each at least its rows' width).
  static bool Accepts(const YuvPicture& picture);
  // True when a 16-bit conversion of this size uses the SIMD formula.
  static bool Uses16BitSimd(int width, int height);

  // 0 none, 1 MMX, 2 SSE2 (CPUID leaf 1); the 16-bit formats use SIMD from level 2.
  int simdLevel = 0;
  Path32 path32 = Path32::Table;

  // Fixed point (x 65536) BT.601 limited-range terms of the 24- and 32-bit formats.
  int yTable[256];
  int vToR[256];
  int uToB[256];
  int uToG[256];
  int vToG[256];
  // x limited to 0..255 for x in -384..639, at index x + CLAMP_OFFSET.
  static constexpr int CLAMP_OFFSET = 384;
  uint8_t clamp[1024];

  // Full-range chroma terms of the 16-bit formats, truncated toward zero.
  int vToR16[256];
  int vToG16[256];
  int uToG16[256];
  int uToB16[256];

  // A 16-bit format's channel values by 8-bit level, built from its masks.
  struct Packing {
    uint16_t red[256];
    uint16_t green[256];
    uint16_t blue[256];
  };
  Packing pack555;
  Packing pack565;

 private:
  YUV2RGB();
};
