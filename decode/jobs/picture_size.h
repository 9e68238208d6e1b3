#pragma once

// The picture size a key frame's sequence parameter set gives (libavcodec's parser), for
// sources that do not state it. Keeps no state; any thread.

#include <cstdint>

// true with *width and *height from the access unit (codec 1 H.264, 11 H.265).
bool PictureSizeOfKeyFrame(int codec, const uint8_t* data, int length, int* width, int* height);
