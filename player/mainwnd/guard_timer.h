#pragma once

// The player's guards: a span after an event in which a command does nothing (timer
// 1's two seconds after start-up or a seek, play's second press within a second).
// They read a clock of their own, so that a test moves the guards on without moving
// the engine's pacing, and nobody waits for a guard in real time. GUI thread.

#include <cstdint>

namespace lumo {
class Clock;
}

// The guards' clock: the process's clock (platform/clock.h) unless a test installed one.
lumo::Clock& GuardClock();

// Installs a clock for the guards for the lifetime of a scope (tests).
class ScopedGuardClock {
 public:
  explicit ScopedGuardClock(lumo::Clock& clock);
  ~ScopedGuardClock();
  ScopedGuardClock(const ScopedGuardClock&) = delete;
  ScopedGuardClock& operator=(const ScopedGuardClock&) = delete;
};

class GuardTimer {
 public:
  explicit GuardTimer(uint32_t spanMs) : m_spanMs(spanMs) {}
  // The span begins now.
  void Restart();
  // Less than the span has passed since the last Restart, either way (a clock set
  // back guards too); false before the first Restart.
  bool Guarding() const;

 private:
  uint32_t m_spanMs;
  uint64_t m_startMs = 0;
  bool m_started = false;
};
