#pragma once

// The conversion formulas written out plainly, independent of the engine's tables and
// SIMD code, and helpers to build planes. Colours are 0x00RRGGBB.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace reference {

inline int Limit(int value) { return std::clamp(value, 0, 255); }

// The 24- and 32-bit kinds: BT.601 limited range in 16.16 fixed point.
inline uint32_t Rgb32(int y, int u, int v) {
  const int luma = (y - 16) * 76309;
  const int red = Limit((luma + (v - 128) * 104597) >> 16);
  const int green = Limit((luma - (u - 128) * 25675 - (v - 128) * 53279) >> 16);
  const int blue = Limit((luma + (u - 128) * 132201) >> 16);
  return static_cast<uint32_t>(red << 16 | green << 8 | blue);
}

// The 16-bit kinds' table formula (truncated full-range products).
inline uint32_t Rgb16Table(int y, int u, int v) {
  const int red = Limit(y + static_cast<int>((v - 128) * 1.4013377926421404));
  const int green = Limit(y + static_cast<int>((u - 128) * -0.34441087613293053) +
                          static_cast<int>((v - 128) * -0.7136038186157518));
  const int blue = Limit(y + static_cast<int>((u - 128) * 1.7734138972809665));
  return static_cast<uint32_t>(red << 16 | green << 8 | blue);
}

// The 16-bit kinds' SIMD formula.
inline uint32_t Rgb16Simd(int y, int u, int v) {
  const int16_t du = static_cast<int16_t>(u - 128), dv = static_cast<int16_t>(v - 128);
  const int red = Limit(y + ((dv * 179) >> 7));
  const int green = Limit(y + ((du * -44 + dv * -91) >> 7));
  const int blue = Limit(y + ((du * 227) >> 7));
  return static_cast<uint32_t>(red << 16 | green << 8 | blue);
}

inline uint16_t Pack565(uint32_t rgb) {
  return static_cast<uint16_t>(((rgb >> 19) & 0x1F) << 11 | ((rgb >> 10) & 0x3F) << 5 | ((rgb >> 3) & 0x1F));
}
inline uint16_t Pack555(uint32_t rgb) {
  return static_cast<uint16_t>(((rgb >> 19) & 0x1F) << 10 | ((rgb >> 11) & 0x1F) << 5 | ((rgb >> 3) & 0x1F));
}

// What a display shows for an n-bit channel value: its bits repeated to 8.
inline uint32_t Widen(uint32_t value, int bits) {
  uint32_t widened = value;
  int filled = bits;
  while (filled < 8) {
    widened = (widened << bits) | value;
    filled += bits;
  }
  return widened >> (filled - 8);
}
inline uint32_t Shown565(uint16_t pixel) {
  return Widen(pixel >> 11, 5) << 16 | Widen((pixel >> 5) & 0x3F, 6) << 8 | Widen(pixel & 0x1F, 5);
}
inline uint32_t Shown555(uint16_t pixel) {
  return Widen((pixel >> 10) & 0x1F, 5) << 16 | Widen((pixel >> 5) & 0x1F, 5) << 8 | Widen(pixel & 0x1F, 5);
}

// A 4:2:0 picture in the engine's layout: chroma rows of width / 2 bytes, exactly sized.
struct Planes {
  int width;
  int height;
  std::vector<uint8_t> y, u, v;

  Planes(int width, int height, uint8_t luma = 16, uint8_t cb = 128, uint8_t cr = 128)
      : width(width),
        height(height),
        y(static_cast<size_t>(width) * height, luma),
        u(static_cast<size_t>(width / 2) * (height / 2), cb),
        v(static_cast<size_t>(width / 2) * (height / 2), cr) {}

  // The chroma a pixel uses: its block's, the nearest one at an odd edge, neutral if none.
  int U(int x, int yy) const { return Chroma(u, x, yy); }
  int V(int x, int yy) const { return Chroma(v, x, yy); }
  int Y(int x, int yy) const { return y[static_cast<size_t>(yy) * width + x]; }

 private:
  int Chroma(const std::vector<uint8_t>& plane, int x, int yy) const {
    const int chromaWidth = width / 2, chromaHeight = height / 2;
    if (chromaWidth == 0 || chromaHeight == 0) return 128;
    return plane[static_cast<size_t>(std::min(yy / 2, chromaHeight - 1)) * chromaWidth +
                 std::min(x / 2, chromaWidth - 1)];
  }
};

}  // namespace reference
