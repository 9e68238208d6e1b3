#pragma once

// The streams of the simulated unit: a live channel looped from a recording at its real
// pace, and the playback of a recording's span at real speed with pause. Each runs on a
// thread of its own and sends through its connection.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "vanlink/wire.h"

class CSimConnection;
class CUnitServer;
struct Recording;

struct SimStream {
  ~SimStream();
  // Ends the thread and waits for it.
  void Stop();
  void Pause(bool pause);

  std::thread thread;
  std::atomic<bool> stop{false};
  std::mutex lock;  // guards paused; the thread waits on changed
  std::condition_variable changed;
  bool paused = false;
};

// Starts live channel `channel` (0..7) of stream 0 (main) or 1 (sub) for a session.
std::shared_ptr<SimStream> StartLiveStream(CUnitServer& server, CSimConnection& connection, uint32_t session,
                                           uint32_t request, int channel, int stream);
// Starts the playback of a span (ms from the recording's start) of the channels in mask.
std::shared_ptr<SimStream> StartPlayback(CUnitServer& server, CSimConnection& connection, uint32_t session,
                                         uint32_t request, const Recording& recording, uint32_t channelMask,
                                         uint32_t beginMs, uint32_t endMs);
