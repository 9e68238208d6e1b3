// The protocol's parsers against any bytes: the stream of messages and every payload
// kind, the discovery datagrams.

#include <cstddef>
#include <cstdint>

#include "vanlink/wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vanlink;
  uint32_t id = 0;
  UnitInfo unit;
  DecodeSearchRequest(data, size, id);
  DecodeSearchAnswer(data, size, size > 8 ? data[8] : 0, unit);

  // Fed in two pieces, as a socket hands them over.
  MessageAssembler assembler;
  const size_t split = size / 3;
  assembler.Append(data, split);
  Message message;
  for (int pass = 0; pass < 2; ++pass) {
    while (assembler.Next(message) == MessageAssembler::Result::Message) {
      const std::vector<uint8_t>& p = message.payload;
      Status status;
      Login login;
      LiveStart live;
      SearchRequest search;
      RecordEntry record;
      PlayStart play;
      PositionReport position;
      FrameView frame;
      std::string text;
      uint8_t flag;
      Decode(p, unit);
      Decode(p, status, kMaxConfigText);
      Decode(p, login);
      Decode(p, live);
      Decode(p, search);
      Decode(p, record);
      Decode(p, play);
      Decode(p, position);
      if (Decode(p, frame) && frame.length > 0) {
        volatile uint8_t last = frame.data[frame.length - 1];
        (void)last;
      }
      DecodeText(p, kMaxConfigText, text);
      DecodeFlag(p, flag);
    }
    assembler.Append(data + split, size - split);
  }
  return 0;
}
