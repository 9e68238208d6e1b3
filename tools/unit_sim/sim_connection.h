#pragma once

// One connection of the simulated unit: a session port connection (one session) or the
// dialled-in connection (any number of sessions). Its thread reads and answers the
// player's messages; stream threads send frames through Send.
//
// Locks: m_sendLock serialises whole messages on the socket; m_lock guards the session
// table. Neither is held while the other is taken, nor while a stream thread is joined.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "vanlink/wire.h"
#include "vanlink/wire_socket.h"

class CUnitServer;
struct SimStream;

class CSimConnection {
 public:
  CSimConnection(CUnitServer& server, std::unique_ptr<vanlink::Channel> channel);
  // The TLS handshake, in which the unit proves its key; false when it failed. Run
  // makes it when nobody did before.
  bool Secure();
  // The connection's thread: until the peer leaves, a fault drops it or the unit stops.
  void Run();
  // Ends Run soon, from any thread.
  void Stop();
  // One whole message; false once the connection is gone. A silent (stalled) connection
  // swallows it.
  bool Send(vanlink::Kind kind, uint32_t session, uint32_t request, const std::vector<uint8_t>& payload);
  bool Closed() const { return m_closed; }
  // The connection's reader, for a greeting before Run (the dial thread's).
  vanlink::MessageStream& Stream() { return m_stream; }

 private:
  struct Session {
    vanlink::SessionKind kind;
    std::shared_ptr<SimStream> stream;  // the running live or playback stream
  };
  void Handle(vanlink::Message& message);
  void Login(const vanlink::Message& message);
  void Answer(vanlink::Kind kind, const vanlink::Message& to, const vanlink::Status& status);
  void EndSession(uint32_t session);
  void EndStream(std::shared_ptr<SimStream>& stream);
  bool Silent() const;

  CUnitServer& m_server;
  const std::unique_ptr<vanlink::Channel> m_channel;
  const int64_t m_begunMs;
  bool m_secured = false;  // the connection's thread's (or the dial thread's before Run)
  vanlink::MessageStream m_stream;  // the connection's thread's
  std::atomic<bool> m_closed{false};
  std::mutex m_sendLock;
  int64_t m_lastSentMs = 0;  // under m_sendLock
  std::mutex m_lock;
  std::map<uint32_t, Session> m_sessions;
};
