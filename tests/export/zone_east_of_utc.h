#pragma once

// This computer 8 hours east of UTC while the object lives (a POSIX zone string: no
// zone data needed), for the tests of times converted from local time.

#include <cstdlib>
#include <ctime>
#include <string>

namespace exporttest {

class ZoneEastOfUtc {
 public:
  ZoneEastOfUtc() {
    if (const char* zone = std::getenv("TZ")) m_before = zone, m_had = true;
    setenv("TZ", "CST-8", 1);
    tzset();
  }
  ~ZoneEastOfUtc() {
    if (m_had)
      setenv("TZ", m_before.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  ZoneEastOfUtc(const ZoneEastOfUtc&) = delete;
  ZoneEastOfUtc& operator=(const ZoneEastOfUtc&) = delete;

 private:
  std::string m_before;
  bool m_had = false;
};

}  // namespace exporttest
