#include "device/reconnect_schedule.h"

#include <algorithm>

CReconnectSchedule::CReconnectSchedule(int64_t nowMs) : m_quietSinceMs(nowMs) {}

CReconnectSchedule::Step CReconnectSchedule::Poll(int64_t nowMs) {
  if (!m_noSignal) {
    if (nowMs - m_quietSinceMs <= kSilenceMs) return Step::Nothing;
    m_noSignal = true;
    m_nextAttemptMs = nowMs + m_waitMs;
    return Step::SignalLost;
  }
  return nowMs >= m_nextAttemptMs ? Step::Reconnect : Step::Nothing;
}

void CReconnectSchedule::FrameArrived(int64_t atMs) {
  m_quietSinceMs = std::max(m_quietSinceMs, atMs);
  m_noSignal = false;
  m_waitMs = kFirstWaitMs;
}

void CReconnectSchedule::Attempted(int64_t nowMs, bool connected) {
  m_waitMs = std::min(m_waitMs * 2, kLongestWaitMs);
  // An open connection first gets its chance to deliver; a failed one is retried
  // after the grown wait.
  m_nextAttemptMs = nowMs + (connected ? kSilenceMs : 0) + m_waitMs;
  if (connected) m_quietSinceMs = nowMs;
}
