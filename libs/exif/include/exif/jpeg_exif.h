#pragma once

// The EXIF of Lumo's JPEG pictures (snapshots): an APP1 segment with when the picture
// was taken (DateTimeOriginal, its milliseconds and its offset from UTC), what took it
// (the unit and channel, as the image description) and, when known, where (a GPS IFD:
// version 2.3, latitude and longitude in degrees, minutes and seconds with their
// references, datum WGS-84). The engine writes the first parts with the picture, the
// player adds the position after. No Qt here; keeps no state; any thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct JpegExif {
  std::string dateTime;     // "YYYY:MM:DD HH:MM:SS", the local time of the picture; empty: none
  int subSecondMs = -1;     // its milliseconds 0..999; -1: none
  std::string utcOffset;    // "+08:00" of that local time; empty: none
  std::string description;  // the unit and channel ("BUS-7 channel 2"); empty: none
  struct Position {
    double latitude, longitude;
  };
  std::optional<Position> position;
};

// The APP1 segment (from its FF E1 marker); empty when a position is out of range
// (latitude -90..90, longitude -180..180, finite) or a text is too long for it.
std::vector<uint8_t> JpegExifSegment(const JpegExif& exif);
// The fields of a segment this writer made (from its FF E1 marker, or the payload
// after it); false for anything else.
bool ReadJpegExifSegment(const uint8_t* segment, size_t size, JpegExif& exif);
// The EXIF a JPEG file's bytes carry (Lumo's own), false when none.
bool ReadJpegExif(const std::vector<uint8_t>& jpeg, JpegExif& exif);
// Puts the segment into the JPEG bytes: right after the start of image, or after a
// JFIF APP0 segment there, in place of any EXIF segment the picture had. False
// (jpeg untouched) when the bytes are no JPEG or their segments run past the end.
bool InsertJpegExif(std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& segment);
// The JPEG file at path with its EXIF (Lumo's, or none) changed by `change`, through a
// temporary file beside it renamed over it, so that a failure leaves the picture as it
// was. False with *error (when given) saying why.
bool RewriteJpegExif(const std::string& path, const std::function<void(JpegExif&)>& change, std::string* error);
