#pragma once

// A unit's side of a dialled-in connection, written from the protocol alone: the TLS
// handshake with a key of its own, a HELLO with any ID, and the messages that follow.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <climits>
#include <memory>
#include <string>

#include "vanlink/wire.h"
#include "vanlink/wire_channel.h"
#include "vanlink/wire_socket.h"

namespace vltest {

// from: the loopback address it connects from.
class FakeUnit {
 public:
  FakeUnit(int32_t port, std::shared_ptr<vanlink::UnitKey> key, const std::string& from = "127.0.0.1")
      : m_key(std::move(key)) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    pollfd watched{fd, POLLOUT, 0};
    poll(&watched, 1, 3000);
    m_channel = vanlink::Channel::Server(fd, *m_key);
    if (m_channel && !m_channel->HandshakeWithin(3000)) m_channel.reset();
    if (m_channel) m_stream = std::make_unique<vanlink::MessageStream>(*m_channel);
  }
  // The status of the HELLO_REPLY; INT32_MIN when none came.
  int32_t Hello(const std::string& id) {
    if (!m_channel) return INT32_MIN;
    vanlink::UnitInfo info;
    info.deviceId = id;
    info.channels = 4;
    if (!vanlink::SendAll(*m_channel, vanlink::EncodeMessage(vanlink::Kind::Hello, 0, 1, vanlink::Encode(info)), 1000))
      return INT32_MIN;
    vanlink::Message reply;
    vanlink::Status status;
    if (m_stream->Receive(reply, 3000) != vanlink::MessageStream::Result::Message ||
        reply.head.kind != vanlink::Kind::HelloReply || !vanlink::Decode(reply.payload, status))
      return INT32_MIN;
    return status.code;
  }
  // The next message other than a keep-alive; false when the connection ended first.
  bool Next(vanlink::Message& message) {
    while (m_stream && m_stream->Receive(message, 3000) == vanlink::MessageStream::Result::Message)
      if (message.head.kind != vanlink::Kind::KeepAlive) return true;
    return false;
  }
  bool Secured() const { return m_channel != nullptr; }

 private:
  std::shared_ptr<vanlink::UnitKey> m_key;
  std::unique_ptr<vanlink::Channel> m_channel;
  std::unique_ptr<vanlink::MessageStream> m_stream;
};

}  // namespace vltest
