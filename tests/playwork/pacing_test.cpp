#include <gtest/gtest.h>

#include <algorithm>

#include "engine/play_pacing.h"

namespace {

constexpr uint64_t BASE = 5'000'000'000;  // any origin: only differences count
constexpr uint64_t MS = 1000;             // time stamps are microseconds

}  // namespace

TEST(Pacing, SpeedDivisor) {
  struct Case {
    int speed;
    bool backward;
    int64_t divisor;
  } cases[] = {
      {0, false, 1}, {1, false, 2},  {2, false, 4},  {5, false, 32}, {6, false, 64},
      {7, false, 1}, {-1, false, 1}, {-5, false, 1}, {1, true, 1},   {2, true, 2},
      {4, true, 8},  {7, true, 64},  {8, true, 1},   {0, true, 1},   {-3, true, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SpeedDivisor(c.speed, c.backward), c.divisor) << c.speed << (c.backward ? " backward" : "");
}

// The clock is set by a first frame at tick 0; a second frame of the given time stamp
// (ms from the first, in the direction of play) arrives at tick `now`: it is due at
// `due`, and a third frame one interval later is due one interval later again.
TEST(Pacing, WhenAFrameIsDue) {
  struct Case {
    const char* what;
    int speed;
    bool backward;
    int64_t streamMs;
    uint64_t now;
    uint64_t due;
  } cases[] = {
      {"normal, early", 0, false, 40, 0, 40},
      {"normal, handed over as it is due: no wait", 0, false, 40, 40, 40},
      {"normal, late: shown at once", 0, false, 40, 90, 40},
      {"x4", 2, false, 400, 0, 100},
      {"x64", 6, false, 1280, 0, 20},
      {"x1/2", -1, false, 40, 0, 80},
      {"x1/32", -5, false, 40, 0, 1280},
      {"a code beyond x1/32 plays at x1/32", -9, false, 40, 0, 1280},
      {"a step just under the gap limit is waited for", 0, false, 1990, 0, 1990},
      {"a gap is passed in one frame interval", 0, false, 5000, 0, 40},
      {"a gap at x1/32 in one interval at that speed", -5, false, 5000, 100, 100 + 1280},
      {"a gap at x4", 2, false, 60000, 0, 10},
      {"a jump back in forward play: shown at once, the clock restarts", 0, false, -5000, 0, 0},
      {"late: shown at once, the clock kept", 0, false, 40, 1500, 40},
      {"late by more than the gap: the clock restarts", 0, false, 40, 2500, 2500},
      {"at x1/2 the gap is 4 s of real time", -1, false, 40, 3500, 80},
      {"backward x2", 2, true, 400, 0, 200},
      {"backward, a gap", 3, true, 30000, 0, 10},
  };
  constexpr uint64_t INTERVAL_US = 40 * MS;
  for (const Case& c : cases) {
    PlayClock clock;
    const uint64_t start = 10000;  // the platform clock's ms at the first frame
    ASSERT_EQ(clock.DueAt(BASE, c.speed, c.backward, INTERVAL_US, start), start) << "the first frame sets the clock";
    const auto at = [&](int64_t streamMs) {
      const int64_t us = (c.backward ? -streamMs : streamMs) * static_cast<int64_t>(MS);
      return BASE + static_cast<uint64_t>(us);
    };
    const uint64_t due = clock.DueAt(at(c.streamMs), c.speed, c.backward, INTERVAL_US, start + c.now);
    EXPECT_EQ(due, start + c.due) << c.what;
    const uint64_t next = clock.DueAt(at(c.streamMs + 40), c.speed, c.backward, INTERVAL_US, std::max(due, start + c.now));
    EXPECT_EQ(next, due + RateOf(c.speed, c.backward).RealMs(40)) << c.what << ": the frame after it";
  }
}

TEST(Pacing, ClearedClockStartsAtTheNextFrame) {
  PlayClock clock;
  clock.DueAt(BASE, 0, false, 40 * MS, 100);
  EXPECT_EQ(clock.DueAt(BASE + 400 * MS, 0, false, 40 * MS, 120), 500u);
  clock.Clear();
  EXPECT_EQ(clock.DueAt(BASE + 400 * MS, 0, false, 40 * MS, 120), 120u) << "due at once, and the new origin";
  EXPECT_EQ(clock.DueAt(BASE + 440 * MS, 0, false, 40 * MS, 120), 160u);
}
