#pragma once

// Dates and times as Lumo's files, units and outputs give them: calendar fields in UTC,
// in a unit's own zone (a fixed offset east of UTC), or in this computer's zone (TZ, with
// its summer time); seconds since 1970-01-01 UTC; and FILETIME (100 ns since
// 1601-01-01 UTC, as ASF stores dates). Every calendar field read from outside passes
// one check, IsValidCivil. The calendar arithmetic is here in the header (libraries that
// need nothing else of the platform use it through lumo_platform_headers); the
// conversions in this computer's zone are in liblumo_platform.so. Any thread: those take
// one lock of their own, since the C library reloads the zone inside them.

#include <cstdint>
#include <optional>

#include "platform/export.h"
#include "platform/types.h"

namespace lumo {

// A calendar date and time of day.
struct CivilTime {
  int year = 1970;
  int month = 1;  // 1 to 12
  int day = 1;    // 1 to the month's days
  int hour = 0;
  int minute = 0;
  int second = 0;
  bool operator==(const CivilTime&) const = default;
};

// A time in this computer's zone, and that zone's offset east of UTC then.
struct LocalTime {
  CivilTime civil;
  int utcOffsetSeconds = 0;
};

constexpr bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The days of month in year; 0 for a month outside 1 to 12.
constexpr int DaysInMonth(int year, int month) {
  constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// The check every calendar field from outside passes: a year from 1970 to 9999, a
// month's own days (29 February in leap years only), hours 0 to 23, minutes and
// seconds 0 to 59 (no leap second).
constexpr bool IsValidCivil(const CivilTime& t) {
  return t.year >= 1970 && t.year <= 9999 && t.day >= 1 && t.day <= DaysInMonth(t.year, t.month) && t.hour >= 0 &&
         t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 && t.second <= 59;
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar (before it,
// negative), and back. No checks: for fields that passed IsValidCivil, or days counted.
constexpr int64_t DaysFromCivil(int year, int month, int day) {
  const int64_t y = static_cast<int64_t>(year) - (month <= 2 ? 1 : 0);
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yearOfEra = y - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}
constexpr CivilTime CivilFromDays(int64_t days) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;  // March is 0
  CivilTime t;
  t.day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  t.month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
  t.year = static_cast<int>(yearOfEra + era * 400 + (t.month <= 2 ? 1 : 0));
  return t;
}
// The day of the week of a day counted from 1970-01-01: 0 Sunday to 6 Saturday.
constexpr int WeekdayOfDays(int64_t days) {
  const int64_t weekday = (days + 4) % 7;  // 1970-01-01 was a Thursday
  return static_cast<int>(weekday < 0 ? weekday + 7 : weekday);
}
constexpr int WeekdayOf(const CivilTime& t) { return WeekdayOfDays(DaysFromCivil(t.year, t.month, t.day)); }

// Seconds since 1970-01-01 UTC of fields shown offsetSeconds east of UTC (0 for UTC,
// hours * 3600 for a unit in a zone of its own); none when they fail IsValidCivil.
constexpr std::optional<int64_t> UnixFromCivil(const CivilTime& t, int offsetSeconds = 0) {
  if (!IsValidCivil(t)) return std::nullopt;
  return DaysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second - offsetSeconds;
}
// The fields shown offsetSeconds east of UTC at seconds since 1970-01-01 UTC.
constexpr CivilTime CivilFromUnix(int64_t seconds, int offsetSeconds = 0) {
  const int64_t shown = seconds + offsetSeconds;
  const int64_t days = shown >= 0 ? shown / 86400 : -((-shown + 86399) / 86400);
  const int64_t ofDay = shown - days * 86400;
  CivilTime t = CivilFromDays(days);
  t.hour = static_cast<int>(ofDay / 3600);
  t.minute = static_cast<int>(ofDay / 60 % 60);
  t.second = static_cast<int>(ofDay % 60);
  return t;
}

// Fields as a SYSTEMTIME, its day of the week filled in, and back.
constexpr SYSTEMTIME SystemTimeOf(const CivilTime& t, int milliseconds = 0) {
  return SYSTEMTIME{static_cast<WORD>(t.year),   static_cast<WORD>(t.month),  static_cast<WORD>(WeekdayOf(t)),
                    static_cast<WORD>(t.day),    static_cast<WORD>(t.hour),   static_cast<WORD>(t.minute),
                    static_cast<WORD>(t.second), static_cast<WORD>(milliseconds)};
}
constexpr CivilTime CivilOf(const SYSTEMTIME& t) { return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond}; }

// The same in this computer's zone, its summer time included (a time that a change of
// summer time skips or shows twice is taken as the C library's mktime takes it).
LUMO_PLATFORM_API std::optional<int64_t> UnixFromLocal(const CivilTime& t);
// None only for seconds beyond what the C library's calendar holds.
LUMO_PLATFORM_API std::optional<LocalTime> LocalFromUnix(int64_t seconds);
// The time now in this computer's zone, with its day of the week and milliseconds.
LUMO_PLATFORM_API SYSTEMTIME LocalSystemTimeNow();

// FILETIME: 100-ns ticks since 1601-01-01 UTC.
constexpr int64_t kFileTimeTicksPerSecond = 10000000;
constexpr int64_t kFileTimeOfUnixEpoch = 116444736000000000;  // 1970-01-01
constexpr uint64_t FileTimeFromUnix(int64_t seconds) {
  return static_cast<uint64_t>(kFileTimeOfUnixEpoch + seconds * kFileTimeTicksPerSecond);
}
// Whole seconds since 1970-01-01 UTC, counted down to the second before.
constexpr int64_t UnixFromFileTime(uint64_t fileTime) {
  const int64_t ticks = static_cast<int64_t>(fileTime) - kFileTimeOfUnixEpoch;
  return ticks >= 0 ? ticks / kFileTimeTicksPerSecond : -((-ticks + kFileTimeTicksPerSecond - 1) / kFileTimeTicksPerSecond);
}

}  // namespace lumo
