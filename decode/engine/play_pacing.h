#pragma once

// The pacing of the play worker: when a picture is due, from its time stamp, the pacing
// clock and the speed.
//
// A PlayClock is a time stamp (basePts) and the moment it was due (baseMs, on the
// engine's clock). The channels of one recorded file share one, so that they stay
// together; a remote playback channel has its own. Any thread: it locks itself.

#include <cstdint>
#include <mutex>

// Forward codes 1..6 give 2..64; backward codes 2..7 give 2..64; every other code 1.
int64_t SpeedDivisor(int speed, bool backward);

// How stream time maps onto real time at a speed: ms of stream per `den` ms shown as
// `num`, i.e. real ms = stream ms x den / num.
struct PlayRate {
  int64_t num = 1;
  int64_t den = 1;
  int64_t RealMs(int64_t streamMs) const { return streamMs * den / num; }
};
// Fast codes 1..6 x2..x64, slow codes -1..-5 x1/2..x1/32 (beyond that x1/32), backward
// codes as SpeedDivisor; every other code normal speed.
PlayRate RateOf(int speed, bool backward);

class PlayClock {
 public:
  // A frame due further ahead than this much stream time (a gap in the recording, a
  // jump) is shown one frame interval after the previous one; one further behind (a
  // jump back, a stall) at once, and the clock restarts at it.
  static constexpr int64_t GAP_STREAM_MS = 2000;

  // Pacing starts afresh from the next frame.
  void Clear();
  // The engine clock's time (ms) at which a frame of time stamp pts is due. The
  // first frame after Clear sets the clock and is due now; a frame beyond a gap is due
  // one interval (intervalUs of stream time at the speed) from now. A frame late by less
  // than the gap keeps its time, so that a channel that fell behind catches up without
  // moving the clock of the file's other channels. A result not after nowMs means:
  // show it now.
  uint64_t DueAt(uint64_t pts, int speed, bool backward, uint64_t intervalUs, uint64_t nowMs);

 private:
  std::mutex m_lock;  // guards the fields below; taken by DueAt and Clear only
  bool m_set = false;
  uint64_t m_basePts = 0;
  uint64_t m_baseMs = 0;
};
