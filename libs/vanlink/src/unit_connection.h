#pragma once

// A unit that dialled in to the login service, and the sessions the library runs over
// its connection. The login service's thread makes the TLS handshake (the player is
// the TLS client, the unit proves its key), reads the connection and routes each
// message to its session's CDialledLink; session threads send through the connection.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "link.h"
#include "platform/clock.h"

class CUnitConnection;

// One session over a dialled-in connection. Messages wait in a queue until the session's
// receiver takes them; a receiver that falls more than kMaxQueuedBytes behind loses its
// link (its session reports the connection as broken) rather than the connection
// stalling every other session of the unit.
class CDialledLink : public CLink, public std::enable_shared_from_this<CDialledLink> {
 public:
  static constexpr size_t kMaxQueuedBytes = 64u << 20;
  CDialledLink(std::shared_ptr<CUnitConnection> unit, uint32_t session) : m_unit(std::move(unit)), m_session(session) {}
  ~CDialledLink() override;
  bool Send(vanlink::Kind kind, uint32_t request, const std::vector<uint8_t>& payload, int timeoutMs) override;
  Result Receive(vanlink::Message& message, int timeoutMs) override;
  void Shutdown() override;
  bool OwnsKeepAlive() const override { return false; }

  // From the login service's thread: a message of this session; the connection's end.
  void Deliver(vanlink::Message&& message);
  void ConnectionLost();

 private:
  const std::shared_ptr<CUnitConnection> m_unit;
  const uint32_t m_session;
  std::mutex m_lock;  // guards the queue and the flags; never held while sending
  std::condition_variable m_arrived;
  std::deque<vanlink::Message> m_queue;
  size_t m_queuedBytes = 0;
  bool m_closed = false;
};

class CUnitConnection : public std::enable_shared_from_this<CUnitConnection> {
 public:
  // clock: the login service's, which its times below count on.
  CUnitConnection(std::unique_ptr<vanlink::Channel> channel, std::string peer, lumo::Clock& clock)
      : m_channel(std::move(channel)), m_stream(*m_channel), m_clock(clock), peerAddress(std::move(peer)) {}
  CUnitConnection(const CUnitConnection&) = delete;
  CUnitConnection& operator=(const CUnitConnection&) = delete;

  int Fd() const { return m_channel->Fd(); }
  vanlink::Channel& Channel() { return *m_channel; }
  // Sends whole encoded messages; false once the connection is gone or too slow.
  bool Send(const std::vector<uint8_t>& bytes, int timeoutMs);
  // A keep-alive when nothing was sent for a while and the socket takes it now; never waits
  // for another sender (the login service's thread must not stall on one unit).
  void KeepAliveIfIdle(int64_t nowMs);
  // A new session over the connection; null once the connection is gone.
  std::shared_ptr<CDialledLink> OpenSession();
  void CloseSession(uint32_t session);
  // The login service's thread: routes a message of a session to its link.
  void Route(vanlink::Message&& message);
  // Ends the connection: every session's link is lost and the socket is closed. The
  // login service's thread (or its Stop, after the thread ended) alone calls it.
  void Close();
  bool Closed() {
    std::lock_guard<std::mutex> guard(m_sessionLock);
    return m_closed;
  }

  vanlink::MessageStream& Stream() { return m_stream; }  // the login service's thread alone

 private:
  // Closed under m_sendLock by Close, so no sender writes to a reused descriptor.
  const std::unique_ptr<vanlink::Channel> m_channel;
  vanlink::MessageStream m_stream;
  lumo::Clock& m_clock;

 public:
  // Set by the login service's thread before the unit is greeted, read afterwards: the
  // source address, the key the handshake proved, the unit's HELLO.
  const std::string peerAddress;
  bool secured = false;
  std::string keyFingerprint;
  vanlink::UnitInfo info;
  int64_t acceptedMs = 0;
  std::atomic<int64_t> lastReceivedMs{0};

 private:
  std::mutex m_sendLock;  // one message at a time; guards the channel's closing and m_lastSentMs
  int64_t m_lastSentMs = 0;
  bool m_closedChannel = false;  // under m_sendLock
  std::mutex m_sessionLock;  // guards the sessions below; never held together with m_sendLock
  std::map<uint32_t, std::weak_ptr<CDialledLink>> m_sessions;
  uint32_t m_nextSession = 1;
  bool m_closed = false;  // under m_sessionLock
};
