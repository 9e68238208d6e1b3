#pragma once

// The codes and records that cross the engine's boundary: frame codes, stream
// header types and the 28-byte FileInfo record. Little-endian; int is 32 bits.

#include <cstddef>
#include <cstdint>

// A frame's kind: four bytes that spell an AVI-style chunk name in memory order.
constexpr uint32_t FRAME_CODE_VIDEO_KEY = 0x62643030;  // "00db": H.264 IDR / H.265 IRAP with parameter sets
constexpr uint32_t FRAME_CODE_VIDEO = 0x63643030;      // "00dc": other video frame
constexpr uint32_t FRAME_CODE_AUDIO = 0x62773030;      // "00wb": voice frame
constexpr uint32_t FRAME_CODE_AUDIO2 = 0x62773130;     // "01wb": second audio stream, not played

// Stream headers handed to InputData in place of a frame code.
constexpr int STREAM_HEADER_LIVE = 1;           // int at offset 4: 3 or 4 means H.265
constexpr int STREAM_HEADER_PLAYBACK_H264 = 2;
constexpr int STREAM_HEADER_PLAYBACK_H265 = 3;

// Largest payload of one frame.
constexpr int MAX_FRAME_BYTES = 409600;

#pragma pack(push, 1)

// What GetFileInfo and QueryFileInfo fill. Year bytes: year - 2000 for 2001..2255,
// the year's low byte otherwise. The end fields are filled by QueryFileInfo only.
struct FileInfo {
  int32_t durationSec;  // milliseconds / 1000, truncated
  int32_t reserved;     // not written
  uint8_t startYear;
  uint8_t startMonth;
  uint8_t startDay;
  uint8_t startHour;
  uint8_t startMinute;
  uint8_t startSecond;
  uint8_t endYear;
  uint8_t endMonth;
  uint8_t endDay;
  uint8_t endHour;    // 255 when the end time cannot be formed
  uint8_t endMinute;  // 255 likewise
  uint8_t endSecond;  // 255 likewise
  uint16_t channelMask;
  uint16_t padding;
  int32_t isH265;  // 1 when the file's codec number is 10 or more
};

#pragma pack(pop)

static_assert(sizeof(FileInfo) == 28);
static_assert(offsetof(FileInfo, startYear) == 8);
static_assert(offsetof(FileInfo, endYear) == 14);
static_assert(offsetof(FileInfo, endSecond) == 19);
static_assert(offsetof(FileInfo, channelMask) == 20);
static_assert(offsetof(FileInfo, isH265) == 24);
