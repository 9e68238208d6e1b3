#pragma once

// One live channel's connection to its unit, made and kept up on a thread of its own:
// the watch thread opens the connection, the library's data callback hands every
// frame to the engine channel, and the watch notices when the frames stop
// (CReconnectSchedule) and reopens the connection with growing waits until the unit
// answers again. A unit that refuses the login, or shows another key than the one
// pinned for it, is not asked again; a busy one is, like a silent one. The engine
// channel stays the same throughout; each new connection's stream header restarts it.
//
// Threads and locks:
// - the GUI thread makes the link and stops it; it never waits on the network;
// - the library's receiver thread of the current connection runs OnData, which only
//   reads m_engine/m_port (fixed) and stores m_lastFrameMs (atomic); it takes no lock;
// - the watch thread (Run) opens the first connection, then polls the schedule every
//   kTickMs and reconnects.
// m_lock guards m_handle and m_stopping. A callback is set or removed only with
// m_lock held (removing waits for a running OnData, which never takes m_lock), so
// once Stop has returned no frame reaches the engine channel. The library's blocking
// calls (open, start, stop, close) are made without m_lock. Stop never waits for the
// watch thread: an attempt in progress ends by itself within the library's time-outs,
// closes what it opened and the thread ends (Ended); the destructor joins it.
// The watch's ticks, the frames' times and the schedule's waits run on the clock the
// link was made with (the system's, or a test's), never the process's replaceable one.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "app/services/settings.h"
#include "vanlink/vanlink.h"

class CLumo_Decode;
namespace lumo {
class Clock;
}

// Where a live channel comes from.
struct LiveTarget {
  std::string address;
  int channel = 0;  // 0..7
  int stream = 0;   // 0 main, 1 sub
  LiveLogin login;
};

// What a live channel's window shows, as its title says.
enum class LiveState {
  Connecting,    // the first connection is being made, or has brought no picture yet
  Live,          // pictures arrive
  NoSignal,      // pictures stopped (or never came): reconnecting
  Busy,          // the unit has no free connection: reconnecting
  LoginRefused,  // the unit refused the login: no further attempt
  KeyRefused,    // the unit showed another key than the pinned one: no further attempt
};

class CLiveLink {
 public:
  static constexpr uint32_t kTickMs = 200;

  // Opens and starts the channel's connection (the library's time-outs): 0 with
  // handle set, else LIVE_REFUSED, LIVE_LOGIN_REFUSED, LIVE_KEY_REFUSED or
  // LIVE_UNIT_BUSY with nothing left open.
  static int Connect(const LiveTarget& target, VANLINK_HANDLE& handle);

  // Feeds engine channel port from the target's connection, which the watch thread
  // opens at once. engine and clock outlive the link.
  CLiveLink(LiveTarget target, CLumo_Decode& engine, int port, lumo::Clock& clock);
  // Stops, and waits for the watch thread.
  ~CLiveLink();
  CLiveLink(const CLiveLink&) = delete;
  CLiveLink& operator=(const CLiveLink&) = delete;

  // GUI thread: closes the connection; no frame reaches the engine channel after it,
  // and no further attempt is made. Does not wait for an attempt in progress.
  void Stop();
  // The watch thread has ended (after Stop, or after a refused login).
  bool Ended() const { return m_ended; }
  LiveState State() const { return m_state; }
  // The frames have stopped for longer than the schedule's silence (the unit silent or busy).
  bool NoSignal() const { return m_state == LiveState::NoSignal || m_state == LiveState::Busy; }
  // Reconnection attempts made so far (the first connection not counted).
  int Attempts() const { return m_attempts; }
  // While NoSignal: milliseconds until the next attempt (0 when it is due or running).
  int64_t NextAttemptInMs() const;
  int Port() const { return m_port; }
  const LiveTarget& Target() const { return m_target; }

 private:
  static void OnData(const void* data, int32_t length, int32_t type, uint32_t ptsLow, uint32_t ptsHigh, void* user);
  void Run();
  // Notes what an attempt's result says of the unit; true when it refused for good.
  bool Refused(int result);
  // Drops the current connection (if any) and opens a new one: LIVE_OK when it is open.
  int Reconnect();
  // Removes the handle's callback (m_lock held by the caller).
  static void Silence(VANLINK_HANDLE handle);
  static void Close(VANLINK_HANDLE handle);
  int64_t NowMs() const;

  const LiveTarget m_target;
  CLumo_Decode& m_engine;
  const int m_port;  // the engine channel
  lumo::Clock& m_clock;
  std::atomic<int64_t> m_lastFrameMs{0};  // when OnData last gave a frame; 0: none yet
  std::atomic<LiveState> m_state{LiveState::Connecting};
  bool m_busy = false;  // the last attempt found the unit busy; the watch thread's alone
  std::atomic<int64_t> m_nextAttemptMs{0};  // the schedule's, while NoSignal
  std::atomic<int> m_attempts{0};
  std::atomic<bool> m_ended{false};

  std::mutex m_lock;  // guards the two fields below
  std::condition_variable m_changed;  // m_stopping set
  VANLINK_HANDLE m_handle = 0;  // the current connection with its callback set; 0 none
  bool m_stopping = false;

  std::thread m_watch;  // last: started once every field is ready
};
