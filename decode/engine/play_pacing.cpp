/*
 * Maps a picture's time stamp to the moment it is due, by scaling its distance from the clock's
 * base stamp with the rate for the speed. The base is set again only when the clock is unset or a
 * picture lies beyond the gap in either direction.
 */
#include "engine/play_pacing.h"

#include <algorithm>

namespace {

// Slow play is x1/2 to x1/32; a code beyond that plays at x1/32.
constexpr int SLOWEST_SHIFT = 5;

}  // namespace

int64_t SpeedDivisor(int speed, bool backward) {
  const int shift = backward ? speed - 1 : speed;
  const int lowest = backward ? 2 : 1;
  const int highest = backward ? 7 : 6;
  return speed >= lowest && speed <= highest ? int64_t{1} << shift : 1;
}

PlayRate RateOf(int speed, bool backward) {
  // Code -3 gives {1, 8}, so 1000 ms of stream take 8000 ms.
  if (!backward && speed < 0) return {1, int64_t{1} << std::min(-speed, SLOWEST_SHIFT)};
  return {SpeedDivisor(speed, backward), 1};
}

void PlayClock::Clear() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_set = false;
}

uint64_t PlayClock::DueAt(uint64_t pts, int speed, bool backward, uint64_t intervalUs, uint64_t nowMs) {
  const PlayRate rate = RateOf(speed, backward);
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_set) {
    m_set = true;
    m_basePts = pts;
    m_baseMs = nowMs;
    return nowMs;
  }
  // Stream time from the clock's stamp, in the direction of play.
  const int64_t streamUs = backward ? static_cast<int64_t>(m_basePts - pts) : static_cast<int64_t>(pts - m_basePts);
  const int64_t dueMs = static_cast<int64_t>(m_baseMs) + rate.RealMs(streamUs / 1000);
  const int64_t now = static_cast<int64_t>(nowMs);
  // The gap is scaled too: at x4, 2000 ms of stream are 500 ms of real time.
  if (dueMs - now > rate.RealMs(GAP_STREAM_MS)) {
    m_basePts = pts;
    m_baseMs = nowMs + static_cast<uint64_t>(rate.RealMs(static_cast<int64_t>(intervalUs / 1000)));
    return m_baseMs;
  }
  if (now - dueMs > rate.RealMs(GAP_STREAM_MS)) {
    m_basePts = pts;
    m_baseMs = nowMs;
    return nowMs;
  }
  // A negative due time would turn into a huge unsigned one, so it is raised to 0.
  return static_cast<uint64_t>(std::max<int64_t>(dueMs, 0));
}
