#pragma once

// The simulated JT/T terminal: dials in to the platform, registers (or authenticates
// with a code it was given), keeps the connection with heartbeats, reports positions
// along its route, and answers the platform's 0x9003, 0x9101/0x9102, 0x9205 and
// 0x9201/0x9202 from its recordings, with the faults it was told to show.
//
// Threads: Run's (the caller's) reads the connection and sends everything on it; each
// stream is a CJtMediaSender of its own, made, paused and ended by Run's thread only.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "jt_media_sender.h"
#include "jt_sim_options.h"
#include "vanlink/jt/jt808_frame.h"

class CRecordings;

class CJtTerminalSim {
 public:
  enum class Outcome { Stopped, Refused, Unreachable };
  CJtTerminalSim(const JtSimOptions& options, const CRecordings& recordings)
      : m_options(options), m_recordings(recordings) {}
  // Runs until stop is set (checked every 100 ms), the platform refuses the terminal,
  // or it cannot be reached for 30 s.
  Outcome Run(const std::atomic<bool>& stop);
  int Channels() const;

 private:
  bool Session(const std::atomic<bool>& stop, Outcome& outcome);  // one connection; false: do not dial again
  bool Send(uint16_t id, const std::vector<uint8_t>& body);
  void Answer(const jt::Message& message, uint8_t result);
  void Handle(const jt::Message& message);
  void SendPosition(int64_t elapsedMs);
  std::vector<jt::ResourceItem> Resources(uint8_t channel, int64_t fromS, int64_t toS) const;

  const JtSimOptions& m_options;
  const CRecordings& m_recordings;
  int m_fd = -1;
  uint16_t m_serial = 0;
  std::string m_code;
  bool m_online = false, m_refused = false;
  std::map<uint8_t, std::unique_ptr<CJtMediaSender>> m_live, m_playback;  // by logical channel
};
