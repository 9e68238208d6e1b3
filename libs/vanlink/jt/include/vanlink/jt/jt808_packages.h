#pragma once

// Puts sub-packaged JT/T 808 messages back together. The packages of one message carry
// the same id and package count and consecutive serial numbers, so the serial of
// package 1 (serial - number + 1) names the message. What a terminal may make it hold
// is bounded: kMaxOpen messages at once (the oldest is dropped for a new one), at most
// kMaxBytes per message, and a message not complete within kMaxAgeMs is dropped.
// One connection's, used by one thread.

#include <cstdint>
#include <list>
#include <optional>
#include <vector>

#include "vanlink/jt/jt808_frame.h"

namespace jt {

class PackageAssembler {
 public:
  static constexpr size_t kMaxOpen = 4;
  static constexpr size_t kMaxBytes = 256u << 10;
  static constexpr uint16_t kMaxPackages = kMaxBytes / 64;
  static constexpr int64_t kMaxAgeMs = 30000;

  // A message of one package comes back at once; a package completes its message or
  // is kept (nullopt). A package that cannot belong to a message within the bounds is
  // dropped (nullopt, Dropped() counts it).
  std::optional<Message> Add(Message&& part, int64_t nowMs);
  uint64_t Dropped() const { return m_dropped; }

 private:
  struct Open {
    uint16_t id, count, firstSerial;
    int64_t begunMs;
    size_t bytes = 0, received = 0;
    std::vector<std::optional<std::vector<uint8_t>>> parts;
    Head head;  // of package 1 once it came, else of the first to come
  };
  std::list<Open> m_open;
  uint64_t m_dropped = 0;
};

}  // namespace jt
