/*
 * Turns an AsfHeaderInfo into the bytes of an ASF header object, and builds the short header of
 * the data object behind it. BuildAsfHeader opens the outer object, and the Put functions append
 * the nested ones to the same little-endian writer in file order. Lengths that come before their
 * contents are handled in two ways: object sizes and the object count are patched in afterwards,
 * while stream formats and the header extension's contents are first built in a writer of their
 * own and then copied. No state survives a call.
 */
#include <string_view>

#include "asf_header.h"
#include "asf_fields.h"

namespace {

constexpr uint16_t kWaveFormatExtensible = 0xFFFE;
constexpr size_t kBitmapInfoHeaderBytes = 40;

void PutFileProperties(lumo::LeWriter& out, const AsfHeaderInfo& info) {
  // Fixed length: 24 bytes of GUID and size, 16 of file id, six 64-bit and four 32-bit fields make
  // 104.
  const size_t object = BeginObject(out, asf_guid::kFileProperties);
  PutGuid(out, info.fileId);
  out.U64(info.fileSize);
  out.U64(info.creationTime);
  out.U64(info.dataPackets);
  out.U64(info.playDuration);
  out.U64(info.sendDuration);
  out.U64(info.prerollMs);
  out.U32(info.flags);
  // Minimum and maximum packet size. Writing the same value twice declares packets of one fixed
  // size.
  out.U32(info.packetSize);
  out.U32(info.packetSize);
  out.U32(info.maxBitrate);
  EndObject(out, object);
}

void PutVideoFormat(lumo::LeWriter& out, const AsfStreamInfo& s) {
  out.U32(static_cast<uint32_t>(s.width));
  out.U32(static_cast<uint32_t>(s.height));
  out.U8(2);  // reserved flags, 2 by the format's rule
  // Both sizes cover the bitmap header and the codec data: 30 bytes of codec data give 70 twice.
  // This one has 16 bits, so codec data must stay within 65495 bytes.
  out.U16(kBitmapInfoHeaderBytes + s.codecData.size());
  out.U32(kBitmapInfoHeaderBytes + s.codecData.size());
  out.U32(static_cast<uint32_t>(s.width));
  out.U32(static_cast<uint32_t>(s.height));
  out.U16(1);   // planes
  out.U16(24);  // bits per pixel of the decoded picture
  out.U32(s.fourcc);
  out.Zeros(20);  // image size, resolution, colours: not used by compressed video
  out.Bytes(s.codecData.data(), s.codecData.size());
}

// WAVEFORMATEXTENSIBLE whose sub-format names voice frames of the stream's codec, or
// a plain WAVEFORMATEX of a standard format.
void PutAudioFormat(lumo::LeWriter& out, const AsfStreamInfo& s) {
  out.U16(s.voiceFrames ? kWaveFormatExtensible : s.formatTag);
  out.U16(s.channels);
  out.U32(s.sampleRate);
  out.U32(s.bytesPerSecond);
  out.U16(s.blockAlign);
  out.U16(s.bitsPerSample);
  if (!s.voiceFrames) {
    out.U16(0);  // no format data
    return;
  }
  // Bytes that follow this field: 2 for the valid bits, 4 for the speaker mask and 16 for the
  // sub-format GUID.
  out.U16(22);
  out.U16(s.bitsPerSample);
  out.U32(s.channels == 1 ? 0x4 : 0x3);  // front centre, or front left and right
  AsfGuid sub = asf_guid::kVoiceFrameSubFormat;
  // The codec number replaces the GUID's first four bytes, low byte first: codec 2 gives 02 00 00
  // 00. The other twelve bytes stay fixed and mark the format as voice frames.
  for (int i = 0; i < 4; ++i) sub.bytes[i] = static_cast<uint8_t>(s.voiceCodec >> (8 * i));
  PutGuid(out, sub);
}

void PutBinaryFormat(lumo::LeWriter& out, const AsfStreamInfo& s) {
  PutGuid(out, asf_guid::kPositionDataType);
  PutGuid(out, AsfGuid{});  // no subtype
  out.U32(0);           // samples of varying size
  out.U32(0);           // no temporal compression
  out.U32(0);
  PutGuid(out, AsfGuid{});  // no format type
  out.U32(s.formatData.size());
  out.Bytes(s.formatData.data(), s.formatData.size());
}

void PutStreamProperties(lumo::LeWriter& out, const AsfStreamInfo& s) {
  // Built apart because its length is written ahead of it, after the GUIDs that depend on the
  // stream's type.
  lumo::LeWriter specific;
  const AsfGuid* type = &asf_guid::kBinaryMedia;
  if (s.type == AsfStreamType::Video) {
    type = &asf_guid::kVideoMedia;
    PutVideoFormat(specific, s);
  } else if (s.type == AsfStreamType::Audio) {
    type = &asf_guid::kAudioMedia;
    PutAudioFormat(specific, s);
  } else {
    // Every type but video and audio ends here, Other included, and is declared as binary media.
    PutBinaryFormat(specific, s);
  }
  const size_t object = BeginObject(out, asf_guid::kStreamProperties);
  PutGuid(out, *type);
  PutGuid(out, asf_guid::kNoErrorCorrection);
  out.U64(0);  // time offset
  out.U32(specific.Size());
  out.U32(0);  // error correction data
  // The stream number takes the low seven bits of this flags word; the mask keeps the encryption
  // bit at the top clear.
  out.U16(static_cast<uint16_t>(s.number & 0x7F));
  out.U32(0);
  out.Bytes(specific.Result().data(), specific.Size());
  EndObject(out, object);
}

void PutExtendedStreamProperties(lumo::LeWriter& out, const AsfStreamInfo& s) {
  const size_t object = BeginObject(out, asf_guid::kExtendedStreamProperties);
  out.U64(0);  // start time
  out.U64(0);  // end time
  out.Zeros(8 * 4);  // bit rates, buffers, maximum object size, flags: not stated
  out.U16(static_cast<uint16_t>(s.number));
  out.U16(0);  // language
  // In 100 ns units, so 25 frames per second is 400000.
  out.U64(s.timePerFrame);
  out.U16(0);  // stream names
  out.U16(0);  // payload extension systems
  EndObject(out, object);
}

void PutHeaderExtension(lumo::LeWriter& out, const AsfHeaderInfo& info) {
  lumo::LeWriter inner;
  // Without a video stream of known frame time the inner writer stays empty. The extension is
  // still written, with a data size of 0, because BuildAsfHeader counts it unconditionally.
  for (const AsfStreamInfo& s : info.streams)
    if (s.type == AsfStreamType::Video && s.timePerFrame != 0) PutExtendedStreamProperties(inner, s);
  const size_t object = BeginObject(out, asf_guid::kHeaderExtension);
  PutGuid(out, asf_guid::kHeaderExtensionReserved);
  out.U16(6);
  out.U32(inner.Size());
  out.Bytes(inner.Result().data(), inner.Size());
  EndObject(out, object);
}

void PutName(lumo::LeWriter& out, std::string_view name) {
  // The length is in bytes and includes the closing zero: the 18 characters of Lumo/RecordingTime
  // give 38.
  out.U16(2 * (name.size() + 1));
  // Each char is widened to one UTF-16 unit, which suits ASCII names only.
  for (char c : name) out.U16(static_cast<uint8_t>(c));
  out.U16(0);
}

bool PutAttributes(lumo::LeWriter& out, const AsfHeaderInfo& info) {
  constexpr uint16_t kByteArray = 1;
  constexpr uint16_t kDword = 3;
  const uint16_t count = (info.recordingTime ? 1 : 0) + (info.videoStandard ? 1 : 0);
  // Leaves before anything is written; the false tells BuildAsfHeader not to count the object.
  if (count == 0) return false;
  const size_t object = BeginObject(out, asf_guid::kExtendedContentDescription);
  out.U16(count);
  if (info.recordingTime) {
    PutName(out, kRecordingTimeAttribute);
    out.U16(kByteArray);
    out.U16(info.recordingTime->size());
    out.Bytes(info.recordingTime->data(), info.recordingTime->size());
  }
  if (info.videoStandard) {
    PutName(out, kVideoStandardAttribute);
    out.U16(kDword);
    out.U16(4);
    out.U32(*info.videoStandard);
  }
  EndObject(out, object);
  return true;
}

}  // namespace

