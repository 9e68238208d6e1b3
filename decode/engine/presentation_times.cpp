#include "engine/presentation_times.h"

#include <algorithm>

bool PresentationTimes::Add(uint64_t pts, bool key) {
  if (key && !m_started) {
    m_started = true;
    m_startPts = pts;
  }
  if (!key && m_started && pts < m_startPts) return false;
  // The oldest stamps go first: a unit that left no picture is the oldest one still held.
  if (m_held.size() == LIMIT) m_held.erase(m_held.begin());
  m_held.push_back(pts);
  return true;
}

uint64_t PresentationTimes::Take() {
  if (m_held.empty()) return 0;
  const auto earliest = std::min_element(m_held.begin(), m_held.end());
  const uint64_t pts = *earliest;
  m_held.erase(earliest);
  return pts;
}
