#pragma once

// SnapshotWriter: where a play worker's snapshot goes as a picture file. The engine
// declares it and the jobs room implements it (as a JPEG file), so that the engine
// needs no file writer of its own. Implementations keep no state between calls: any
// thread, several at once.

#include <cstdint>

#include "exif/jpeg_exif.h"

class SnapshotWriter {
 public:
  virtual ~SnapshotWriter() = default;
  // Writes width x height pixels of 3 bytes (R, G, B), rows top to bottom without
  // padding, to path, with exif (when given) as its EXIF. True when the file is there
  // complete; on false no file is at path (an older one stays as it was).
  virtual bool Write(const char* path, const uint8_t* rgb, int width, int height, const JpegExif* exif) const = 0;
};
