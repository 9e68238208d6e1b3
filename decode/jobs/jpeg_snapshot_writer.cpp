/*
 * Turns the optional EXIF data into a segment and writes the picture with it; an absent or empty
 * segment reaches WriteJpeg as null.
 */
#include "jobs/jpeg_snapshot_writer.h"

#include <vector>

#include "jobs/jpeg_writer.h"

bool JpegSnapshotWriter::Write(const char* path, const uint8_t* rgb, int width, int height,
                               const JpegExif* exif) const {
  const std::vector<uint8_t> segment = exif ? JpegExifSegment(*exif) : std::vector<uint8_t>();
  return WriteJpeg(path, rgb, width, height, segment.empty() ? nullptr : segment.data(), segment.size()) != 0;
}
