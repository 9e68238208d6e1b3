#pragma once

// SnapshotTaker: writes a channel's current picture as a JPEG file of the picture's own
// size, with its EXIF segment. Any thread: it keeps no state of its own.

#include "exif/jpeg_exif.h"
#include "render/decoded_picture.h"

class SnapshotTaker {
 public:
  // 0, or -1 when the picture is empty, memory runs out or the file cannot be written.
  int Take(const CDecodedPicture& picture, const char* path, const JpegExif* exif) const;
};
