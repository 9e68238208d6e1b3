#pragma once

// A session's way to its unit: a TCP connection of its own (CSocketLink) or one session
// of a dialled-in unit's connection (CDialledLink, in unit_connection.h). The session's
// receiver thread receives; any thread may send (sends are serialised inside).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "vanlink/wire.h"
#include "vanlink/wire_socket.h"

class CLink {
 public:
  enum class Result { Message, Timeout, Closed };
  virtual ~CLink() = default;
  // Sends one message of the link's session within timeoutMs; false when the link is gone.
  virtual bool Send(vanlink::Kind kind, uint32_t request, const std::vector<uint8_t>& payload, int timeoutMs) = 0;
  // The next message of the session within timeoutMs. Only the receiver calls it.
  virtual Result Receive(vanlink::Message& message, int timeoutMs) = 0;
  // Ends the link; a waiting Receive returns Closed. Any thread, any number of times.
  virtual void Shutdown() = 0;
  // True when the session itself sends keep-alives (a dialled-in connection has its own).
  virtual bool OwnsKeepAlive() const = 0;
};

// A TCP connection to the unit's session port (its TLS handshake done), carrying session 1.
class CSocketLink : public CLink {
 public:
  explicit CSocketLink(std::unique_ptr<vanlink::Channel> channel)
      : m_channel(std::move(channel)), m_stream(*m_channel) {}
  bool Send(vanlink::Kind kind, uint32_t request, const std::vector<uint8_t>& payload, int timeoutMs) override;
  Result Receive(vanlink::Message& message, int timeoutMs) override;
  void Shutdown() override;
  bool OwnsKeepAlive() const override { return true; }

 private:
  // Closed by its destructor only, so no thread ever sees its descriptor reused.
  const std::unique_ptr<vanlink::Channel> m_channel;
  vanlink::MessageStream m_stream;  // the receiver's alone
  std::mutex m_sendLock;            // one message at a time on the socket
  std::atomic<bool> m_shut{false};
};
