#pragma once

// Simulated units for the library's tests: recordings made at test time, lumo_unit_sim
// run as a child process on a loopback address of the test's own, and collectors of
// what the library's callbacks deliver.

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "avfile_fixtures.h"
#include "library_clock.h"
#include "platform/manual_clock.h"
#include "vanlink/vanlink.h"
#include "vanlink/wire_channel.h"

namespace vltest {

// A loopback address no other test process uses: 127.b.c.index with b and c from the
// process id, so the fixed unit port is free for every unit of every test.
std::string UniqueLoopback(int index);

// The recordings folder the tests share (made once per process): a.cv1 (channels 0 and
// 1, 4 s, 2026-12-01 10:00:00, with voice on channel 0), b.264 (channel 0, 3 s,
// 2026-12-01 11:30:00) and c.cv1 (channel 0, 2 s, 2026-12-02 09:00:00).
const std::string& Recordings();

// A TLS connection to a unit's port as the player makes it (handshake done); null when
// none could be made.
std::unique_ptr<vanlink::Channel> ConnectAsPlayer(const std::string& address, uint16_t port);

// lumo_unit_sim (or another simulator: program, with the first word of its ready line)
// as a child process, stopped (SIGTERM, waited for) at destruction.
class SimulatedUnit {
 public:
  // Starts it with these arguments after --recordings and waits for its ready line;
  // fails the test when it does not come.
  explicit SimulatedUnit(const std::vector<std::string>& arguments, const std::string& recordings = Recordings(),
                         const std::string& program = LUMO_UNIT_SIM);
  ~SimulatedUnit();
  SimulatedUnit(const SimulatedUnit&) = delete;
  SimulatedUnit& operator=(const SimulatedUnit&) = delete;
  bool Ready() const { return m_ready; }
  // Kills it at once (SIGKILL): a unit that loses its power.
  void Kill();
  // Makes the whole unit fall silent (SIGUSR1), or answer again when it is.
  void ToggleStall();
  // Waits up to timeoutMs for it to end by itself: its exit status, -1 when it did not.
  int WaitForExit(int timeoutMs);

 private:
  pid_t m_pid = -1;
  bool m_ready = false;
};

// Every frame a data callback delivered, with a waiting helper.
struct Delivered {
  int32_t channel = 0;
  int32_t type = 0;
  uint64_t pts = 0;
  std::vector<uint8_t> bytes;
};

class Collector {
 public:
  void AddFrame(int32_t channel, const void* data, int32_t length, int32_t type, uint32_t ptsLow, uint32_t ptsHigh);
  void AddEvent(int32_t code);
  // Waits until pred(frames, events) holds or timeoutMs passes; its last value.
  template <class Pred>
  bool WaitFor(Pred pred, int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return pred(m_frames, m_events); });
  }
  std::vector<Delivered> Frames();
  std::vector<int32_t> Events();
  size_t FrameCount();

  // Callbacks of the library with a Collector as user value.
  static void Live(const void* data, int32_t length, int32_t type, uint32_t ptsLow, uint32_t ptsHigh, void* user);
  static void Playback(int32_t channel, const void* data, int32_t length, int32_t type, uint32_t ptsLow,
                       uint32_t ptsHigh, void* user);
  static void Event(int32_t code, int32_t param, void* user);

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<Delivered> m_frames;
  std::vector<int32_t> m_events;
};

// The library initialised for a test and uninitialised after it.
class LibraryScope {
 public:
  LibraryScope() { VANLINK_Initialize(-1); }
  ~LibraryScope() { VANLINK_UnInitialize(); }
};

// The library's time-outs and periods on a clock the test advances, for the lifetime of
// a scope made before anything is opened (library_clock.h).
class LibraryClockScope {
 public:
  LibraryClockScope() { UseLibraryClock(&clock); }
  ~LibraryClockScope() { UseLibraryClock(nullptr); }
  LibraryClockScope(const LibraryClockScope&) = delete;
  LibraryClockScope& operator=(const LibraryClockScope&) = delete;
  lumo::ManualClock clock;
};

}  // namespace vltest
