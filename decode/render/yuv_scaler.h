#pragma once

// YuvScaler: converts a 4:2:0 picture into pixels of another size in one pass, straight
// from the picture's planes, with no full-size picture in between. Each output pixel's
// Y, U and V are sampled bilinearly at its centre (chroma on its own grid, a chroma
// sample centred between the two luma columns and rows it covers, edges repeated) and
// converted with the kind's colour terms, exact to within one level. An output of the
// picture's own size takes YUV2RGB's conversion, bit-exact with its tables.
//
// Keeps the sampling positions of the last pair of sizes and a few rows of scratch:
// cheap to use again for every picture, and for a picture of a new size. Not locked:
// one object per renderer, used under the renderer's lock.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/yuv2rgb.h"

class YuvScaler {
 public:
  // Writes outWidth x outHeight pixels of kind at out, rows of pitch bytes, the top row
  // first. Does nothing for an unknown kind, a picture YUV2RGB does not accept or an
  // empty output.
  void Convert(int kind, const YuvPicture& picture, uint8_t* out, ptrdiff_t pitch, int outWidth, int outHeight);

 private:
  // Bilinear sampling of count outputs over a source of sourceLength pixels whose
  // samples each cover samplePixels of them (1 luma, 2 chroma), samples of them in all:
  // for output i the first of its two source samples (the second is the next one, or
  // the same at the last) and the weight of the second.
  struct Taps {
    std::vector<int> first;
    std::vector<int> second;
    std::vector<float> weight;

    void Place(int count, int sourceLength, int samplePixels, int samples);
  };
  void Prepare(int width, int height, int chromaColumns, int chromaRows, int outWidth, int outHeight);

  int m_width = 0, m_height = 0, m_chromaColumns = 0, m_chromaRows = 0, m_outWidth = 0, m_outHeight = 0;
  Taps m_lumaColumns, m_lumaRows, m_chromaColumnTaps, m_chromaRowTaps;
  // One source row of Y, and one of U and V pairs, blended between its two rows, with
  // its last sample once more behind it, then sampled across.
  std::vector<float> m_lumaLine, m_chromaPairs;
  std::vector<float> m_ySamples, m_uSamples, m_vSamples;
  std::vector<uint8_t> m_pixelLine;  // 32-bit pixels of a row, for the other kinds
};
