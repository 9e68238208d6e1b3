#pragma once

// The records that libavfile fills and takes: the 32-byte frame record and the file
// information record. Packed, little-endian; offsets are checked at compile time.

#include <cstddef>
#include <cstdint>

#include "platform/types.h"

// Frame kinds of AVFILE_FRAME::type.
enum AvFileFrameType : int32_t {
  AVFILE_FRAME_VIDEO_KEY = 0,
  AVFILE_FRAME_VIDEO = 1,
  AVFILE_FRAME_AUDIO = 2,
};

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
// channelMask; the other words belong to the library.
struct AVFILE_FILEINFO {
  SYSTEMTIME start;
  uint32_t durationMs;
  uint32_t reserved0;
  int32_t codec;  // 10 or more: H.265
  uint32_t reserved1[5];
  uint16_t channelMask;  // bit n: the file holds channel n
  uint16_t reserved2;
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
static_assert(offsetof(AVFILE_FILEINFO, channelMask) == 48);
