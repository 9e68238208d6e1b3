/*
 * Turns the bytes of an ASF header object into an AsfHeaderInfo. ParseAsfHeader checks the outer
 * object, then walks its children with ForEachObject, which gives each handler a reader limited to
 * that child's body, so a handler cannot run into the next object. The first walk collects file
 * properties, streams and content attributes. The second opens the header extension, whose entries
 * only add to streams that are already in the list, so the two walks must keep their order.
 */
#include <algorithm>
#include <cstring>
#include <string_view>

#include "asf/asf.h"
#include "asf_header.h"
#include "asf_fields.h"

namespace {

constexpr size_t kObjectHeaderBytes = 24;  // GUID and 64-bit size
// ParseFileProperties leaves a packet size of 0 when packets vary in size; that falls below this
// minimum and is refused too.
constexpr uint32_t kMinPacketSize = 16;
constexpr uint32_t kMaxPacketSize = 1 << 20;
constexpr uint16_t kWaveFormatExtensible = 0xFFFE;

// An ASF name: UTF-16LE code units, usually ending in a null unit.
bool NameIs(const uint8_t* name, size_t bytes, std::string_view expected) {
  // An odd last byte is dropped. Trailing null units are not compared: "AB" plus one null is 6
  // bytes, 3 units, cut to 2.
  size_t units = bytes / 2;
  while (units > 0 && name[2 * (units - 1)] == 0 && name[2 * (units - 1) + 1] == 0) --units;
  if (units != expected.size()) return false;
  for (size_t i = 0; i < units; ++i)
    if (name[2 * i + 1] != 0 || name[2 * i] != static_cast<uint8_t>(expected[i])) return false;
  return true;
}

void ParseVideo(lumo::LeReader& in, AsfStreamInfo& s) {
  in.U32();  // encoded width and height repeat the bitmap header's
  in.U32();
  in.U8();
  const uint16_t formatBytes = in.U16();
  // The declared size is capped by what is left, so an overlong value cannot carry the reader past
  // the stream's own data.
  lumo::LeReader bih(in.Here(), std::min<size_t>(formatBytes, in.Remaining()));
  bih.U32();
  s.width = static_cast<int32_t>(bih.U32());
  // INT32_MIN is left as it is below because its negation does not fit in int32_t.
  s.height = static_cast<int32_t>(bih.U32());
  bih.U16();
  bih.U16();
  s.fourcc = bih.U32();
  // This ends the 40-byte bitmap header (4+4+4+2+2+4+20). What follows is codec data: a format of
  // 70 bytes leaves 30.
  bih.Skip(20);
  if (bih.Ok()) s.codecData.assign(bih.Here(), bih.Here() + bih.Remaining());
  // A negative height is a top-down bitmap; the picture is as tall either way.
  if (s.height < 0 && s.height != INT32_MIN) s.height = -s.height;
}

void ParseAudio(lumo::LeReader& in, AsfStreamInfo& s) {
  s.formatTag = in.U16();
  s.channels = in.U16();
  s.sampleRate = in.U32();
  s.bytesPerSecond = in.U32();
  s.blockAlign = in.U16();
  s.bitsPerSample = in.U16();
  // The extension needs its 2-byte size field and 22 bytes after it; without them the plain fields
  // already read stand alone.
  if (s.formatTag != kWaveFormatExtensible || in.Remaining() < 2 + 22) return;
  if (in.U16() < 22) return;
  in.U16();  // valid bits
  in.U32();  // channel mask
  const uint8_t* sub = in.Bytes(16);
  // Only the last 12 bytes of the subformat are compared, since its first 4 carry the voice codec
  // and differ between files.
  if (!sub || std::memcmp(sub + 4, asf_guid::kVoiceFrameSubFormat.bytes.data() + 4, 12) != 0) return;
  s.voiceFrames = true;
  s.voiceCodec = lumo::LeReader(sub, 16).U32();
}

void ParseBinary(lumo::LeReader& in, AsfStreamInfo& s) {
  in.Skip(16 + 16 + 4 + 4 + 4 + 16);  // major type, subtype, sample flags and size, format type
  const uint32_t bytes = in.U32();
  // A length beyond the remaining bytes yields null, and formatData stays empty while the stream
  // itself is kept.
  const uint8_t* data = in.Bytes(bytes);
  if (data) s.formatData.assign(data, data + bytes);
}

void ParseStreamProperties(lumo::LeReader in, AsfHeaderInfo& out) {
  const uint8_t* type = in.Bytes(16);
  in.Skip(16 + 8);  // error correction type, time offset
  const uint32_t typeBytes = in.U32();
  in.U32();  // error correction data length
  const uint16_t flags = in.U16();
  in.U32();
  const uint8_t* typeData = in.Bytes(typeBytes);
  if (!in.Ok() || !type) return;
  AsfStreamInfo s;
  // The number is the low 7 bits, so it is 1..127 once 0 is refused; CAsfReader indexes its 128
  // partial objects with it. Flags of 0x8002 give stream 2.
  s.number = flags & 0x7F;
  if (s.number == 0) return;
  // The first description of a number wins, which keeps lookups by number unambiguous.
  for (const AsfStreamInfo& known : out.streams)
    if (known.number == s.number) return;
  lumo::LeReader specific(typeData, typeBytes);
  if (asf_guid::kVideoMedia.Matches(type)) {
    s.type = AsfStreamType::Video;
    ParseVideo(specific, s);
  } else if (asf_guid::kAudioMedia.Matches(type)) {
    s.type = AsfStreamType::Audio;
    ParseAudio(specific, s);
  } else if (asf_guid::kBinaryMedia.Matches(type)) {
    s.type = AsfStreamType::Binary;
    ParseBinary(specific, s);
  } else if (asf_guid::kCommandMedia.Matches(type)) {
    s.type = AsfStreamType::Binary;
  }
  out.streams.push_back(std::move(s));
}

bool ParseFileProperties(lumo::LeReader in, AsfHeaderInfo& out) {
  const uint8_t* id = in.Bytes(16);
  out.fileSize = in.U64();
  out.creationTime = in.U64();
  out.dataPackets = in.U64();
  out.playDuration = in.U64();
  out.sendDuration = in.U64();
  out.prerollMs = in.U64();
  out.flags = in.U32();
  const uint32_t minPacket = in.U32();
  const uint32_t maxPacket = in.U32();
  out.maxBitrate = in.U32();
  // The check comes before the copy because id is not usable when the body was too short. The
  // other fields of out may already be written.
  if (!in.Ok()) return false;
  std::memcpy(out.fileId.bytes.data(), id, 16);
  out.packetSize = minPacket == maxPacket ? minPacket : 0;
  return true;
}

void ParseExtendedStreamProperties(lumo::LeReader in, AsfHeaderInfo& out) {
  in.Skip(8 + 8 + 8 * 4);
  const int number = in.U16() & 0x7F;
  in.U16();
  const uint64_t timePerFrame = in.U64();
  if (!in.Ok()) return;
  // A number not in the list is ignored, so the streams must have been parsed before this runs.
  for (AsfStreamInfo& s : out.streams)
    if (s.number == number) s.timePerFrame = timePerFrame;
}

// Runs handle(guid, body) for each object in [data, data + size); false when an
// object's size does not fit.
template <typename Handler>
bool ForEachObject(const uint8_t* data, size_t size, Handler handle) {
  lumo::LeReader in(data, size);
  while (in.Remaining() >= kObjectHeaderBytes) {
    const uint8_t* guid = in.Bytes(16);
    const uint64_t objectSize = in.U64();
    // The lower bound is tested first so that the subtraction cannot wrap. A size of 24 is an
    // object with an empty body.
    if (objectSize < kObjectHeaderBytes || objectSize - kObjectHeaderBytes > in.Remaining()) return false;
    const size_t bodyBytes = static_cast<size_t>(objectSize - kObjectHeaderBytes);
    handle(guid, lumo::LeReader(in.Here(), bodyBytes));
    // The walk advances by the declared size, whatever the handler read from its own reader.
    in.Skip(bodyBytes);
  }
  return true;
}

void ParseHeaderExtension(lumo::LeReader in, AsfHeaderInfo& out) {
  in.Skip(16 + 2);
  const uint32_t bytes = in.U32();
  const uint8_t* data = in.Bytes(bytes);
  if (!data) return;
  // The result is dropped on purpose of leniency: a broken nested list ends this walk, but what
  // was applied before stays and the header is still accepted.
  ForEachObject(data, bytes, [&](const uint8_t* guid, lumo::LeReader body) {
    if (asf_guid::kExtendedStreamProperties.Matches(guid)) ParseExtendedStreamProperties(body, out);
  });
}

void ParseExtendedContentDescription(lumo::LeReader in, AsfHeaderInfo& out) {
  constexpr uint16_t kByteArray = 1;
  constexpr uint16_t kDword = 3;
  const uint16_t count = in.U16();
  for (uint16_t i = 0; i < count && in.Ok(); ++i) {
    const uint16_t nameBytes = in.U16();
    const uint8_t* name = in.Bytes(nameBytes);
    const uint16_t valueType = in.U16();
    const uint16_t valueBytes = in.U16();
    const uint8_t* value = in.Bytes(valueBytes);
    // A cut-off entry ends the list; values taken from earlier entries remain.
    if (!in.Ok()) return;
    // The exact length of 6 is what lets FillFileInfo read six bytes without a check of its own.
    if (valueType == kByteArray && valueBytes == 6 && NameIs(name, nameBytes, kRecordingTimeAttribute))
      out.recordingTime = std::vector<uint8_t>(value, value + 6);
    else if (valueType == kDword && valueBytes == 4 && NameIs(name, nameBytes, kVideoStandardAttribute))
      out.videoStandard = lumo::LeReader(value, valueBytes).U32();
  }
}

}  // namespace

