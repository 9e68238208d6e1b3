#pragma once

// The pacing arithmetic of the play worker: how long a picture waits before it is
// shown, from its time stamp, the pacing clock and the speed. Pure functions; the
// worker sleeps on the platform clock for the result.
//
// Terms: P the picture's time stamp, basePts the stamp the pacing clock was set with,
// E the milliseconds since the clock was set, D the speed divisor, T the milliseconds
// from basePts to P at the current speed: (|P - basePts| / 1000) / D.

#include <cstdint>

// Forward codes 1..6 give 2..64; backward codes 2..7 give 2..64; every other code 1.
int64_t SpeedDivisor(int speed, bool backward);

// The wait before a frame handed over in mode 0 or 2 (forward play, or backward play
// by key frames when backward is set), once the pacing clock is set:
//   backward:  W = T - E; W - 10 when 21 <= W <= 999, else none
//   fast:      W = T - E; W - 10 when 21 <= W <= 999; else, when W > 0, the catch-up wait
//              min(500, (|lastPts - P| / 1000) / D); else none
//   slow:      W = 2^(-speed) x T - E - 10 when positive, at most 2^(-speed) seconds
//   normal:    W = T - E; W - 10 when 11 <= W <= 999, else 10
uint32_t FrameWaitMs(int speed, bool backward, uint64_t pts, uint64_t basePts, int64_t elapsedMs,
                     uint64_t lastPts);

// The wait before the backward display step shows a picture: W = T - E; W - 10 when
// 21 <= W <= 499; else, when W > 0, min(500, (|lastPts - P| / 1000) / D); else none.
uint32_t BackwardShowWaitMs(int speed, uint64_t pts, uint64_t basePts, int64_t elapsedMs, uint64_t lastPts);

// |now - baseTick| in milliseconds, across the 32-bit wrap of the tick count.
int64_t ElapsedSince(uint32_t baseTick, uint32_t now);
