#include <gtest/gtest.h>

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

TEST(Pacing, FrameWaits) {
  struct Case {
    const char* what;
    int speed;
    bool backward;
    uint64_t ptsAfterBase;
    int64_t elapsedMs;
    uint64_t lastPts;
    uint32_t waitMs;
  } cases[] = {
      {"normal: 40 ms after the clock, handed over at once", 0, false, 40 * MS, 0, 0, 30},
      {"normal: 5 s after the clock gives only the 10 ms sleep", 0, false, 5000 * MS, 0, 0, 10},
      {"normal: due in 11 ms", 0, false, 11 * MS, 0, 0, 1},
      {"normal: due in 10 ms sleeps 10", 0, false, 10 * MS, 0, 0, 10},
      {"normal: late", 0, false, 40 * MS, 100, 0, 10},
      {"normal: due in 999 ms", 0, false, 1999 * MS, 1000, 0, 989},
      {"x4: 400 ms of stream are due after 100 ms", 2, false, 400 * MS, 0, 0, 90},
      {"x4: 400 ms, 60 ms gone", 2, false, 400 * MS, 60, 0, 30},
      {"x2: due in 20 ms takes the catch-up wait", 1, false, 40 * MS, 0, BASE, 20},
      {"x2: the catch-up wait is at most 500 ms", 1, false, 4000 * MS, 1990, BASE - 5000 * MS, 500},
      {"x2: a gap above 999 ms takes the catch-up wait", 1, false, 10000 * MS, 0, BASE + 9960 * MS, 20},
      {"x2: late", 1, false, 40 * MS, 30, BASE, 0},
      {"x1/2: 40 ms are due after 80 ms", -1, false, 40 * MS, 0, 0, 70},
      {"x1/2: the decoder fell behind", -1, false, 40 * MS, 75, 0, 0},
      {"x1/32: 40 ms are due after 1280 ms", -5, false, 40 * MS, 0, 0, 1270},
      {"x1/32: a 10 s gap costs at most 32 s", -5, false, 10000 * MS, 0, 0, 32000},
      {"backward key frames at x16: due in 100 ms", 5, true, 1600 * MS, 0, 0, 90},
      {"backward key frames: a gap", 5, true, 20000 * MS, 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FrameWaitMs(c.speed, c.backward, BASE + c.ptsAfterBase, BASE, c.elapsedMs, c.lastPts), c.waitMs)
        << c.what;
    // Only distances between time stamps count, not their direction.
    const uint64_t mirroredLast = c.lastPts ? 2 * BASE - c.lastPts : 0;
    EXPECT_EQ(FrameWaitMs(c.speed, c.backward, BASE - c.ptsAfterBase, BASE, c.elapsedMs, mirroredLast), c.waitMs)
        << c.what << " (time stamps falling)";
  }
}

TEST(Pacing, BackwardShowWaits) {
  struct Case {
    int speed;
    uint64_t ptsBeforeBase;
    int64_t elapsedMs;
    uint64_t lastPtsAbove;  // lastPts - P
    uint32_t waitMs;
  } cases[] = {
      {1, 40 * MS, 0, 40 * MS, 30},   {1, 80 * MS, 30, 40 * MS, 40},     {1, 500 * MS, 0, 40 * MS, 40},
      {1, 499 * MS, 0, 40 * MS, 489}, {1, 40 * MS, 39, 40 * MS, 40},     {1, 40 * MS, 40, 40 * MS, 0},
      {2, 80 * MS, 0, 40 * MS, 30},   {1, 9000 * MS, 0, 9000 * MS, 500},
  };
  for (const Case& c : cases)
    EXPECT_EQ(
        BackwardShowWaitMs(c.speed, BASE - c.ptsBeforeBase, BASE, c.elapsedMs, BASE - c.ptsBeforeBase + c.lastPtsAbove),
        c.waitMs)
        << "speed " << c.speed << " " << c.ptsBeforeBase / MS << " ms before, " << c.elapsedMs << " ms gone";
}

TEST(Pacing, ElapsedAcrossTheTickWrap) {
  EXPECT_EQ(ElapsedSince(100, 140), 40);
  EXPECT_EQ(ElapsedSince(140, 100), 40);
  EXPECT_EQ(ElapsedSince(0xFFFFFFF0u, 0x10u), 32);
}
