// The date and time module: the one check of calendar fields, conversions in UTC, in
// a unit's zone, in this computer's zone and as FILETIME, each against known moments and
// against the C library's own calendar, with the boundaries in the tables.

#include "platform/date_time.h"

#include <gtest/gtest.h>
#include <time.h>

#include "fixtures/scoped_time_zone.h"

namespace {

using lumo::CivilTime;

TEST(DateTime, TheOneCheckOfCalendarFields) {
  const struct {
    CivilTime t;
    bool valid;
  } cases[] = {
      {{1970, 1, 1, 0, 0, 0}, true},        {{1969, 12, 31, 23, 59, 59}, false},
      {{9999, 12, 31, 23, 59, 59}, true},   {{10000, 1, 1, 0, 0, 0}, false},
      {{2024, 2, 29, 0, 0, 0}, true},       {{2023, 2, 29, 0, 0, 0}, false},
      {{2000, 2, 29, 0, 0, 0}, true},       {{2100, 2, 29, 0, 0, 0}, false},  // centuries leap every 400 years
      {{2023, 2, 28, 0, 0, 0}, true},       {{2023, 4, 30, 0, 0, 0}, true},
      {{2023, 4, 31, 0, 0, 0}, false},      {{2023, 12, 31, 0, 0, 0}, true},
      {{2023, 12, 32, 0, 0, 0}, false},     {{2023, 0, 1, 0, 0, 0}, false},
      {{2023, 13, 1, 0, 0, 0}, false},      {{2023, 1, 0, 0, 0, 0}, false},
      {{2023, 1, 1, 23, 59, 59}, true},     {{2023, 1, 1, 24, 0, 0}, false},
      {{2023, 1, 1, 0, 60, 0}, false},      {{2023, 1, 1, 0, 0, 60}, false},  // no leap second
      {{2023, 1, 1, -1, 0, 0}, false},      {{2023, 1, 1, 0, -1, 0}, false},
      {{2023, 1, 1, 0, 0, -1}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.t.year << "-" << c.t.month << "-" << c.t.day << " " << c.t.hour << ":"
                                    << c.t.minute << ":" << c.t.second);
    EXPECT_EQ(lumo::IsValidCivil(c.t), c.valid);
    EXPECT_EQ(lumo::UnixFromCivil(c.t).has_value(), c.valid);
    EXPECT_EQ(lumo::UnixFromLocal(c.t).has_value(), c.valid);
  }
}

TEST(DateTime, UtcAndUnitZonesAtKnownMoments) {
  const struct {
    CivilTime t;
    int offsetSeconds;
    int64_t unix;
    int weekday;
  } cases[] = {
      {{1970, 1, 1, 0, 0, 0}, 0, 0, 4},
      {{1970, 1, 1, 8, 0, 0}, 8 * 3600, 0, 4},  // a unit at UTC+8 shows 08:00 at the epoch
      {{2000, 1, 1, 0, 0, 0}, 0, 946684800, 6},
      {{2000, 2, 29, 12, 0, 0}, 0, 951825600, 2},
      {{2000, 3, 1, 0, 0, 0}, 0, 951868800, 3},
      {{2024, 1, 1, 8, 0, 0}, 8 * 3600, 1704067200, 1},
      {{2023, 12, 31, 19, 0, 0}, -5 * 3600, 1704067200, 0},
      {{2038, 1, 19, 3, 14, 7}, 0, 2147483647, 2},  // the last second of 32-bit time
      {{2038, 1, 19, 3, 14, 8}, 0, 2147483648, 2},
      {{2100, 3, 1, 0, 0, 0}, 0, 4107542400, 1},
      {{9999, 12, 31, 23, 59, 59}, 0, 253402300799, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unix);
    EXPECT_EQ(lumo::UnixFromCivil(c.t, c.offsetSeconds), c.unix);
    EXPECT_EQ(lumo::CivilFromUnix(c.unix, c.offsetSeconds), c.t);
    EXPECT_EQ(lumo::WeekdayOf(c.t), c.weekday);
    const SYSTEMTIME s = lumo::SystemTimeOf(c.t, 999);
    EXPECT_EQ(s.wYear, c.t.year);
    EXPECT_EQ(s.wDayOfWeek, c.weekday);
    EXPECT_EQ(s.wMilliseconds, 999);
  }
}

TEST(DateTime, EveryDayAgreesWithTheCLibrary) {
  // Seconds before 1970 too: the calendar functions count either way.
  for (int64_t seconds = -86400LL * 366 * 2; seconds < 86400LL * 366 * 140; seconds += 86400 - 7) {
    const time_t at = static_cast<time_t>(seconds);
    tm expected{};
    ASSERT_TRUE(gmtime_r(&at, &expected));
    const CivilTime t = lumo::CivilFromUnix(seconds);
    ASSERT_EQ(t, (CivilTime{expected.tm_year + 1900, expected.tm_mon + 1, expected.tm_mday, expected.tm_hour,
                            expected.tm_min, expected.tm_sec}))
        << seconds;
    ASSERT_EQ(lumo::WeekdayOf(t), expected.tm_wday) << seconds;
    if (seconds >= 0) {
      ASSERT_EQ(lumo::UnixFromCivil(t), seconds);
    }
    ASSERT_EQ(lumo::DaysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second, seconds);
  }
}

TEST(DateTime, FileTimeAroundTheUnixEpoch) {
  const struct {
    uint64_t fileTime;
    int64_t unix;
  } cases[] = {
      {116444736000000000ULL, 0},
      {116444736000000000ULL + 9999999, 0},  // down to the whole second
      {116444736000000000ULL + 10000000, 1},
      {116444736000000000ULL - 1, -1},
      {116444736000000000ULL - 10000000, -1},
      {116444736000000000ULL - 10000001, -2},
      {0, -11644473600},  // 1601-01-01
      {133485408000000000ULL, 1704067200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fileTime);
    EXPECT_EQ(lumo::UnixFromFileTime(c.fileTime), c.unix);
  }
  EXPECT_EQ(lumo::FileTimeFromUnix(0), 116444736000000000ULL);
  EXPECT_EQ(lumo::FileTimeFromUnix(1704067200), 133485408000000000ULL);
  EXPECT_EQ(lumo::FileTimeFromUnix(-11644473600), 0u);
}

// This computer's zone, set for the test: central European time, summer time from the
// last Sunday of March (02:00) to the last Sunday of October (03:00).
class LocalZone : public testing::Test {
  ScopedTimeZone m_zone{"CET-1CEST,M3.5.0,M10.5.0/3"};
};

TEST_F(LocalZone, SummerAndWinterTime) {
  const struct {
    CivilTime local;
    int64_t unix;
    int offsetSeconds;
  } cases[] = {
      {{2024, 1, 1, 12, 0, 0}, 1704106800, 3600},
      {{2024, 7, 1, 12, 0, 0}, 1719828000, 7200},
      {{2024, 3, 31, 1, 59, 59}, 1711846799, 3600},   // the last second of winter time
      {{2024, 3, 31, 3, 0, 0}, 1711846800, 7200},     // and the first of summer time
      {{2024, 10, 27, 1, 59, 59}, 1729987199, 7200},  // the last hour before the change back
      {{1970, 1, 1, 0, 0, 0}, -3600, 3600},           // the epoch's midnight was before it here
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unix);
    EXPECT_EQ(lumo::UnixFromLocal(c.local), c.unix);
    const std::optional<lumo::LocalTime> back = lumo::LocalFromUnix(c.unix);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->civil, c.local);
    EXPECT_EQ(back->utcOffsetSeconds, c.offsetSeconds);
  }
}

TEST_F(LocalZone, NowIsACalendarDayOfItsOwnWeekday) {
  const SYSTEMTIME now = lumo::LocalSystemTimeNow();
  const CivilTime fields{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
  EXPECT_TRUE(lumo::IsValidCivil(fields));
  EXPECT_EQ(now.wDayOfWeek, lumo::WeekdayOf(fields));
  EXPECT_LT(now.wMilliseconds, 1000);
}

}  // namespace
