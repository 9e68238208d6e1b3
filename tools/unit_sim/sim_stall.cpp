/*
 * Works out from the clock whether a connection is silent, first by the unit-wide switch, then by
 * the connection's own age.
 */
#include "sim_stall.h"

#include "vanlink/wire_socket.h"

bool CSimStall::UnitSilent(int64_t nowMs) const {
  // Read once, so a toggle on another thread cannot change it between the test and the
  // subtraction.
  const int64_t since = m_unitSilentSinceMs;
  return since >= 0 && (m_forMs == 0 || nowMs - since < m_forMs);
}

bool CSimStall::Toggle() {
  const int64_t now = vanlink::NowMs();
  const bool silence = !UnitSilent(now);
  m_unitSilentSinceMs = silence ? now : -1;
  return silence;
}

bool CSimStall::Silent(int64_t begunMs) const {
  const int64_t now = vanlink::NowMs();
  if (UnitSilent(now)) return true;
  if (m_afterMs == 0) return false;
  const int64_t age = now - begunMs;
  return age >= m_afterMs && (m_forMs == 0 || age < m_afterMs + m_forMs);
}
