/*
 * Supplies the current time and timed waits, from the steady system clock or from a simulated one.
 * CurrentClock picks the installed clock and falls back to the system one. The simulated clock
 * turns sleeps and waits into jumps of a counter under m_lock and logs their lengths, so tests
 * need no real delay.
 */
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace lumo {

void Clock::WaitUntil(std::condition_variable& changed, std::unique_lock<std::mutex>& lock, uint64_t deadlineMs) {
  const uint64_t now = NowMs();
  // A deadline already passed returns at once; without the test the unsigned difference would
  // wrap. Wake-ups may come early, so callers must check their condition again.
  if (deadlineMs > now) changed.wait_for(lock, std::chrono::milliseconds(deadlineMs - now));
}

namespace {

class SystemClock : public Clock {
 public:
  uint64_t NowMs() override {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  }
  void SleepMs(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

SystemClock systemClock;
std::atomic<Clock*> installedClock{nullptr};

}  // namespace

Clock& SystemClock() { return systemClock; }

Clock& CurrentClock() {
  Clock* clock = installedClock.load(std::memory_order_acquire);
  return clock ? *clock : systemClock;
}

// Only the pointer is kept: the clock must outlive its use, and null brings back the system clock.
void InstallClock(Clock* clock) { installedClock.store(clock, std::memory_order_release); }

uint64_t SimulatedClock::NowMs() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_nowMs;
}

void SimulatedClock::SleepMs(uint32_t ms) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_sleeps.push_back(ms);
    m_nowMs += ms;
  }
  // Let other threads run, as a real sleep would, without taking real time.
  std::this_thread::yield();
}

void SimulatedClock::WaitUntil(std::condition_variable&, std::unique_lock<std::mutex>& lock, uint64_t deadlineMs) {
  // The caller's lock is open while time jumps, so other threads can change what it guards, as in
  // a real wait.
  lock.unlock();
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (deadlineMs > m_nowMs) {
      m_sleeps.push_back(static_cast<uint32_t>(deadlineMs - m_nowMs));
      m_nowMs = deadlineMs;
    }
  }
  std::this_thread::yield();
  lock.lock();
}

void SimulatedClock::Advance(uint64_t ms) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_nowMs += ms;
}

std::vector<uint32_t> SimulatedClock::Sleeps() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_sleeps;
}

void SimulatedClock::ClearSleeps() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_sleeps.clear();
}

}  // namespace lumo
