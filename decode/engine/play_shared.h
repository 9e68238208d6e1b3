#pragma once

// State that all channels of the library share, because all channels of one recorded
// file play off one clock: the pacing clock, the first time stamp, the hold flag, the
// frame queue of the live channels, the picture lock and the debug counters.
//
// Locks (below the engine's channelLock, never two of them held together):
//   queueLock   guards frameQueue. Taken by InputData (mode 1 appends, the size rules),
//               by the live workers' queue step and by every emptying of the queue.
//   pictureLock guards every worker's current-picture buffers and their size. Taken
//               while decoding stores a picture, while the redraw step or the backward
//               display step copies one, while a snapshot copies one, and around
//               decoder creation.
// The words below are atomic: the file reader, the network threads, the workers and the
// host read and write them without a common lock.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

#include "platform/sys.h"

class CPlayWork;

// A frame on the library-wide queue (live channels) or on a channel's second list.
struct FrameRecord {
  uint32_t code = 0;                   // frame code
  int length = 0;                      // payload bytes
  std::unique_ptr<uint8_t[]> data;     // copy of the payload, length + 1 bytes, the last 0
  int frameNo = 0;                     // InputIndexedFrame's number, 0 for InputData
  uint64_t pts = 0;                    // microseconds
  CPlayWork* owner = nullptr;          // the worker that decodes it

  // A record holding a copy of len bytes of data; null when memory runs out.
  static std::unique_ptr<FrameRecord> Copy(uint32_t code, const void* data, int len, int frameNo,
                                           uint64_t pts, CPlayWork* owner);
};

// The previous values of one kind of pacing debug line.
struct DebugLineState {
  std::atomic<int> counter{0};         // frames counted for this kind of line
  std::atomic<uint64_t> lastPts{0};    // time stamp of the previous line
  std::atomic<DWORD> lastTick{0};      // tick count of the previous line
};

class PlayShared {
 public:
  PlayShared();
  PlayShared(const PlayShared&) = delete;
  PlayShared& operator=(const PlayShared&) = delete;

  // Clears the pacing clock: pacing starts afresh from the next frame.
  void ClearPacingClock() {
    basePts = 0;
    baseTick = 0;
  }
  // Records queued, all channels together. Takes queueLock.
  size_t QueuedFrames();
  // Frees every queued record of every channel. Takes queueLock.
  void EmptyFrameQueue();

  std::atomic<uint64_t> firstPts{0};  // first pts handed to any channel since the latest channel was created
  std::atomic<int> hold{0};           // SetHold: decoded pictures are discarded while set
  std::atomic<int> backward{0};       // some channel plays backward
  // The pacing clock: a time stamp and the tick count at which it was shown; 0 means not
  // set. The two are written one after the other, not as one: two channels setting the
  // clock at the same moment leave it off by the time between them, one frame at most.
  std::atomic<uint64_t> basePts{0};
  std::atomic<DWORD> baseTick{0};

  CRITICAL_SECTION queueLock;                           // spin count 4096
  std::deque<std::unique_ptr<FrameRecord>> frameQueue;  // queueLock; arrival order
  CRITICAL_SECTION pictureLock;                         // spin count 4096

  // The pacing debug lines: frames handed over (forward, and backward by key frames),
  // and pictures shown by the backward display step.
  DebugLineState frameDebug;
  DebugLineState backplayDebug;
};

// The library's one instance. Never destroyed, so that engines and workers ended late in
// the process's exit still find their locks.
PlayShared& ThePlayShared();