int ParseAsfHeader(const uint8_t* data, size_t size, AsfHeaderInfo& out) {
  out = AsfHeaderInfo{};
  lumo::LeReader in(data, size);
  if (!ReadGuid(in, asf_guid::kHeader)) return ASF_ERR_FORMAT;
  // The buffer must hold exactly the header object, neither more nor less.
  if (in.U64() != size) return ASF_ERR_FORMAT;
  in.U32();  // object count: the objects themselves are what counts
  in.U16();  // two reserved bytes
  if (!in.Ok()) return ASF_ERR_FORMAT;
  bool haveFileProperties = false;
  const bool fits = ForEachObject(in.Here(), in.Remaining(), [&](const uint8_t* guid, lumo::LeReader body) {
    // The call stands left of the || so that it runs for every such object; one good one is
    // enough.
    if (asf_guid::kFileProperties.Matches(guid))
      haveFileProperties = ParseFileProperties(body, out) || haveFileProperties;
    else if (asf_guid::kStreamProperties.Matches(guid))
      ParseStreamProperties(body, out);
    else if (asf_guid::kExtendedContentDescription.Matches(guid))
      ParseExtendedContentDescription(body, out);
  });
  if (!fits || !haveFileProperties) return ASF_ERR_FORMAT;
  // The extended stream properties may come before the stream they describe.
  ForEachObject(in.Here(), in.Remaining(), [&](const uint8_t* guid, lumo::LeReader body) {
    // The first walk used a reader of its own, so `in` still stands at the first child here.
    if (asf_guid::kHeaderExtension.Matches(guid)) ParseHeaderExtension(body, out);
  });
  if (out.packetSize < kMinPacketSize || out.packetSize > kMaxPacketSize) return ASF_ERR_UNSUPPORTED;
  return ASF_OK;
}
