#pragma once

// This computer 8 hours east of UTC while the object lives (a POSIX zone string: no
// zone data needed), for the tests of times converted from local time.

#include "fixtures/scoped_time_zone.h"

namespace exporttest {

class ZoneEastOfUtc : public ScopedTimeZone {
 public:
  ZoneEastOfUtc() : ScopedTimeZone("CST-8") {}
};

}  // namespace exporttest
