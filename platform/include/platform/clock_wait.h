#pragma once

// Waiting for a condition within a time-out counted on a given clock, so that code
// whose time-outs run on a clock of its own (a test's ManualClock, or the system's)
// waits the same way on either.

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/clock.h"

namespace lumo {

// Waits on changed, with lock held by the caller, until done() holds or timeoutMs of
// clock have passed; done()'s last value.
template <class Done>
bool WaitFor(Clock& clock, std::condition_variable& changed, std::unique_lock<std::mutex>& lock, int64_t timeoutMs,
             Done done) {
  const uint64_t deadline = clock.NowMs() + static_cast<uint64_t>(timeoutMs > 0 ? timeoutMs : 0);
  while (!done()) {
    if (clock.NowMs() >= deadline) return false;
    clock.WaitUntil(changed, lock, deadline);
  }
  return true;
}

}  // namespace lumo
