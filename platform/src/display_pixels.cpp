/*
 * Reads, converts, fills and stretches raw pixels of one to four bytes, stored low byte first.
 * StretchCopy serves blits within one format, copying whole rows when the sizes match and picking
 * nearest pixels otherwise. ReadPixel and PixelToRgb32 together turn a stored pixel into the form
 * a window takes. Nothing here keeps state or checks rectangles, so callers must pass areas that
 * lie inside their buffers.
 */
#include "display_pixels.h"

#include <bit>
#include <cstring>

namespace display {

namespace {

// An n-bit channel value widened to 8 bits by repeating its bits, as a display does.
uint32_t Widen(uint32_t value, int bits) {
  if (bits <= 0) return 0;
  if (bits >= 8) return value >> (bits - 8);
  uint32_t widened = value;
  int filled = bits;
  // Fills at least 8 bits, then the return drops the surplus: 5-bit 22 becomes 22 * 33 = 726 over
  // 10 bits, and 726 >> 2 = 181. Full scale comes out as 255.
  while (filled < 8) {
    widened = (widened << bits) | value;
    filled += bits;
  }
  return widened >> (filled - 8);
}

uint32_t Channel(uint32_t raw, uint32_t mask) {
  // A zero mask has 32 trailing zeros, and shifting a 32-bit value by 32 is undefined.
  if (mask == 0) return 0;
  return Widen((raw & mask) >> std::countr_zero(mask), std::popcount(mask));
}

template <int Bytes>
void StretchRows(const PixelRect& source, const PixelRect& dest) {
  const std::vector<int> columns = NearestPositions(0, source.width, 0, dest.width, dest.width);
  const std::vector<int> rows = NearestPositions(0, source.height, 0, dest.height, dest.height);
  for (int row = 0; row < dest.height; ++row) {
    const uint8_t* from = source.pixels + static_cast<ptrdiff_t>(rows[row]) * source.pitch;
    uint8_t* to = dest.pixels + static_cast<ptrdiff_t>(row) * dest.pitch;
    for (int column = 0; column < dest.width; ++column, to += Bytes)
      std::memcpy(to, from + static_cast<ptrdiff_t>(columns[column]) * Bytes, Bytes);
  }
}

}  // namespace

int BytesPerPixel(const DDPIXELFORMAT& format) {
  // Rounds up, so 15 bits take 2 bytes. The limit of 4 keeps a pixel within the uint32_t of
  // ReadPixel and the buffer of FillPixels.
  const int bytes = static_cast<int>((format.dwRGBBitCount + 7) / 8);
  return bytes < 1 ? 1 : bytes > 4 ? 4 : bytes;
}

uint32_t ReadPixel(const uint8_t* pixel, int bytesPerPixel) {
  uint32_t raw = 0;
  for (int i = bytesPerPixel - 1; i >= 0; --i) raw = (raw << 8) | pixel[i];
  return raw;
}

uint32_t PixelToRgb32(const DDPIXELFORMAT& format, uint32_t raw) {
  uint32_t red = format.dwRBitMask, green = format.dwGBitMask, blue = format.dwBBitMask;
  // Tested before DDPF_RGB, so a format with both flags uses the palette: raw 0x1F gives 0x00FFFF.
  if (format.dwFlags & DDPF_PALETTEINDEXED8) {
    red = 0xE0;
    green = 0x1C;
    blue = 0x03;
  } else if (!(format.dwFlags & DDPF_RGB)) {
    return 0;
  }
  return Channel(raw, red) << 16 | Channel(raw, green) << 8 | Channel(raw, blue);
}

bool IsWindowLayout(const DDPIXELFORMAT& format) {
  return (format.dwFlags & DDPF_RGB) && !(format.dwFlags & DDPF_PALETTEINDEXED8) && format.dwRGBBitCount == 32 &&
         format.dwRBitMask == 0xFF0000 && format.dwGBitMask == 0xFF00 && format.dwBBitMask == 0xFF;
}

std::vector<int> NearestPositions(int sourceBegin, int sourceLength, int first, int count, int destLength) {
  std::vector<int> positions(count > 0 ? count : 0);
  // Doubling the centre avoids fractions: 4 source pixels onto 2 give 1 * 4 / 4 = 1 and 3 * 4 / 4
  // = 3. Positions below destLength stay inside the source span.
  for (int i = 0; i < count; ++i)
    positions[i] = sourceBegin + static_cast<int>((2 * static_cast<int64_t>(first + i) + 1) * sourceLength /
                                                  (2 * static_cast<int64_t>(destLength)));
  return positions;
}

void StretchCopy(const PixelRect& source, const PixelRect& dest, int bytesPerPixel) {
  // The rows must not overlap, as memcpy requires.
  if (source.width == dest.width && source.height == dest.height) {
    for (int row = 0; row < dest.height; ++row)
      std::memcpy(dest.pixels + static_cast<ptrdiff_t>(row) * dest.pitch,
                  source.pixels + static_cast<ptrdiff_t>(row) * source.pitch,
                  static_cast<size_t>(dest.width) * bytesPerPixel);
    return;
  }
  switch (bytesPerPixel) {
    case 1: StretchRows<1>(source, dest); break;
    case 2: StretchRows<2>(source, dest); break;
    case 3: StretchRows<3>(source, dest); break;
    default: StretchRows<4>(source, dest); break;
  }
}

void FillPixels(const PixelRect& dest, int bytesPerPixel, uint32_t value) {
  uint8_t bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  for (int row = 0; row < dest.height; ++row) {
    uint8_t* to = dest.pixels + static_cast<ptrdiff_t>(row) * dest.pitch;
    for (int column = 0; column < dest.width; ++column, to += bytesPerPixel) std::memcpy(to, bytes, bytesPerPixel);
  }
}

}  // namespace display
