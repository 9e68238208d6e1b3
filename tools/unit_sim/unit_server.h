#pragma once

// The simulated unit: discovery answers and the session port on the listen address, or
// a connection dialled in to a player's login service, and the unit's state that all
// connections share.
//
// Threads: the discovery thread, the accept thread (or the dial thread), one thread per
// connection (sim_connection.h) and one per live or playback stream (streams.h). m_lock
// guards the connection list; the session count is atomic.

#include <atomic>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "config_store.h"
#include "recordings.h"
#include "sim_options.h"
#include "sim_stall.h"
#include "vanlink/wire.h"
#include "vanlink/wire_channel.h"

class CSimConnection;

class CUnitServer {
 public:
  static constexpr size_t kMaxConnections = 64;
  CUnitServer(SimOptions options, const CRecordings& recordings);
  ~CUnitServer();
  CUnitServer(const CUnitServer&) = delete;
  CUnitServer& operator=(const CUnitServer&) = delete;

  // Loads (or makes) the unit's key, binds the ports (or starts dialling) and starts
  // the threads; false with a reason.
  bool Start(std::string& error);
  // Dial mode: true once the login service has answered the first HELLO.
  bool WaitDialledIn(int timeoutMs);
  // Ends every thread and connection.
  void Stop();

  const SimOptions& Options() const { return m_options; }
  const CRecordings& Recordings() const { return m_recordings; }
  CConfigStore& Config() { return m_config; }
  CSimStall& Stall() { return m_stall; }
  int Channels() const { return m_channels; }
  vanlink::UnitInfo Info() const;
  // The fingerprint of the key the unit shows (after Start).
  std::string KeyFingerprint() const { return m_key ? m_key->Fingerprint() : ""; }
  bool Stopping() const { return m_stopping; }
  // A session slot; false when every one is taken.
  bool TakeSession();
  void ReleaseSession() { --m_sessions; }

 private:
  void Discover();  // the discovery thread
  void Accept();    // the accept thread
  void Dial();      // the dial thread
  // Runs a connection on a thread of its own, kept until Stop.
  void Serve(int fd);

  const SimOptions m_options;
  const CRecordings& m_recordings;
  const int m_channels;
  std::shared_ptr<vanlink::UnitKey> m_key;  // set by Start, before any thread
  CConfigStore m_config;
  CSimStall m_stall;
  std::atomic<bool> m_stopping{false};
  std::atomic<int> m_sessions{0};
  int m_udp = -1, m_tcp = -1;
  std::thread m_discovery, m_acceptor, m_dialler;

  std::mutex m_lock;
  std::condition_variable m_dialled;
  bool m_hasDialledIn = false;
  struct Running {
    std::shared_ptr<CSimConnection> connection;
    std::thread thread;
  };
  std::list<Running> m_connections;
};
