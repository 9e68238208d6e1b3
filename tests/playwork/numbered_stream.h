#pragma once

// Test recordings whose pictures carry their own number: picture n (in presentation
// order) shows n in base 4 on eight vertical stripes of a 64 x 64 picture, the lowest
// digit on the left, so a window, a snapshot or a decoder's output says which picture
// it is. Made at test time with the ffmpeg command.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/memory_window.h"
#include "stream_fixture.h"

namespace playwork_test {

struct NumberedRecipe {
  Codec codec = Codec::H264;
  int bFrames = 0;
  int keyInterval = 25;
  int pictures = 50;
};

// An access unit of a numbered stream, in decoding order, and the number of its picture.
struct NumberedUnit {
  AccessUnit unit;
  int number = -1;
};

// The units of the stream, each with its picture's number as ffmpeg's decoder shows it.
// None, with a line on standard error, when the stream could not be made or read.
std::vector<NumberedUnit> NumberedStream(const NumberedRecipe& recipe);

// A recording of one channel (file channel 0) of the stream, its frames in decoding
// order, picture n at firstPts + n x FRAME_US; with a voice frame of 40 ms before each
// picture's time when sound is set. Made once per recipe and process.
std::string NumberedRecording(const NumberedRecipe& recipe, uint64_t firstPts, bool sound = false);

// The number a window shows, -1 when a stripe shows no digit. The picture fills the window.
int ShownNumber(const MemoryWindow& window);
// The number of a luma plane of a numbered picture of width x height pixels, -1 as above.
int NumberOfLuma(const uint8_t* luma, int stride, int width, int height);
// The number of the picture a snapshot saved, -1 as above (or for no readable JPEG file).
int SnapshotNumber(const std::string& path);

}  // namespace playwork_test
