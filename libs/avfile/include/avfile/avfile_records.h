#pragma once

// The records that libavfile fills and takes: the 32-byte frame record and the file
// information record. Packed, little-endian; offsets are checked at compile time.

#include <cstddef>
#include <cstdint>

#include "platform/types.h"

// Frame kinds of AVFILE_FRAME::type.
enum AvFileFrameType : int32_t {
  AVFILE_FRAME_NONE = -1,  // an empty second record (frame2 of the read calls)
  AVFILE_FRAME_VIDEO_KEY = 0,
  AVFILE_FRAME_VIDEO = 1,
  AVFILE_FRAME_AUDIO = 2,
  // Where the unit was: NMEA 0183 sentences as text (each ending in CR LF), channel 0.
  // Read only by an open that asks for positions (AVFILE_OPEN_POSITIONS); other
  // opens pass over them, so callers that play pictures and sound never see one.
  AVFILE_FRAME_POSITION = 3,
};

// Codec numbers of AVFILE_FILEINFO::codec. 10 is left unused: readers take 10 or
// more as H.265 and at most 10 as H.264, so no file carries the number they disagree on.
constexpr int32_t AVFILE_CODEC_H264 = 1;
constexpr int32_t AVFILE_CODEC_H265 = 11;

// Bits of AVFILE_FILEINFO::flags.
constexpr uint32_t AVFILE_INFO_INDEXED = 1;  // the writer closed the file: its index was read
constexpr uint32_t AVFILE_INFO_REBUILT = 2;  // no usable index: it was rebuilt by scanning the file
constexpr uint32_t AVFILE_INFO_DAMAGED = 4;  // damaged bytes between frames were skipped
constexpr uint32_t AVFILE_INFO_TORN = 8;     // the file ends inside a frame (the writer never closed)

#pragma pack(push, 1)

// One frame. On 32-bit builds the payload pointer is 4 bytes followed by a reserved
// word; on 64-bit builds the pointer takes both, so the record keeps its 32 bytes and
// every other field its offset.
struct AVFILE_FRAME {
  uint64_t pts;  // microseconds
#if UINTPTR_MAX == 0xFFFFFFFFu
  uint8_t* data;
  uint32_t reserved0;  // 0 when writing
#else
  uint8_t* data;  // owned by the library when reading, by the caller when writing
#endif
  int32_t length;  // payload bytes
  uint32_t reserved1;  // 0 when writing
  int32_t type;     // AvFileFrameType
  int32_t channel;  // 0..7 inside the file
};

// The file information record. The engine reads start, durationMs, codec and
// channelMask; the other words are the library's own.
struct AVFILE_FILEINFO {
  SYSTEMTIME start;     // local time the recording began
  uint32_t durationMs;  // from the first frame to the end of the last one
  uint32_t flags;       // AVFILE_INFO_*
  int32_t codec;        // AVFILE_CODEC_*; 10 or more: H.265
  uint64_t firstPts;    // time stamp of the first frame, 0 when the file holds none
  uint32_t frameCount;  // frames of every kind and channel
  uint32_t keyFrameCount;
  uint32_t damagedRegions;  // stretches of damaged bytes skipped so far
  uint16_t channelMask;     // bit n: the file holds channel n
  uint16_t version;         // format version of the file
};

#pragma pack(pop)

static_assert(sizeof(AVFILE_FRAME) == 32);
static_assert(offsetof(AVFILE_FRAME, pts) == 0);
static_assert(offsetof(AVFILE_FRAME, data) == 8);
static_assert(offsetof(AVFILE_FRAME, length) == 16);
static_assert(offsetof(AVFILE_FRAME, type) == 24);
static_assert(offsetof(AVFILE_FRAME, channel) == 28);

static_assert(sizeof(AVFILE_FILEINFO) == 52);
static_assert(offsetof(AVFILE_FILEINFO, start) == 0);
static_assert(offsetof(AVFILE_FILEINFO, durationMs) == 16);
static_assert(offsetof(AVFILE_FILEINFO, codec) == 24);
static_assert(offsetof(AVFILE_FILEINFO, firstPts) == 28);
static_assert(offsetof(AVFILE_FILEINFO, damagedRegions) == 44);
static_assert(offsetof(AVFILE_FILEINFO, channelMask) == 48);
