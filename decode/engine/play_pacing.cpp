#include "engine/play_pacing.h"

#include <algorithm>

namespace {

constexpr int64_t MAX_CATCH_UP_MS = 500;
// Slow play is x1/2 to x1/32; a code beyond that plays at x1/32.
constexpr int SLOWEST_SHIFT = 5;

int64_t AbsDiffMs(uint64_t a, uint64_t b) { return static_cast<int64_t>((a > b ? a - b : b - a) / 1000); }

int64_t CatchUpMs(uint64_t lastPts, uint64_t pts, int64_t divisor) {
  return std::min(MAX_CATCH_UP_MS, AbsDiffMs(lastPts, pts) / divisor);
}

}  // namespace

int64_t SpeedDivisor(int speed, bool backward) {
  const int shift = backward ? speed - 1 : speed;
  const int lowest = backward ? 2 : 1;
  const int highest = backward ? 7 : 6;
  return speed >= lowest && speed <= highest ? int64_t{1} << shift : 1;
}

uint32_t FrameWaitMs(int speed, bool backward, uint64_t pts, uint64_t basePts, int64_t elapsedMs, uint64_t lastPts) {
  const int64_t divisor = SpeedDivisor(speed, backward);
  const int64_t due = AbsDiffMs(pts, basePts) / divisor;
  if (backward) {
    const int64_t wait = due - elapsedMs;
    return wait >= 21 && wait <= 999 ? static_cast<uint32_t>(wait - 10) : 0;
  }
  if (speed > 0) {
    const int64_t wait = due - elapsedMs;
    if (wait >= 21 && wait <= 999) return static_cast<uint32_t>(wait - 10);
    return wait > 0 ? static_cast<uint32_t>(CatchUpMs(lastPts, pts, divisor)) : 0;
  }
  if (speed < 0) {
    // A gap in the recording is stretched like the frames around it, but costs at most
    // one second of stream time: the wait happens under the engine's channel lock.
    const int64_t factor = int64_t{1} << std::min(-speed, SLOWEST_SHIFT);
    const int64_t wait = factor * due - elapsedMs - 10;
    return wait > 0 ? static_cast<uint32_t>(std::min(wait, factor * 1000)) : 0;
  }
  const int64_t wait = due - elapsedMs;
  return wait >= 11 && wait <= 999 ? static_cast<uint32_t>(wait - 10) : 10;
}

uint32_t BackwardShowWaitMs(int speed, uint64_t pts, uint64_t basePts, int64_t elapsedMs, uint64_t lastPts) {
  const int64_t divisor = SpeedDivisor(speed, true);
  const int64_t wait = AbsDiffMs(basePts, pts) / divisor - elapsedMs;
  if (wait >= 21 && wait <= 499) return static_cast<uint32_t>(wait - 10);
  return wait > 0 ? static_cast<uint32_t>(CatchUpMs(lastPts, pts, divisor)) : 0;
}

int64_t ElapsedSince(uint32_t baseTick, uint32_t now) {
  const int32_t difference = static_cast<int32_t>(now - baseTick);
  return difference < 0 ? -static_cast<int64_t>(difference) : difference;
}
