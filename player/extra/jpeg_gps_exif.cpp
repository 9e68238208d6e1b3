#include "extra/jpeg_gps_exif.h"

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
  if (GpsExifSegment(latitude, longitude).empty()) {
    if (error) *error = "the position is out of range";
    return false;
  }
  // What the picture's EXIF says already (when, what took it) stays; the position joins it.
  return RewriteJpegExif(
      path, [&](JpegExif& exif) { exif.position = JpegExif::Position{latitude, longitude}; }, error);
}
