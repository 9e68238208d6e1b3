// The simulated unit's clock that the clock page sets: which times it takes, and a time
// set in one zone read back in that zone and shifted in another.

#include <gtest/gtest.h>

#include <string>

#include "unit_clock.h"

TEST(UnitClock, TakesOnlyRealTimes) {
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"2026-12-31 23:59:59", true}, {"2028-02-29 00:00:00", true},  {"1970-01-01 00:00:00", true},
      {"2026-02-29 10:00:00", false}, {"2026-04-31 10:00:00", false}, {"2026-12-31 24:00:00", false},
      {"2026-12-31 23:60:00", false}, {"2026-13-01 10:00:00", false}, {"2026-12-31T23:59:59", false},
      {"2026-12-31 23:59", false},    {"2026-12-31 23:59:59x", false}, {"1969-12-31 23:59:59", false},
      {"", false},                    {"yyyy-mm-dd hh:mm:ss", false},
  };
  for (const auto& c : cases) EXPECT_EQ(CUnitClock::Valid(c.text), c.valid) << c.text;
  CUnitClock clock;
  const std::string before = clock.Now(0);
  EXPECT_FALSE(clock.Set("2026-02-30 10:00:00", 0));
  EXPECT_EQ(clock.Now(0).substr(0, 13), before.substr(0, 13)) << "a refused time changes nothing";
}

TEST(UnitClock, ATimeSetInAZoneReadsBackInIt) {
  CUnitClock clock;
  ASSERT_TRUE(clock.Set("2030-01-02 03:04:05", 8));
  // The seconds tick on; the minute is what stays put (unless one turns over between
  // two calls, which the later minute allows).
  const std::string now = clock.Now(8);
  EXPECT_TRUE(now.rfind("2030-01-02 03:04", 0) == 0 || now.rfind("2030-01-02 03:05", 0) == 0) << now;
  const std::string west = clock.Now(-4);  // the same moment twelve hours west
  EXPECT_TRUE(west.rfind("2030-01-01 15:04", 0) == 0 || west.rfind("2030-01-01 15:05", 0) == 0) << west;
  EXPECT_TRUE(CUnitClock::Valid(now) && CUnitClock::Valid(west));
}
