#include "platform/date_time.h"

#include <time.h>

#include <mutex>

namespace lumo {

namespace {

// glibc's mktime reloads the zone on every call (freeing and copying its TZ name) under
// a lock of its own that ThreadSanitizer cannot see, and localtime_r reads what it
// loaded; this lock orders every call of either, from any thread.
std::mutex& ZoneLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

std::optional<int64_t> UnixFromLocal(const CivilTime& t) {
  if (!IsValidCivil(t)) return std::nullopt;
  tm fields{};
  fields.tm_year = t.year - 1900;
  fields.tm_mon = t.month - 1;
  fields.tm_mday = t.day;
  fields.tm_hour = t.hour;
  fields.tm_min = t.minute;
  fields.tm_sec = t.second;
  fields.tm_isdst = -1;  // the zone's rule decides
  fields.tm_wday = -1;   // mktime fills it in when it succeeds (-1 is also a real second)
  std::lock_guard<std::mutex> hold(ZoneLock());
  const time_t seconds = mktime(&fields);
  if (seconds == -1 && fields.tm_wday == -1) return std::nullopt;
  return static_cast<int64_t>(seconds);
}

std::optional<LocalTime> LocalFromUnix(int64_t seconds) {
  const time_t at = static_cast<time_t>(seconds);
  tm fields{};
  std::lock_guard<std::mutex> hold(ZoneLock());
  if (!localtime_r(&at, &fields)) return std::nullopt;
  const CivilTime civil{fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday,
                        fields.tm_hour,        fields.tm_min,     fields.tm_sec};
  return LocalTime{civil, static_cast<int>(fields.tm_gmtoff)};
}

SYSTEMTIME LocalSystemTimeNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const std::optional<LocalTime> local = LocalFromUnix(now.tv_sec);
  return local ? SystemTimeOf(local->civil, static_cast<int>(now.tv_nsec / 1000000)) : SYSTEMTIME{};
}

}  // namespace lumo
