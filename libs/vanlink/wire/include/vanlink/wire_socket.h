#pragma once

// Sockets for the unit protocol: connecting with a time limit, sending whole messages
// and receiving them one by one over a channel (wire_channel.h). Sockets here are
// non-blocking; every wait is a poll with a time limit, so no call waits longer than it
// is told.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "vanlink/wire.h"
#include "vanlink/wire_channel.h"

namespace vanlink {

// The IPv4 address of text (dotted form, or a name the resolver knows); false when none.
bool ResolveIPv4(const std::string& text, uint32_t& addressNetworkOrder);
// A connected non-blocking TCP socket to host:port within timeoutMs; -1 when refused,
// unreachable, late, or cancelled (cancel set while waiting; checked every 50 ms).
int ConnectTcp(const std::string& host, uint16_t port, int timeoutMs, const std::atomic<bool>* cancel = nullptr);
// A non-blocking TCP listening socket on address:port (address in dotted form, empty
// for every address); -1 when it cannot be bound.
int ListenTcp(const std::string& address, uint16_t port, int backlog);
// Sends every byte within timeoutMs; false when the peer is gone or too slow. One
// sender at a time per channel (the callers' locks see to it).
bool SendAll(Channel& channel, const void* data, size_t length, int timeoutMs);
inline bool SendAll(Channel& channel, const std::vector<uint8_t>& bytes, int timeoutMs) {
  return SendAll(channel, bytes.data(), bytes.size(), timeoutMs);
}
// The same over a plain socket: the terminals of the national standards speak no TLS.
bool SendAll(int fd, const void* data, size_t length, int timeoutMs);
inline bool SendAll(int fd, const std::vector<uint8_t>& bytes, int timeoutMs) {
  return SendAll(fd, bytes.data(), bytes.size(), timeoutMs);
}
// Monotonic milliseconds.
int64_t NowMs();

// Messages read from one channel (not owned).
class MessageStream {
 public:
  enum class Result { Message, Timeout, Closed, Version, Malformed };
  // A fill reads at most about this much before it lets the caller handle it.
  static constexpr size_t kMaxFillBytes = 1u << 20;
  explicit MessageStream(Channel& channel) : m_channel(channel) {}
  // The next message, waiting at most timeoutMs (0: only what is already there).
  Result Receive(Message& message, int timeoutMs);
  // Reads what the channel has now (up to about kMaxFillBytes) into the assembler
  // without waiting; false at the end of the stream or on an error. What it leaves
  // unread still shows as readable on the socket.
  bool Fill();
  // The next message already read; NeedMore when there is none.
  MessageAssembler::Result Next(Message& message) { return m_assembler.Next(message); }

 private:
  Channel& m_channel;
  MessageAssembler m_assembler;
  short m_waitFor = 0;  // what the last read waited for: POLLIN, or POLLOUT for TLS's own writes
};

// Answers a stream fault (Version or Malformed) with ERROR before the caller closes.
void SendRefusal(Channel& channel, MessageStream::Result fault);

}  // namespace vanlink
