#pragma once

// ffmpeg's own decoding of a test stream, the reference the decoders are compared with.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ffmpeg's decoding of the stream (`ffmpeg -i stream -f rawvideo -pix_fmt yuv420p`,
// written beside it): every picture one after another, empty when ffmpeg failed.
std::vector<uint8_t> ReferenceDecode(const std::string& streamPath);
// Bytes of one width x height 4:2:0 picture in ffmpeg's raw output.
size_t RawPictureSize(int width, int height);
