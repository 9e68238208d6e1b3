#pragma once

// The simulated unit's clock: the host's time plus the offset the player last set,
// as the configuration's Time page shows it ("Now", local time of the host's zone,
// "yyyy-mm-dd hh:mm:ss"). It starts at the host's time with every start of the
// simulator. Thread-safe (an atomic offset).

#include <atomic>
#include <cstdint>
#include <string>

class CUnitClock {
 public:
  // The clock's time as text.
  std::string Now() const;
  // Sets the clock to text; false (and no change) when it is not a valid time.
  bool Set(const std::string& text);
  // True when text is a date and time that exists, in the clock's form.
  static bool Valid(const std::string& text);

 private:
  std::atomic<int64_t> m_offsetS{0};  // the clock minus the host's time, in seconds
};
