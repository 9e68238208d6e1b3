#pragma once

// One JT/T 1078 stream of the simulated terminal on a thread of its own: a live channel
// looped from a recording at its real pace, or the playback of a span of a recording
// (pause, seek and end by 0x9202). Each opens its own media connection (TCP, or UDP)
// to the address the platform gave, and closes it when done: a playback's end.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "vanlink/jt/jt808_messages.h"

class CRecordings;
struct JtSimOptions;

class CJtMediaSender {
 public:
  struct Request {
    jt::MediaAddress server;
    uint8_t channel = 1;
    bool playback = false;
    int64_t fromS = 0, toS = 0;  // playback: the span, seconds since 1970 of the recording's local clock
  };
  CJtMediaSender(const JtSimOptions& options, const CRecordings& recordings, Request request);
  ~CJtMediaSender();  // stops the thread and waits for it
  void Pause(bool pause);
  void SeekTo(int64_t seconds);
  bool Done() const { return m_done; }

 private:
  void Run();
  bool Connect();
  bool SendBytes(const std::vector<uint8_t>& bytes);

  const JtSimOptions& m_options;
  const CRecordings& m_recordings;
  const Request m_request;
  std::atomic<int> m_fd{-1};  // set by the thread, shut down by the destructor
  std::thread m_thread;
  std::mutex m_lock;  // guards the flags below; the thread waits on m_changed
  std::condition_variable m_changed;
  bool m_stop = false, m_paused = false;
  int64_t m_seekS = -1;
  std::atomic<bool> m_done{false};
};
