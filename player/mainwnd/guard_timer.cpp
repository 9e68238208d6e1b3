/*
 * Times a guard span against a replaceable clock: Restart notes the present time, and Guarding
 * compares the clock with it.
 */
#include "mainwnd/guard_timer.h"

#include "platform/clock.h"

namespace {

lumo::Clock* g_guardClock = nullptr;  // GUI thread; null: the process's clock

}  // namespace

lumo::Clock& GuardClock() { return g_guardClock ? *g_guardClock : lumo::CurrentClock(); }

ScopedGuardClock::ScopedGuardClock(lumo::Clock& clock) { g_guardClock = &clock; }
ScopedGuardClock::~ScopedGuardClock() { g_guardClock = nullptr; }

void GuardTimer::Restart() {
  m_startMs = GuardClock().NowMs();
  m_started = true;
}

bool GuardTimer::Guarding() const {
  if (!m_started) return false;
  const uint64_t now = GuardClock().NowMs();
  // The smaller time is taken from the larger, as the unsigned difference would wrap if the clock
  // went back.
  return (now >= m_startMs ? now - m_startMs : m_startMs - now) < m_spanMs;
}
