#pragma once

// The live links' clock in a test's hands (CLiveChannels::UseClock): the silence,
// the waits between attempts and the watch's ticks fall when the test moves the
// clock on, not after real seconds.

#include <QTest>
#include <cstdint>

#include "device/live_link.h"
#include "platform/manual_clock.h"

// Moves clock on a tick at a time until done() holds, waiting after each tick up to
// tickWaitMs of real time for it (the links' threads and the GUI run meanwhile); false
// when limitMs of the clock went by first. A longer tickWaitMs gives frames that are
// on their way time to come before the clock counts a silence.
template <class Done>
bool AdvanceUntil(lumo::ManualClock& clock, Done done, int tickWaitMs = 20, uint64_t limitMs = 300000) {
  for (uint64_t moved = 0; !done(); moved += CLiveLink::kTickMs) {
    if (moved >= limitMs) return false;
    clock.Advance(CLiveLink::kTickMs);
    if (QTest::qWaitFor(done, tickWaitMs)) break;
  }
  return true;
}

// Waits after each tick for the frames of a connection just opened.
constexpr int kFramesTickWaitMs = 50;
