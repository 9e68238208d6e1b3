#pragma once

// The login service: a TCP listener on all addresses through which recorder units that
// cannot be reached by address (behind mobile networks) dial in to this PC. After the
// TLS handshake, in which the unit proves its key, a unit says HELLO with its device ID;
// the ID is bound to that key (key_pins.h): another key is refused and never replaces
// the connected unit, while the same key dialling again replaces its own old
// connection. From then on sessions to that ID run over its connection
// (unit_connection.h).
//
// Bounded: connections that have not said HELLO are capped in total and per source
// address, get kHelloTimeoutMs for the handshake and the HELLO, and the oldest of them
// makes room for a new one; every connection together stays kReservedDescriptors below
// the process's descriptor limit, so that sessions to units the operator chose always
// find one.
//
// Thread: one, the service's, from Start to Stop. It alone accepts, reads every
// connection (through epoll, so a message costs the same with 2 units as with 2000),
// routes messages, sends keep-alives and closes connections. When accept fails for want
// of descriptors or memory, the listener is left out of the epoll set for
// kAcceptBackoffMs, so a waiting connection cannot keep the thread spinning; it is
// accepted once descriptors come back. Its times (the HELLO's, a lost unit's, the
// keep-alives', the sweeps) count on the library's clock as it was at Start; the
// back-off alone keeps real time, as it only spares the processor.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "key_pins.h"
#include "platform/clock.h"
#include "service_loop.h"
#include "unit_connection.h"

class CLoginService {
 public:
  static constexpr int kAcceptBackoffMs = 250;
  static constexpr int kHelloTimeoutMs = 3000;
  static constexpr size_t kMaxConnections = 4096;
  static constexpr size_t kMaxWaiting = 128;          // connections without HELLO, in all
  static constexpr size_t kMaxWaitingPerSource = 32;  // ... from one address (units behind one NAT share it)
  static constexpr size_t kReservedDescriptors = 256;
  static constexpr int kSweepMs = 250;  // how often silent connections are looked for

  // pins: the library's key pins (null: a dialled-in ID is bound to its key only while
  // it is connected).
  explicit CLoginService(CKeyPins* pins = nullptr) : m_pins(pins) {}
  ~CLoginService();
  CLoginService(const CLoginService&) = delete;
  CLoginService& operator=(const CLoginService&) = delete;

  // Binds the first port of firstPort..lastPort that is free (0: the system chooses)
  // and starts the service's thread. VANLINK_OK, VANLINK_ERR_ARGUMENT for a port out
  // of 0..65535, VANLINK_ERR_BUSY when already running, VANLINK_ERR_SOCKET otherwise.
  int32_t Start(int32_t firstPort, int32_t lastPort);
  // Wakes the thread, waits for it to end and closes every connection. Harmless when idle.
  void Stop();
  bool IsRunning();
  // The bound port while running, 0 otherwise.
  int32_t Port();
  // Connections accepted since the last Start.
  uint64_t AcceptedCount();
  // Times the service's thread woke from its poll since the last Start.
  uint64_t WakeCount() const { return m_wakes.load(); }

  // The connections it takes at most, and at most before HELLO (set by Start from the
  // descriptor limit).
  size_t ConnectionLimit();
  size_t WaitingLimit();

  // The logged-in unit of that device ID; null when none.
  std::shared_ptr<CUnitConnection> FindUnit(const std::string& deviceId);
  // Every logged-in unit's information.
  std::vector<vanlink::UnitInfo> Units();

 private:
  void Run();  // the service's thread
  void AcceptWaiting(int listenFd, int64_t& backoffUntil);
  // Reads what a connection has; false when it is to be closed.
  bool Serve(const std::shared_ptr<CUnitConnection>& unit);
  bool Greet(const std::shared_ptr<CUnitConnection>& unit, const vanlink::Message& hello);
  // The HELLO's answer when the ID cannot be given to this connection (0: it can).
  int32_t RefusalOf(CUnitConnection& unit, const vanlink::UnitInfo& info);
  // Makes room for one more connection from source before HELLO: the oldest waiting one
  // (of that source when it has its share already) is dropped.
  void MakeRoomToWait(const std::string& source);
  // Closes a connection and forgets it (kept in m_retired until the current events are handled).
  void Forget(const std::shared_ptr<CUnitConnection>& unit);
  // Drops connections silent too long, or never greeted; keep-alives to the idle ones.
  void Sweep(int64_t now);
  int64_t NowMs() { return static_cast<int64_t>(m_clock->NowMs()); }

  // Guards every field below but the thread's own lists. Start and Stop take it on the
  // caller's thread; the service's thread takes it briefly to count and to change the
  // unit table, never while it waits or sends.
  std::mutex m_lock;
  ServiceLoop m_loop;  // the thread, its epoll set and the pipe Stop wakes it through
  int m_socket = -1;   // the listening socket
  int32_t m_port = 0;
  uint64_t m_accepted = 0;
  size_t m_maxConnections = kMaxConnections, m_maxWaiting = kMaxWaiting;
  CKeyPins* const m_pins;
  lumo::Clock* m_clock = nullptr;  // set by Start before the thread runs
  std::map<std::string, std::shared_ptr<CUnitConnection>> m_units;  // by device ID, after HELLO

  std::atomic<uint64_t> m_wakes{0};
  // The service's thread alone (and Start's and Stop's, while it does not run): every
  // open connection greeted or not (the epoll tag is its address), and those forgotten
  // during the current batch of events.
  static constexpr uint64_t kListenTag = 1;
  std::unordered_map<CUnitConnection*, std::shared_ptr<CUnitConnection>> m_connections;
  std::vector<std::shared_ptr<CUnitConnection>> m_retired;
};
