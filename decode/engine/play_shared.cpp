/*
 * Builds a queue record that owns its copy of the payload, or gives null when either allocation
 * fails.
 */
#include "engine/play_shared.h"

#include <cstring>
#include <new>

std::unique_ptr<FrameRecord> FrameRecord::Copy(uint32_t code, const void* data, int len, int frameNo, uint64_t pts,
                                               PlayWorker* owner) {
  std::unique_ptr<FrameRecord> record(new (std::nothrow) FrameRecord);
  if (!record) return nullptr;
  record->data.reset(new (std::nothrow) uint8_t[static_cast<size_t>(len) + 1]);
  if (!record->data) return nullptr;
  // Marks come with null data and length 0, and memcpy must not be given a null pointer.
  if (len > 0) std::memcpy(record->data.get(), data, static_cast<size_t>(len));
  record->data[len] = 0;
  record->code = code;
  record->length = len;
  record->frameNo = frameNo;
  record->pts = pts;
  record->owner = owner;
  return record;
}
