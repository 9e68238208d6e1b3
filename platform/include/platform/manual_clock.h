#pragma once

// A clock that moves only when a test advances it, for code whose time-outs and
// periods run on a clock it was given while its sockets and threads stay real. Unlike
// SimulatedClock, nothing jumps ahead by itself: a thread that waits or sleeps on it
// stays blocked until the test's advances reach its deadline (or, for a wait, until
// its condition is notified), so a test decides exactly when each time-out falls.
//
// Any thread. m_lock guards the time and the table of waiters; a waiter's own lock is
// taken before it, never after, and Advance notifies the waiters' conditions under it,
// so that no condition is notified after its waiter has left.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>

#include "platform/clock.h"

namespace lumo {

class ManualClock : public Clock {
 public:
  explicit ManualClock(uint64_t startMs = 1000) : m_nowMs(startMs) {}

  uint64_t NowMs() override {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_nowMs;
  }

  // Blocks until advances have moved the clock ms on.
  void SleepMs(uint32_t ms) override {
    std::unique_lock<std::mutex> lock(m_lock);
    const uint64_t until = m_nowMs + ms;
    ++m_sleepers;
    m_advanced.wait(lock, [&] { return m_nowMs >= until; });
    --m_sleepers;
  }

  // Waits on changed until it is notified or an advance reaches deadlineMs. An advance
  // that falls just before the wait begins is caught within kRecheckMs of real time:
  // the wait then returns early, which callers allow for (they re-check and wait on).
  void WaitUntil(std::condition_variable& changed, std::unique_lock<std::mutex>& lock, uint64_t deadlineMs) override {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      if (deadlineMs <= m_nowMs) return;
      ++m_waiting[&changed];
    }
    changed.wait_for(lock, std::chrono::milliseconds(kRecheckMs));
    std::lock_guard<std::mutex> guard(m_lock);
    if (--m_waiting[&changed] == 0) m_waiting.erase(&changed);
  }

  // Moves the clock on and wakes every thread that waits or sleeps on it.
  void Advance(uint64_t ms) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_nowMs += ms;
    for (const auto& [changed, count] : m_waiting) changed->notify_all();
    m_advanced.notify_all();
  }

  // The threads waiting or sleeping on the clock now, so that a test advances it once
  // the code under test has begun its wait.
  int Waiting() {
    std::lock_guard<std::mutex> guard(m_lock);
    int waiting = m_sleepers;
    for (const auto& [changed, count] : m_waiting) waiting += count;
    return waiting;
  }

 private:
  static constexpr int kRecheckMs = 10;

  std::mutex m_lock;
  std::condition_variable m_advanced;  // m_nowMs moved; the sleepers wait on it
  uint64_t m_nowMs;
  std::map<std::condition_variable*, int> m_waiting;  // conditions waited on now, with their waiters
  int m_sleepers = 0;
};

}  // namespace lumo
