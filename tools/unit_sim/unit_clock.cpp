#include "unit_clock.h"

#include <cstdio>
#include <ctime>

namespace {

// The seconds since the epoch of a local time text; false when it is no real time.
bool Parse(const std::string& text, time_t& seconds) {
  if (text.size() != 19) return false;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &year, &month, &day, &hour, &minute, &second, &tail) != 6)
    return false;
  if (year < 1970 || year > 2099 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
      second > 59 || hour < 0 || minute < 0 || second < 0)
    return false;
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  fields.tm_isdst = -1;
  seconds = std::mktime(&fields);
  // mktime moves a day that does not exist (31 April) into the next month.
  return seconds != static_cast<time_t>(-1) && fields.tm_mday == day && fields.tm_mon == month - 1;
}

}  // namespace

std::string CUnitClock::Now() const {
  const time_t now = std::time(nullptr) + static_cast<time_t>(m_offsetS.load());
  std::tm fields{};
  localtime_r(&now, &fields);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &fields);
  return text;
}

bool CUnitClock::Valid(const std::string& text) {
  time_t seconds = 0;
  return Parse(text, seconds);
}

bool CUnitClock::Set(const std::string& text) {
  time_t seconds = 0;
  if (!Parse(text, seconds)) return false;
  m_offsetS = static_cast<int64_t>(seconds - std::time(nullptr));
  return true;
}