// The length depends on the streams, their types and formats, the sizes of their codec and format
// data, whether a video timePerFrame is 0, and the attributes present. A header rewritten in place
// must keep all of these; sizes, times and counts may change.
std::vector<uint8_t> BuildAsfHeader(const AsfHeaderInfo& info) {
  lumo::LeWriter out;
  const size_t header = BeginObject(out, asf_guid::kHeader);
  const size_t countAt = out.Size();
  out.U32(0);
  out.U8(1);  // the two reserved bytes, 1 and 2 by the format's rule
  out.U8(2);
  uint32_t objects = 2;  // file properties and header extension
  PutFileProperties(out, info);
  for (const AsfStreamInfo& s : info.streams) {
    PutStreamProperties(out, s);
    ++objects;
  }
  PutHeaderExtension(out, info);
  if (PutAttributes(out, info)) ++objects;
  // Fills the placeholder: two streams and an attributes object give 5.
  out.UintAt(countAt, objects, 4);
  EndObject(out, header);
  return std::move(out.Result());
}

// objectSize comes from the caller since it also covers the packets written later, so BeginObject
// and EndObject do not fit here. The fields add up to kDataObjectHeaderBytes: 16 + 8 + 16 + 8 + 2.
// fileId must equal the one in the file properties.
std::vector<uint8_t> BuildDataObjectHeader(const AsfGuid& fileId, uint64_t objectSize, uint64_t packets) {
  lumo::LeWriter out;
  PutGuid(out, asf_guid::kData);
  out.U64(objectSize);
  PutGuid(out, fileId);
  out.U64(packets);
  out.U8(1);  // reserved, 0x0101 by the format's rule
  out.U8(1);
  return std::move(out.Result());
}
