#pragma once

// The conversion formulas written out plainly, independent of the engine's tables and
// SIMD code, and helpers to build planes. Colours are 0x00RRGGBB.

#include <algorithm>
#include <cmath>
#include <cstdlib>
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

// Bilinear sampling of a picture scaled to outWidth x outHeight, at the centre of output
// pixel (x, y): Y on the picture's grid, U and V on theirs (a chroma sample centred on
// the 2 x 2 pixels it covers), edges repeated. The samples stay fractional.
struct Samples {
  double y, u, v;
};

inline double Bilinear(const std::vector<uint8_t>& plane, int columns, int rows, double x, double y) {
  x = std::clamp(x, 0.0, columns - 1.0);
  y = std::clamp(y, 0.0, rows - 1.0);
  const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
  const int x1 = std::min(x0 + 1, columns - 1), y1 = std::min(y0 + 1, rows - 1);
  const double fx = x - x0, fy = y - y0;
  const auto at = [&](int column, int row) { return static_cast<double>(plane[static_cast<size_t>(row) * columns + column]); };
  return (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) + (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
}

inline Samples ScaledSamples(const Planes& p, int outWidth, int outHeight, int x, int y) {
  // The output pixel's centre in picture pixels.
  const double centreX = (x + 0.5) * p.width / outWidth, centreY = (y + 0.5) * p.height / outHeight;
  const int chromaWidth = p.width / 2, chromaHeight = p.height / 2;
  Samples s{Bilinear(p.y, p.width, p.height, centreX - 0.5, centreY - 0.5), 128, 128};
  if (chromaWidth > 0 && chromaHeight > 0) {
    s.u = Bilinear(p.u, chromaWidth, chromaHeight, centreX / 2 - 0.5, centreY / 2 - 0.5);
    s.v = Bilinear(p.v, chromaWidth, chromaHeight, centreX / 2 - 0.5, centreY / 2 - 0.5);
  }
  return s;
}

inline int LimitDown(double value) { return Limit(static_cast<int>(std::floor(value))); }

// The 24- and 32-bit kinds' formula over fractional samples: 0x00RRGGBB.
inline uint32_t Rgb32(const Samples& s) {
  const double luma = (s.y - 16) * 76309 / 65536;
  const int red = LimitDown(luma + (s.v - 128) * 104597 / 65536);
  const int green = LimitDown(luma - (s.u - 128) * 25675 / 65536 - (s.v - 128) * 53279 / 65536);
  const int blue = LimitDown(luma + (s.u - 128) * 132201 / 65536);
  return static_cast<uint32_t>(red << 16 | green << 8 | blue);
}

// The 16-bit kinds' full-range formula over fractional samples, before packing.
inline uint32_t Rgb16(const Samples& s) {
  const int red = LimitDown(s.y + (s.v - 128) * 1.4013377926421404);
  const int green = LimitDown(s.y - (s.u - 128) * 0.34441087613293053 - (s.v - 128) * 0.7136038186157518);
  const int blue = LimitDown(s.y + (s.u - 128) * 1.7734138972809665);
  return static_cast<uint32_t>(red << 16 | green << 8 | blue);
}

// True when every channel of two 0x00RRGGBB colours differs by at most tolerance.
inline bool Near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift = 0; shift < 24; shift += 8)
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance)
      return false;
  return true;
}

}  // namespace reference
