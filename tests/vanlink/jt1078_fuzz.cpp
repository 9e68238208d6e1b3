// The JT/T 1078 stream packet splitter and frame reassembly against any bytes from a
// terminal's media connection.

#include <cstddef>
#include <cstdint>

#include "vanlink/jt/jt1078_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  jt::PacketSplitter splitter;
  jt::FrameAssembler frames;
  const size_t split = size / 3;
  for (int pass = 0; pass < 2; ++pass) {
    splitter.Append(data + (pass ? split : 0), pass ? size - split : split);
    jt::Packet packet;
    while (splitter.Next(packet)) {
      const jt::FrameAssembler::Frame* frame = nullptr;
      if (frames.Add(packet, frame) && !frame->data.empty()) {
        volatile uint8_t last = frame->data.back();
        (void)last;
      }
    }
  }
  return 0;
}
