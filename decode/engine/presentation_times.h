#pragma once

// PresentationTimes: the time stamps of the access units a decoder holds, so that each
// picture it hands out gets its own presentation time. A decoder hands its pictures out
// in presentation order, so the picture that comes out is always the one with the
// earliest time stamp among the units it has taken and not yet given back; no decoder
// needs to carry time stamps for this. Units that never give a picture (corrupt, or a
// picture refused) would leave their stamp behind: only the newest LIMIT are kept,
// and a decoder emptied or opened anew clears them.
// Threads: owned by one decoder and used under the lock its decoder is used under.

#include <cstddef>
#include <cstdint>
#include <vector>

class PresentationTimes {
 public:
  // More stamps than a decoder holds back (16 reference pictures at the most).
  static constexpr size_t LIMIT = 17;

  // A unit with time stamp pts (a key frame when key) goes into the decoder. False for
  // a unit of no picture: after a fresh start, one before the first key frame's time
  // (the leading pictures of an open group refer to pictures before the key frame, and
  // a decoder that starts at the key frame passes them over).
  bool Add(uint64_t pts, bool key);
  // A picture came out: the earliest time stamp held, taken off; 0 when none is held
  // (a picture of a unit handed in without one).
  uint64_t Take();
  // The unit added last gave no picture and never will (the decoder refused it).
  void DropNewest() {
    if (!m_held.empty()) m_held.pop_back();
  }
  // The decoder was emptied or opened anew.
  void Clear() {
    m_held.clear();
    m_started = false;
  }
  size_t Held() const { return m_held.size(); }

 private:
  std::vector<uint64_t> m_held;  // in arrival order
  bool m_started = false;        // a key frame came since the start
  uint64_t m_startPts = 0;       // its time stamp
};
