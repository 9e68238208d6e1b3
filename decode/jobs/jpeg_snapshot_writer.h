#pragma once

// JpegSnapshotWriter: the engine's snapshots as JPEG files with their EXIF
// (WriteJpeg). Keeps no state; any thread.

#include "engine/snapshot_writer.h"

class JpegSnapshotWriter : public SnapshotWriter {
 public:
  bool Write(const char* path, const uint8_t* rgb, int width, int height, const JpegExif* exif) const override;
};
