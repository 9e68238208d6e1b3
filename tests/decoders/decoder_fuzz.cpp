// libFuzzer target: arbitrary bytes as a stream of access units for each of the
// engine's decoders. The first byte picks the decoder; the rest is cut into units of
// the lengths given by each unit's 2-byte (little-endian) prefix.

#include <cstddef>
#include <cstdint>

extern "C" {
#include <libavutil/log.h>
}

#include "decoders/h265.h"
#include "decoders/hw26x_decoder.h"

namespace {

// Reads every byte of a picture the owner would copy.
template <class Decoder>
void TouchPicture(const Decoder& decoder) {
  volatile uint8_t sink = 0;
  const int width = decoder.PictureWidth();
  const int height = decoder.PictureHeight();
  for (int plane = 0; plane < 3; ++plane) {
    const int rowBytes = plane == 0 ? width : (width + 1) / 2;
    const int rows = plane == 0 ? height : (height + 1) / 2;
    for (int row = 0; row < rows; ++row)
      for (int x = 0; x < rowBytes; ++x)
        sink = sink + decoder.PicturePlane(plane)[static_cast<ptrdiff_t>(row) * decoder.PictureStride(plane) + x];
  }
}

template <class Decoder>
void FeedUnits(Decoder& decoder, const uint8_t* data, size_t size) {
  while (size >= 2) {
    size_t length = data[0] | (data[1] << 8);
    data += 2;
    size -= 2;
    if (length > size) length = size;
    if (decoder.Decode(data, static_cast<int>(length)) == 1) TouchPicture(decoder);
    data += length;
    size -= length;
  }
  while (decoder.Decode(nullptr, 0) == 1) TouchPicture(decoder);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  av_log_set_level(AV_LOG_QUIET);  // libavcodec would report every damaged unit
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int choice = data[0] % 3;
  if (choice == 2) {
    CH265 decoder;
    if (decoder.Create()) FeedUnits(decoder, data + 1, size - 1);
  } else {
    CHW26XDecoder decoder;
    if (decoder.Open(0, choice, nullptr, 0, 0)) FeedUnits(decoder, data + 1, size - 1);
  }
  return 0;
}
