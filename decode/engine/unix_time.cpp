#include "engine/unix_time.h"

#include <ctime>
#include <mutex>

int64_t UnixSecondsOf(int year, int month, int day, int hour, int minute, int second, bool localTime) {
  if (year < 1970 || month < 1 || month > 12 || day < 1 || day > 31) return 0;
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  // glibc's mktime reloads the zone on every call (freeing and copying its TZ name)
  // under a lock of its own that ThreadSanitizer cannot see; our lock orders the
  // calls so that merge and export threads converting at once are seen as ordered.
  static std::mutex zoneLock;
  std::lock_guard<std::mutex> hold(zoneLock);
  const time_t seconds = localTime ? mktime(&t) : timegm(&t);
  return seconds > 0 ? static_cast<int64_t>(seconds) : 0;
}
