/*
 * Opens IPv4 TCP sockets and moves whole messages over them. Connecting and listening return
 * non-blocking descriptors that the caller owns, or -1. Sending loops over partial writes and
 * polls between them until a deadline on the monotonic clock. Receiving feeds what the channel
 * yields into an assembler and takes messages out of it one at a time, so bytes beyond the current
 * message stay there for the next call.
 */
#include "vanlink/wire_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace vanlink {

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool ResolveIPv4(const std::string& text, uint32_t& addressNetworkOrder) {
  in_addr address{};
  if (inet_pton(AF_INET, text.c_str(), &address) == 1) {
    addressNetworkOrder = address.s_addr;
    return true;
  }
  // Only the dotted form is an address: the older numeric spellings ("12345", "127.1",
  // "0x7f.1") name no host here (they may be a dialled-in unit's ID).
  in_addr legacy{};
  if (inet_aton(text.c_str(), &legacy) != 0) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (text.empty() || getaddrinfo(text.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
  addressNetworkOrder = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(found);
  return true;
}

int ConnectTcp(const std::string& host, uint16_t port, int timeoutMs, const std::atomic<bool>* cancel) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (!ResolveIPv4(host, address.sin_addr.s_addr)) return -1;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  if (errno == EINPROGRESS) {
    // Starts after the name lookup, so timeoutMs covers the connect alone.
    const int64_t deadline = NowMs() + timeoutMs;
    for (;;) {
      const int64_t left = deadline - NowMs();
      if (left <= 0 || (cancel && cancel->load())) break;
      pollfd watched{fd, POLLOUT, 0};
      const int ready = poll(&watched, 1, static_cast<int>(left < 50 ? left : 50));
      if (ready < 0 && errno != EINTR) break;
      if (ready <= 0) continue;
      int error = 0;
      socklen_t length = sizeof error;
      // Writable only means that the attempt has ended. A refused connection wakes poll too, and
      // SO_ERROR tells the two apart.
      if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && !error) return fd;
      break;
    }
  }
  close(fd);
  return -1;
}

int ListenTcp(const std::string& text, uint16_t port, int backlog) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  if (!text.empty() && inet_pton(AF_INET, text.c_str(), &address.sin_addr) != 1) return -1;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  const int on = 1;
  // Lets a restarted listener bind while old connections on the port are still in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd, backlog) == 0) return fd;
  close(fd);
  return -1;
}

namespace {

// Waits until fd is ready for events; false on an error, a closed socket or the deadline.
bool WaitUntilReady(int fd, short events, int64_t deadline) {
  const int64_t left = deadline - NowMs();
  if (left <= 0) return false;
  pollfd watched{fd, events, 0};
  if (poll(&watched, 1, static_cast<int>(left)) < 0 && errno != EINTR) return false;
  // A poll that times out or is interrupted leaves revents at 0 and gives true as well. The caller
  // then tries its send again, and the check of left above ends the wait on the next call.
  return !(watched.revents & (POLLERR | POLLHUP | POLLNVAL));
}

}  // namespace

bool SendAll(Channel& channel, const void* data, size_t length, int timeoutMs) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  const int64_t deadline = NowMs() + timeoutMs;
  while (length > 0) {
    size_t put = 0;
    const Channel::Io io = channel.Write(bytes, length, put);
    // If Write takes 16384 of 40000 bytes, the next pass offers the 23616 that follow. On a Want
    // result put is 0, so the same bytes are offered again, as TLS requires.
    bytes += put;
    length -= put;
    if (io == Channel::Io::Closed) return false;
    if (io == Channel::Io::Done) continue;
    if (!WaitUntilReady(channel.Fd(), io == Channel::Io::WantRead ? POLLIN : POLLOUT, deadline)) return false;
  }
  return true;
}

// Works on a bare descriptor, which must be non-blocking: otherwise send can block and the
// deadline is not looked at.
bool SendAll(int fd, const void* data, size_t length, int timeoutMs) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  const int64_t deadline = NowMs() + timeoutMs;
  while (length > 0) {
    const ssize_t sent = send(fd, bytes, length, MSG_NOSIGNAL);
    if (sent > 0) {
      bytes += sent;
      length -= static_cast<size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    if (!WaitUntilReady(fd, POLLOUT, deadline)) return false;
  }
  return true;
}

// Reads until the channel would block or enough has been gathered, and leaves in m_waitFor the
// event Receive must poll for. False means the channel closed, but bytes read before that are
// already in the assembler.
bool MessageStream::Fill() {
  uint8_t chunk[65536];
  size_t total = 0;
  for (;;) {
    size_t got = 0;
    switch (m_channel.Read(chunk, sizeof chunk, got)) {
      case Channel::Io::Done:
        m_assembler.Append(chunk, got);
        total += got;
        // Stops only where no decrypted bytes are left behind, so the socket still
        // shows whatever remains.
        if (total >= kMaxFillBytes && !m_channel.HasPending()) return true;
        continue;
      case Channel::Io::WantRead: m_waitFor = POLLIN; return true;
      case Channel::Io::WantWrite: m_waitFor = POLLOUT; return true;
      case Channel::Io::Closed: return false;
    }
  }
}

MessageStream::Result MessageStream::Receive(Message& message, int timeoutMs) {
  const int64_t deadline = NowMs() + timeoutMs;
  for (;;) {
    // Asked before the socket, because one Fill can bring in several messages; polling first could
    // wait for data while a complete message is already here.
    switch (m_assembler.Next(message)) {
      case MessageAssembler::Result::Message: return Result::Message;
      case MessageAssembler::Result::Version: return Result::Version;
      case MessageAssembler::Result::Malformed: return Result::Malformed;
      case MessageAssembler::Result::NeedMore: break;
    }
    const int64_t left = deadline - NowMs();
    pollfd watched{m_channel.Fd(), static_cast<short>(m_waitFor ? m_waitFor : POLLIN), 0};
    // Bytes held inside the TLS layer do not make the socket readable, so HasPending is asked
    // before poll.
    const int ready = m_channel.HasPending() ? 1 : poll(&watched, 1, left > 0 ? static_cast<int>(left) : 0);
    if (ready < 0 && errno != EINTR) return Result::Closed;
    if (ready <= 0) {
      if (left <= 0) return Result::Timeout;
      continue;
    }
    if (!Fill()) {
      // The peer may have sent a last message before it closed.
      if (m_assembler.Next(message) == MessageAssembler::Result::Message) return Result::Message;
      return Result::Closed;
    }
  }
}

// Tells the peer why its message was turned down; a fault other than Version is reported as
// malformed. The result of the send is ignored, and waits for a peer that does not read are
// bounded by 500 ms.
void SendRefusal(Channel& channel, MessageStream::Result fault) {
  Status status;
  status.code = fault == MessageStream::Result::Version ? kStatusVersion : kStatusMalformed;
  status.text = fault == MessageStream::Result::Version ? "unsupported version" : "malformed message";
  SendAll(channel, EncodeMessage(Kind::Error, 0, 0, Encode(status)), 500);
}

}  // namespace vanlink
