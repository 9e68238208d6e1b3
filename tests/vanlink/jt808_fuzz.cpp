// The JT/T 808 frame splitter, frame decoder, package assembler and every message body
// against any bytes from a terminal.

#include <cstddef>
#include <cstdint>

#include "vanlink/jt/jt808_frame.h"
#include "vanlink/jt/jt808_messages.h"
#include "vanlink/jt/jt808_packages.h"

// Feeds the input in two halves to one splitter, so a frame may straddle the seam: 5 bytes arrive
// as 2 and then 3. A frame that decodes goes through the body decoders and then into the package
// assembler, and a message completed there is decoded again as the two list-like bodies. Results
// are ignored, since a run looks for crashes and sanitizer reports, not for right answers.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  jt::FrameSplitter splitter;
  jt::PackageAssembler packages;
  const size_t split = size / 2;
  int64_t nowMs = 0;
  for (int pass = 0; pass < 2; ++pass) {
    splitter.Append(data + (pass ? split : 0), pass ? size - split : split);
    std::vector<uint8_t> frame;
    while (splitter.Next(frame)) {
      jt::Message message;
      if (jt::DecodeFrame(frame.data(), frame.size(), message) != jt::FrameCheck::Ok) continue;
      // Every body decoder on every message, whatever its id says.
      const std::vector<uint8_t>& body = message.body;
      jt::GeneralReply reply;
      jt::Registration registration;
      jt::RegistrationReply registered;
      jt::Authentication auth;
      jt::Position position;
      std::vector<jt::Position> batch;
      jt::AvAttributes attributes;
      jt::LiveRequest live;
      jt::LiveControl control;
      jt::ResourceQuery query;
      jt::ResourceList list;
      jt::PlaybackRequest playback;
      jt::PlaybackControl playbackControl;
      jt::Decode(body, reply);
      jt::Decode(body, message.head.v2019, registration);
      jt::Decode(body, registered);
      jt::Decode(body, message.head.v2019, auth);
      jt::Decode(body, position);
      jt::DecodeBatch(body, batch);
      jt::Decode(body, attributes);
      jt::Decode(body, live);
      jt::Decode(body, control);
      jt::Decode(body, query);
      jt::Decode(body, list);
      jt::Decode(body, playback);
      jt::Decode(body, playbackControl);
      // This has to follow the decoders above, because it moves the message away and body refers
      // into it. Time steps one second per decoded frame instead of following a real clock, so the
      // same input repeats the same run.
      if (auto whole = packages.Add(std::move(message), nowMs += 1000)) {
        jt::Decode(whole->body, list);
        jt::DecodeBatch(whole->body, batch);
      }
    }
  }
  return 0;
}
