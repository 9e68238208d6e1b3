#pragma once

// The login service: a TCP listener on all addresses through which recorder units
// reach this PC. Connections are accepted and closed; what a unit says after
// connecting belongs to the session protocol.

#include <cstdint>
#include <mutex>
#include <thread>

class CLoginService {
 public:
  CLoginService() = default;
  ~CLoginService();
  CLoginService(const CLoginService&) = delete;
  CLoginService& operator=(const CLoginService&) = delete;

  // Binds the first port of firstPort..lastPort that is free (0: the system chooses)
  // and starts the listener thread. VANLINK_OK, VANLINK_ERR_ARGUMENT for a port out
  // of 0..65535, VANLINK_ERR_BUSY when already running, VANLINK_ERR_SOCKET otherwise.
  int32_t Start(int32_t firstPort, int32_t lastPort);
  // Wakes the listener, waits for it to end and closes the socket. Harmless when idle.
  void Stop();
  bool IsRunning();
  // The bound port while running, 0 otherwise.
  int32_t Port();
  // Connections accepted (and closed) since the last Start.
  uint64_t AcceptedCount();

 private:
  void Run();  // the listener thread's body

  // Guards every field below. Start and Stop take it on the caller's thread; the
  // listener thread takes it only to count a connection, never while waiting.
  std::mutex m_lock;
  std::thread m_listener;  // runs Run from Start until Stop
  int m_socket = -1;       // the listening socket
  int m_wakeRead = -1;     // pipe the listener polls beside the socket; Stop writes to
  int m_wakeWrite = -1;
  int32_t m_port = 0;
  uint64_t m_accepted = 0;
};
