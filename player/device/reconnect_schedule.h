#pragma once

// When a live channel has lost its signal and when to reopen its connection: frames
// that stop for more than five seconds mark the channel "no signal"; the connection is
// then reopened after 1 second, and after every attempt that brings no pictures back
// the wait doubles (2, 4, 8 ... seconds) up to 30 seconds. The first frame that
// arrives ends it all and the waits start again at 1 second.
//
// Plain logic on times in milliseconds given by the caller (any monotonic clock), so
// that tests drive it on a clock of their own. Not thread-safe: one owner.

#include <cstdint>

class CReconnectSchedule {
 public:
  static constexpr int64_t kSilenceMs = 5000;      // no frame this long: no signal
  static constexpr int64_t kFirstWaitMs = 1000;    // before the first attempt
  static constexpr int64_t kLongestWaitMs = 30000;  // the waits grow up to this

  enum class Step {
    Nothing,
    SignalLost,  // the channel has just lost its signal
    Reconnect,   // reopen the connection now, then tell Attempted
  };

  // The channel's connection has just been opened at nowMs: it has the silence time
  // to bring its first frame.
  explicit CReconnectSchedule(int64_t nowMs);

  // What is due at nowMs; call it regularly (a few times a second).
  Step Poll(int64_t nowMs);
  // A frame arrived at atMs: the signal is back.
  void FrameArrived(int64_t atMs);
  // An attempt made at nowMs has ended; connected: the connection is open again and
  // has the silence time to bring pictures before the next (longer) wait begins.
  void Attempted(int64_t nowMs, bool connected);

  bool NoSignal() const { return m_noSignal; }
  // The wait before the next attempt after the one now due.
  int64_t WaitMs() const { return m_waitMs; }
  // When the next attempt is due, while NoSignal.
  int64_t NextAttemptMs() const { return m_nextAttemptMs; }

 private:
  int64_t m_quietSinceMs;  // the last frame, or the last connection that opened
  bool m_noSignal = false;
  int64_t m_waitMs = kFirstWaitMs;
  int64_t m_nextAttemptMs = 0;  // while m_noSignal
};
