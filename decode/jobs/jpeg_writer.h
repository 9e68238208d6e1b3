#pragma once

// WriteJpeg: a finished picture as a baseline JPEG file (libjpeg, version 6 interface).
// Keeps no state; any thread.

#include <cstddef>
#include <cstdint>

// Writes width x height pixels of 3 bytes (R, G, B), rows top to bottom without padding,
// to path at quality 100. 1 on success; 0 without writing for a null or empty path, null
// pixels or a size below 1, and 0 when the file cannot be created, written whole (a full
// disk) or libjpeg fails. The picture is written under a temporary name beside path
// and renamed to path when complete: a failure leaves no file at path (an older one
// stays as it was) and no temporary file. exifSegment, when given (exifBytes long, from
// its FF E1 marker), goes into the file as its EXIF.
int WriteJpeg(const char* path, const uint8_t* rgb, int width, int height, const uint8_t* exifSegment = nullptr,
              size_t exifBytes = 0);
