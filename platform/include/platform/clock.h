#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/export.h"

namespace lumo {

// The one clock that GetTickCount and Sleep go through. Tests of pacing install a
// SimulatedClock, so that waits are asserted exactly instead of measured.
class LUMO_PLATFORM_API Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic milliseconds since an arbitrary origin. Any thread.
  virtual uint64_t NowMs() = 0;
  // Blocks the calling thread for ms milliseconds (a simulated clock advances instead).
  virtual void SleepMs(uint32_t ms) = 0;
  // Waits on changed, with lock held by the caller, until it is notified or NowMs()
  // reaches deadlineMs; the caller re-checks its condition afterwards. A simulated
  // clock moves to the deadline instead (concurrent waiters do not add up).
  virtual void WaitUntil(std::condition_variable& changed, std::unique_lock<std::mutex>& lock, uint64_t deadlineMs);
};

// The system's monotonic clock, whatever is installed.
LUMO_PLATFORM_API Clock& SystemClock();
// The process's clock: the system's monotonic clock unless one was installed.
LUMO_PLATFORM_API Clock& CurrentClock();
// Installs clock (null: back to the system clock). The caller keeps ownership and
// installs it before the threads that use it start.
LUMO_PLATFORM_API void InstallClock(Clock* clock);

// A clock that only moves when someone sleeps on it or calls Advance. Every sleep is
// recorded, so a test can read back exactly which waits the code made.
class LUMO_PLATFORM_API SimulatedClock : public Clock {
 public:
  explicit SimulatedClock(uint64_t startMs = 1000) : m_nowMs(startMs) {}
  uint64_t NowMs() override;
  void SleepMs(uint32_t ms) override;
  // Records the wait left to the deadline (when there is one) as a sleep.
  void WaitUntil(std::condition_variable& changed, std::unique_lock<std::mutex>& lock, uint64_t deadlineMs) override;
  void Advance(uint64_t ms);
  std::vector<uint32_t> Sleeps();  // every SleepMs argument so far, in order
  void ClearSleeps();

 private:
  std::mutex m_lock;  // guards both fields; any thread
  uint64_t m_nowMs;
  std::vector<uint32_t> m_sleeps;
};

// Installs a clock for the lifetime of a scope (tests).
class ScopedClock {
 public:
  explicit ScopedClock(Clock& clock) { InstallClock(&clock); }
  ~ScopedClock() { InstallClock(nullptr); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;
};

}  // namespace lumo
