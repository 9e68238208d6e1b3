#pragma once

// ChannelPace: how a channel plays (speed, direction, pause), when its pictures are due
// on the engine's clock, and the pacing debug lines.
//
// Threads: the fields below are atomic (the owner's threads set them with the Control
// commands, the worker reads them); the usual step between pictures is the worker
// thread's only. DueAt is called under the worker's workLock and takes the file
// clock's own lock.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "engine/play_pacing.h"
#include "engine/play_shared.h"

struct ChannelPace {
  explicit ChannelPace(PlayShared& shared) : shared(shared) {}

  // The engine's clock (ms).
  uint64_t NowMs() const { return shared.Clock().NowMs(); }
  // Waits on changed (lock held) until notified or until the engine's clock reaches dueMs.
  void WaitUntil(std::condition_variable& changed, std::unique_lock<std::mutex>& lock, uint64_t dueMs) const {
    shared.Clock().WaitUntil(changed, lock, dueMs);
  }
  // When a frame of time stamp pts is due on clock at the channel's speed (engine clock ms).
  uint64_t DueAt(PlayClock& clock, uint64_t pts, bool playsBackward) const {
    return clock.DueAt(pts, speed, playsBackward, m_stepUs, NowMs());
  }
  // When a sound frame of time stamp pts goes to a player that wants it leadUs ahead.
  uint64_t SoundDueAt(PlayClock& clock, uint64_t pts, uint64_t leadUs) const;
  // False for a picture backward play passes over: one at or after the picture it turned at.
  bool BeforeBackwardLimit(uint64_t pts) const {
    const uint64_t limit = backwardBelow;
    return !backward || !limit || pts < limit;
  }
  // Worker thread: remembers the usual step between the channel's pictures (up to the
  // gap limit at its speed), to pass gaps by.
  void NoteStep(uint64_t pts);
  // Worker thread, the worker's start: no previous picture.
  void Restart() { m_previousPts = 0; }
  // The pacing debug line of a frame shown, when its count is due.
  void CountFrame(uint64_t pts);
  // The backward display step's debug line, when its count is due.
  void CountShownPicture(uint64_t pts);

  PlayShared& shared;
  std::atomic<int> speed{0};     // speed code: 0 normal, 1..6 fast, -1..-5 slow; backward 1..7
  std::atomic<int> paused{0};    // 1 while paused
  std::atomic<int> backward{0};  // 1 in backward play
  std::atomic<uint64_t> backwardBelow{0};  // backward play shows only pictures before this (0: any)
  std::atomic<uint64_t> shownPts{0};       // time stamp of the picture last decoded or shown

 private:
  // One pacing debug line of the given kind; updates the kind's previous values.
  void WriteDebugLine(const char* kind, DebugLineState& state, uint64_t pts, int printedSpeed, bool ptsFalls,
                      int count);

  // Worker thread only: the previous picture's time stamp and the usual step between
  // pictures (the frame interval a gap is passed in).
  uint64_t m_previousPts = 0;
  uint64_t m_stepUs = 40000;
};
