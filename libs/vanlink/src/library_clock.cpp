/*
 * Holds one atomic pointer to the given clock; while it is null, LibraryClock returns the
 * system's.
 */
#include "library_clock.h"

#include <atomic>

#include "platform/clock.h"

namespace {

std::atomic<lumo::Clock*> givenClock{nullptr};

}  // namespace

lumo::Clock& LibraryClock() {
  lumo::Clock* clock = givenClock.load(std::memory_order_acquire);
  return clock ? *clock : lumo::SystemClock();
}

void UseLibraryClock(lumo::Clock* clock) { givenClock.store(clock, std::memory_order_release); }
