#pragma once

// Reads a JPEG file back for the tests, with libjpeg.

#include <cstdint>
#include <string>
#include <vector>

namespace playwork_test {

struct JpegImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // 3 bytes per pixel, rows top to bottom
  bool Valid() const { return width > 0 && height > 0; }
  const uint8_t* Pixel(int x, int y) const { return rgb.data() + (static_cast<size_t>(y) * width + x) * 3; }
};

// The decoded picture, or an invalid one when the file is not a readable JPEG.
JpegImage ReadJpeg(const std::string& path);

// The quantisation table values of the file's DQT segments, and whether its frame is baseline (SOF0).
struct JpegMarkers {
  std::vector<int> quantValues;
  bool baseline = false;
};
JpegMarkers ReadJpegMarkers(const std::string& path);

}  // namespace playwork_test
