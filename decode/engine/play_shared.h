#pragma once

// What the play workers of one engine share: the hold flag, the clock they pace by and
// the pacing debug counters. Everything else a channel plays by is its own (queue,
// pictures, locks) or its file's (the pacing clock), so that one channel's commands and
// load never reach another's frames, and one engine's never another engine's.
//
// The words below are atomic: the workers and the host read and write them without a
// common lock.

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/clock.h"
#include "platform/sys.h"

class PlayWorker;

// A frame on a channel's queue or second list.
struct FrameRecord {
  uint32_t code = 0;                   // frame code; FRAME_CODE_GROUP_END for the marker below
  int length = 0;                      // payload bytes
  std::unique_ptr<uint8_t[]> data;     // copy of the payload, length + 1 bytes, the last 0
  int frameNo = 0;                     // InputIndexedFrame's number, 0 for InputData
  uint64_t pts = 0;                    // microseconds
  PlayWorker* owner = nullptr;         // the worker that decodes it

  // A record holding a copy of len bytes of data; null when memory runs out.
  static std::unique_ptr<FrameRecord> Copy(uint32_t code, const void* data, int len, int frameNo,
                                           uint64_t pts, PlayWorker* owner);
};

// Backward play: the reader's mark, in a channel's queue, that the group decoded so far
// is complete and goes to display.
constexpr uint32_t FRAME_CODE_GROUP_END = 0;
// A step back: the reader's mark, in a channel's queue, that the frames before the
// picture to go back to have all come; the last of them is shown.
constexpr uint32_t FRAME_CODE_REWIND_END = 1;

// The reader's mark, in a channel's queue, that the stream handed over so far has ended
// (the end of the file, or a key frame read alone): the decoder gives what it holds back.
constexpr uint32_t FRAME_CODE_STREAM_END = 2;

// The reader's marks are not frames: nothing to pace, decode or play.
inline bool IsMarkCode(uint32_t code) {
  return code == FRAME_CODE_GROUP_END || code == FRAME_CODE_REWIND_END || code == FRAME_CODE_STREAM_END;
}

// The previous values of one kind of pacing debug line.
struct DebugLineState {
  std::atomic<int> counter{0};         // frames counted for this kind of line
  std::atomic<uint64_t> lastPts{0};    // time stamp of the previous line
  std::atomic<DWORD> lastTick{0};      // tick count of the previous line
};

class PlayShared {
 public:
  PlayShared() = default;
  PlayShared(const PlayShared&) = delete;
  PlayShared& operator=(const PlayShared&) = delete;

  std::atomic<int> hold{0};  // SetHold: decoded pictures are discarded while set

  // The clock the engine's workers pace by: the system's unless a test gave its own
  // (before the engine's channels start; it outlives the engine).
  lumo::Clock& Clock() const { return *m_clock.load(std::memory_order_acquire); }
  void UseClock(lumo::Clock& engineClock) { m_clock.store(&engineClock, std::memory_order_release); }

  // The pacing debug lines: frames shown forward (and backward by key frames), and
  // pictures shown by the backward display step.
  DebugLineState frameDebug;
  DebugLineState backplayDebug;

 private:
  std::atomic<lumo::Clock*> m_clock{&lumo::SystemClock()};
};
