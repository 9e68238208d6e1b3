/*
 * Keeps a settable clock as an offset in seconds from the system's UTC time, so it runs on without
 * a thread. Set stores the offset and Now adds it to the current time; the zone is passed in on
 * each call and not stored.
 */
#include "unit_clock.h"

#include <chrono>
#include <cstdio>

namespace {

using namespace std::chrono;

// The seconds since the epoch of a time text read as UTC; false when it is no real time.
bool Parse(const std::string& text, int64_t& seconds) {
  unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  char tail = 0;
  // The trailing %c catches a leftover character: "2024-05-01 1:02:03x" has 19 characters but
  // converts seven fields, so it is refused.
  if (text.size() != 19 || std::sscanf(text.c_str(), "%4u-%2u-%2u %2u:%2u:%2u%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6)
    return false;
  const year_month_day date{year{static_cast<int>(y)}, month{mo}, day{d}};
  if (!date.ok() || y < 1970 || y > 2099 || h > 23 || mi > 59 || s > 59) return false;
  seconds = duration_cast<std::chrono::seconds>(sys_days{date}.time_since_epoch()).count() + h * 3600 + mi * 60 + s;
  return true;
}

int64_t TrueNow() { return duration_cast<seconds>(system_clock::now().time_since_epoch()).count(); }

}  // namespace

std::string CUnitClock::Now(int zoneHours) const {
  const sys_seconds now{seconds{TrueNow() + zoneHours * 3600 + m_offsetS.load()}};
  const sys_days day = floor<days>(now);
  const year_month_day date{day};
  const hh_mm_ss time{now - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

bool CUnitClock::Valid(const std::string& text) {
  int64_t seconds = 0;
  return Parse(text, seconds);
}

bool CUnitClock::Set(const std::string& text, int zoneHours) {
  int64_t seconds = 0;
  if (!Parse(text, seconds)) return false;
  // With zone 2, text 12:00:00 and true UTC 09:30:00, the offset is 10:00 minus 09:30, or 1800.
  m_offsetS = seconds - zoneHours * 3600 - TrueNow();
  return true;
}
