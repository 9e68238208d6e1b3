#pragma once

// Pixel formats of the display layer: sizes, the 32-bit pixels a window is given, and
// the nearest-pixel stretch shared by every blit.

#include <cstdint>
#include <vector>

#include "platform/display.h"

namespace display {

// Bytes of one pixel (at least 1).
int BytesPerPixel(const DDPIXELFORMAT& format);
// The raw pixel at pixel, of bytesPerPixel bytes, little-endian.
uint32_t ReadPixel(const uint8_t* pixel, int bytesPerPixel);
// A raw pixel value as a window shows it: 0x00RRGGBB. An 8-bit palette display uses
// the fixed palette RRRGGGBB; a format that is not RGB shows black.
uint32_t PixelToRgb32(const DDPIXELFORMAT& format, uint32_t raw);
// True for 32-bit pixels laid out as a window takes them (bytes B, G, R, unused).
bool IsWindowLayout(const DDPIXELFORMAT& format);

// For destination positions first .. first + count - 1 of a span of destLength, the
// source positions (from sourceBegin, over sourceLength) nearest their centres.
std::vector<int> NearestPositions(int sourceBegin, int sourceLength, int first, int count, int destLength);

struct PixelRect {
  uint8_t* pixels;  // the rectangle's top-left pixel
  int pitch;
  int width;
  int height;
};

// Stretches source onto dest, both in one format of bytesPerPixel bytes.
void StretchCopy(const PixelRect& source, const PixelRect& dest, int bytesPerPixel);
// Fills dest with one raw pixel value.
void FillPixels(const PixelRect& dest, int bytesPerPixel, uint32_t value);

}  // namespace display
