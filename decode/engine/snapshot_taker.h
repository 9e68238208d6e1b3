#pragma once

// SnapshotTaker: writes a channel's current picture through the engine's snapshot
// writer, at the picture's own size, with its EXIF. Any thread: it keeps no state of its own.

#include "engine/snapshot_writer.h"
#include "exif/jpeg_exif.h"
#include "render/decoded_picture.h"

class SnapshotTaker {
 public:
  // 0, or -1 when the picture is empty, memory runs out or the file cannot be written.
  int Take(const CDecodedPicture& picture, const char* path, const SnapshotWriter& writer,
           const JpegExif* exif) const;
};
