#include "extra/jpeg_gps_exif.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "exif/jpeg_exif.h"

std::vector<uint8_t> GpsExifSegment(double latitude, double longitude) {
  JpegExif exif;
  exif.position = JpegExif::Position{latitude, longitude};
  return JpegExifSegment(exif);
}

bool InsertGpsExif(std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& segment) {
  return InsertJpegExif(jpeg, segment);
}

bool WriteJpegGpsPosition(const std::string& path, double latitude, double longitude, std::string* error) {
  auto fail = [error](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot read " + path);
  std::vector<uint8_t> jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  // What the picture's EXIF says already (when, what took it) stays; the position joins it.
  JpegExif exif;
  ReadJpegExif(jpeg, exif);
  exif.position = JpegExif::Position{latitude, longitude};
  const std::vector<uint8_t> segment = JpegExifSegment(exif);
  if (segment.empty()) return fail("the position is out of range");
  if (!InsertJpegExif(jpeg, segment)) return fail(path + " is not a JPEG picture");
  const std::string temporary = path + ".gps";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
    out.close();
    if (!out) {
      std::remove(temporary.c_str());
      return fail("cannot write " + temporary);
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return fail("cannot replace " + path);
  }
  return true;
}
