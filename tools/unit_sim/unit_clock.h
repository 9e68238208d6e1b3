#pragma once

// The simulated unit's clock, as the configuration's Time page shows it ("Now",
// "yyyy-mm-dd hh:mm:ss"): the unit's local time, that is UTC plus the unit's time zone
// (the page's Zone, in hours), plus the offset the player last set. It starts right
// with every start of the simulator. Thread-safe (an atomic offset).

#include <atomic>
#include <cstdint>
#include <string>

class CUnitClock {
 public:
  // The clock's time as text, in a zone of zoneHours from UTC.
  std::string Now(int zoneHours) const;
  // Sets the clock to text, read in that zone; false (and no change) when it is not a
  // valid time.
  bool Set(const std::string& text, int zoneHours);
  // True when text is a date and time that exists, in the clock's form.
  static bool Valid(const std::string& text);

 private:
  std::atomic<int64_t> m_offsetS{0};  // the clock minus the true time, in seconds
};
