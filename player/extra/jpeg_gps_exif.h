#pragma once

// Where a picture was taken, in its JPEG file: the EXIF APP1 segment (libs/exif) with
// a GPS IFD (GPS version 2.3, latitude and longitude in degrees, minutes and seconds
// with their N/S and E/W references, datum WGS-84), beside what the engine wrote of
// when the picture was taken and what took it. No Qt here; any thread.

#include <cstdint>
#include <string>
#include <vector>

// The APP1 segment (from its FF E1 marker) for a position; empty when the position
// is out of range (latitude -90..90, longitude -180..180, finite).
std::vector<uint8_t> GpsExifSegment(double latitude, double longitude);

// Puts the segment into the JPEG bytes: right after the start of image, or after a
// JFIF APP0 segment there, in place of any EXIF segment the picture had. False
// (jpeg untouched) when the bytes are no JPEG or their segments run past the end.
bool InsertGpsExif(std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& segment);

// The file rewritten with its position (its EXIF's time and description kept),
// through a temporary file beside it renamed over it, so that a failure leaves the
// picture as it was. False with *error (when given) saying why.
bool WriteJpegGpsPosition(const std::string& path, double latitude, double longitude, std::string* error);
