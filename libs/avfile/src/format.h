#pragma once

// The on-disk layout of the container format (docs/avfile-format.md): the file
// header, the record header in front of every frame, the index and the closing
// record. All fields little-endian.

#include <cstddef>
#include <cstdint>

#include "platform/types.h"

namespace avfile {

constexpr uint8_t FILE_MAGIC[8] = {'L', 'U', 'M', 'O', 'A', 'V', 'F', 0x1A};
constexpr uint16_t FORMAT_VERSION = 1;
constexpr size_t FILE_HEADER_SIZE = 64;

constexpr uint32_t RECORD_MARKER = 0x52465641;  // the bytes "AVFR"
constexpr uint8_t RECORD_MARKER_BYTES[4] = {'A', 'V', 'F', 'R'};
constexpr size_t RECORD_HEADER_SIZE = 32;
// Record types: below 0x10 frames (AvFileFrameType: 0..2 pictures and sound, 3
// positions; a reader passes over the kinds it does not know), then the two records of
// a close.
constexpr uint8_t RECORD_POSITION = 3;
constexpr uint8_t RECORD_INDEX = 0x10;
constexpr uint8_t RECORD_END = 0x11;

constexpr uint32_t MAX_FRAME_LENGTH = 409600;
constexpr uint32_t MAX_KEY_FRAMES = 1u << 24;
constexpr size_t INDEX_ENTRY_SIZE = 24;
constexpr size_t END_PAYLOAD_SIZE = 48;
constexpr size_t END_RECORD_SIZE = RECORD_HEADER_SIZE + END_PAYLOAD_SIZE;
constexpr int CHANNELS = 8;

struct FileHeader {
  int32_t codec = 0;
  uint16_t channelMask = 0;  // as the writer declared it
  SYSTEMTIME start{};
};

void EncodeFileHeader(const FileHeader& header, uint8_t out[FILE_HEADER_SIZE]);
// False unless magic, version, size, checksum and fields are all ours.
bool DecodeFileHeader(const uint8_t in[FILE_HEADER_SIZE], FileHeader& header);

struct RecordHeader {
  uint8_t type = 0;
  uint8_t channel = 0;
  uint32_t length = 0;    // payload bytes
  uint32_t sequence = 0;  // the record's number in the file, from 0
  uint64_t pts = 0;
  uint32_t crc = 0;  // over header bytes 0..23 and the payload
  uint32_t prefixCrc = 0;  // the checksum of header bytes 0..23 alone, where both checksums begin
  uint32_t wholeCrc = 0;   // the checksum of all 32 header bytes (joining records' checksums takes it)
};

inline bool IsFrameType(uint8_t type) { return type < RECORD_INDEX; }
// The frames a file's figures (counts, channels, duration, index) are made of.
inline bool IsMediaType(uint8_t type) { return type <= 2; }
constexpr uint32_t MAX_POSITION_LENGTH = 1024;  // AVFILE_MAX_POSITION_BYTES

// Writes the whole header; its checksums cover it and the payload.
void EncodeRecord(const RecordHeader& header, const uint8_t* payload, uint8_t out[RECORD_HEADER_SIZE]);
// Checks marker, header checksum and fields, and fills header. The payload is checked
// separately (PayloadMatches), once it has been read.
bool DecodeRecordHeader(const uint8_t in[RECORD_HEADER_SIZE], RecordHeader& header);
// The fields of a header whose checks held already, without its checksums.
void ReadRecordFields(const uint8_t in[RECORD_HEADER_SIZE], RecordHeader& header);
// The payload against the checksum of a header that DecodeRecordHeader filled.
bool PayloadMatches(const RecordHeader& header, const uint8_t* payload);

struct KeyEntry {
  uint64_t offset = 0;  // of the frame's record header
  uint64_t pts = 0;
  uint32_t channel = 0;
};

void EncodeKeyEntry(const KeyEntry& entry, uint8_t out[INDEX_ENTRY_SIZE]);
KeyEntry DecodeKeyEntry(const uint8_t in[INDEX_ENTRY_SIZE]);

// The payload of the closing record: what the writer knew when it closed.
struct EndRecord {
  uint64_t indexOffset = 0;  // of the index record's header
  uint32_t keyCount = 0;
  uint32_t frameCount = 0;
  uint64_t firstPts = 0;
  uint64_t endPts = 0;
  uint32_t durationMs = 0;
  uint16_t channelMask = 0;  // channels that have frames
};

void EncodeEndRecord(const EndRecord& end, uint8_t out[END_PAYLOAD_SIZE]);
EndRecord DecodeEndRecord(const uint8_t in[END_PAYLOAD_SIZE]);

}  // namespace avfile
