#pragma once

// When the simulated unit is silent (a unit that vanished from the network: its
// connections send and read nothing, the sockets stay open):
// - --stall-after A: each connection A seconds after it began;
// - SIGUSR1 (Toggle): the whole unit at once, every connection, new ones included,
//   until the next SIGUSR1;
// - --stall-for S ends either stall after S seconds, and the unit sends again.
// Any thread: the signal's thread toggles, the connections' threads ask.

#include <atomic>
#include <cstdint>

#include "sim_options.h"

class CSimStall {
 public:
  explicit CSimStall(const SimFaults& faults) : m_afterMs(faults.stallAfterS * 1000LL), m_forMs(faults.stallForS * 1000LL) {}

  // The whole unit falls silent, or when it is, answers again. True: silent now.
  bool Toggle();
  // Whether a connection that began at begunMs (vanlink::NowMs) is silent now.
  bool Silent(int64_t begunMs) const;

 private:
  bool UnitSilent(int64_t nowMs) const;

  const int64_t m_afterMs, m_forMs;  // 0: no such fault
  std::atomic<int64_t> m_unitSilentSinceMs{-1};  // -1: the signal has not silenced the unit
};
