/*
 * Breaks one data packet into payload records. ParseAsfPacket reads the flag bytes that set the
 * width of the later fields, cuts off the padding and then walks the payloads, passing compressed
 * groups to SplitCompressed. The records point into the caller's buffer and nothing is copied, so
 * they are valid only while that buffer is unchanged.
 */
#include "asf_packet.h"

#include "asf_fields.h"

namespace {

constexpr uint8_t kErrorCorrectionPresent = 0x80;

// A compressed payload: several whole media objects, each behind a one-byte size,
// their presentation times apart by a fixed delta.
bool SplitCompressed(const AsfPayload& group, uint8_t timeDelta, std::vector<AsfPayload>& out) {
  lumo::LeReader in(group.data, group.length);
  uint32_t index = 0;
  while (in.Remaining() > 0) {
    const uint8_t bytes = in.U8();
    const uint8_t* data = in.Bytes(bytes);
    if (!data) return false;
    AsfPayload p = group;
    p.objectNumber = group.objectNumber + index;
    p.offset = 0;
    p.objectSize = bytes;
    // With a group time of 1000 and a delta of 40, the objects get 1000, 1040 and 1080. An empty
    // one is not output but still uses up its number and time.
    p.presentationMs = group.presentationMs + index * timeDelta;
    p.data = data;
    p.length = bytes;
    if (bytes > 0) out.push_back(p);
    ++index;
  }
  return true;
}

}  // namespace

bool ParseAsfPacket(const uint8_t* packet, size_t size, std::vector<AsfPayload>& out, uint32_t* sendTimeMs) {
  lumo::LeReader in(packet, size);
  uint8_t flags = in.U8();
  if (flags & kErrorCorrectionPresent) {
    // Error correction data: its length in the low nibble; opaque data or another
    // length type are not in use by any writer.
    if ((flags & 0x70) != 0) return false;
    in.Skip(flags & 0x0F);
    flags = in.U8();
    if (flags & kErrorCorrectionPresent) return false;
  }
  // Each type is a two-bit width code: none, 1, 2 or 4 bytes. Flags of 0x11 mean several payloads
  // and a 2-byte padding length.
  const bool multiple = flags & 1;
  const int sequenceType = (flags >> 1) & 3;
  const int paddingType = (flags >> 3) & 3;
  const int packetLengthType = (flags >> 5) & 3;
  const uint8_t property = in.U8();
  const int replicatedType = property & 3;
  const int offsetType = (property >> 2) & 3;
  const int objectNumberType = (property >> 4) & 3;
  const int streamNumberType = (property >> 6) & 3;
  const uint32_t packetLength = ReadSized(in, packetLengthType);
  ReadSized(in, sequenceType);
  const uint32_t padding = ReadSized(in, paddingType);
  const uint32_t sendTime = in.U32();
  in.U16();  // duration
  if (!in.Ok()) return false;
  if (sendTimeMs) *sendTimeMs = sendTime;
  size_t used = size;
  if (packetLengthType != 0) {
    // A length short of the current position would make the subtractions below wrap.
    if (packetLength > size || packetLength < in.Position()) return false;
    used = packetLength;
  }
  if (padding > used - in.Position()) return false;
  // For 3200 bytes with 100 of padding and 14 already read, the body is 3086 bytes.
  lumo::LeReader body(in.Here(), used - padding - in.Position());

  int count = 1;
  int payloadLengthType = 0;
  if (multiple) {
    const uint8_t payloadFlags = body.U8();
    count = payloadFlags & 0x3F;
    payloadLengthType = (payloadFlags >> 6) & 3;
    // Several payloads can only be told apart when each states its length; a lone payload takes
    // the rest of the body.
    if (payloadLengthType == 0) return false;
  }
  for (int i = 0; i < count; ++i) {
    AsfPayload p;
    const uint32_t stream = ReadSized(body, streamNumberType == 0 ? 1 : streamNumberType);
    p.stream = static_cast<int>(stream & 0x7F);
    p.keyFrame = (stream & 0x80) != 0;
    p.objectNumber = ReadSized(body, objectNumberType);
    p.offset = ReadSized(body, offsetType);
    const uint32_t replicatedBytes = ReadSized(body, replicatedType);
    const uint8_t* replicated = body.Bytes(replicatedBytes);
    p.length = multiple ? ReadSized(body, payloadLengthType) : static_cast<uint32_t>(body.Remaining());
    p.data = body.Bytes(p.length);
    // This must pass before replicated and p.data are used below.
    if (!body.Ok()) return false;
    if (replicatedBytes == 1) {
      // Compressed: the offset field carries the presentation time.
      p.presentationMs = p.offset;
      if (!SplitCompressed(p, replicated[0], out)) return false;
      continue;
    }
    if (replicatedBytes >= 8) {
      lumo::LeReader fields(replicated, replicatedBytes);
      p.objectSize = fields.U32();
      p.presentationMs = fields.U32();
    } else {
      // Without replicated data a payload is a whole object sent at its time.
      if (p.offset != 0) continue;
      // With the size equal to the length, ReadFrame treats the payload as a finished object.
      p.objectSize = p.length;
      p.presentationMs = sendTime;
    }
    if (p.length > 0) out.push_back(p);
  }
  return true;
}
