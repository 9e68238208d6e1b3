#pragma once

// What a snapshot's EXIF says of its picture: when it was taken, to the millisecond,
// as local time with its offset from UTC, and the channel that took it. No lock of its
// own; the engine's host thread (under the channel lock).

#include <cstdint>

#include "exif/jpeg_exif.h"
#include "lumo/frame_formats.h"

// A recorded file's picture: the recording's start (the recorder's local time) plus
// pictureMs; the offset is this computer's at that time (the file does not name the
// unit's zone). channel: the file channel, 0..7.
JpegExif RecordedPictureExif(const FileInfo& file, int64_t pictureMs, int channel);
// A picture of a stream without a recording start (live): this computer's clock at
// unixMs; the engine does not know the unit's channel of it, the player adds what it knows.
JpegExif LivePictureExif(int64_t unixMs);
