#include "login_service.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "vanlink/vanlink.h"

namespace {

void CloseQuietly(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// A non-blocking listening socket on every address, IPv6 with IPv4 mapped in where
// the system has IPv6, IPv4 alone otherwise. -1 when the port cannot be bound.
int ListenOn(uint16_t port) {
  int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd >= 0) {
    const int off = 0, on = 1;
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_any;
    address.sin6_port = htons(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd, 16) == 0) return fd;
    const bool inUse = errno == EADDRINUSE;
    close(fd);
    if (inUse) return -1;
  }
  fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(port);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd, 16) == 0) return fd;
  close(fd);
  return -1;
}

int32_t BoundPort(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
  return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

}  // namespace

CLoginService::~CLoginService() { Stop(); }

int32_t CLoginService::Start(int32_t firstPort, int32_t lastPort) {
  if (firstPort < 0 || firstPort > 65535) return VANLINK_ERR_ARGUMENT;
  if (lastPort < firstPort) lastPort = firstPort;
  if (lastPort > 65535) return VANLINK_ERR_ARGUMENT;

  std::lock_guard<std::mutex> guard(m_lock);
  if (m_listener.joinable()) return VANLINK_ERR_BUSY;
  int fd = -1;
  for (int32_t port = firstPort; port <= lastPort && fd < 0; ++port) fd = ListenOn(static_cast<uint16_t>(port));
  if (fd < 0) return VANLINK_ERR_SOCKET;
  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    close(fd);
    return VANLINK_ERR_SOCKET;
  }
  m_socket = fd;
  m_wakeRead = wake[0];
  m_wakeWrite = wake[1];
  m_port = BoundPort(fd);
  m_accepted = 0;
  try {
    m_listener = std::thread(&CLoginService::Run, this);
  } catch (const std::system_error&) {
    CloseQuietly(m_socket);
    CloseQuietly(m_wakeRead);
    CloseQuietly(m_wakeWrite);
    m_port = 0;
    return VANLINK_ERR_SOCKET;
  }
  return VANLINK_OK;
}

void CLoginService::Stop() {
  std::thread listener;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_listener.joinable()) return;
    const char wake = 1;
    (void)!write(m_wakeWrite, &wake, 1);
    listener = std::move(m_listener);
  }
  listener.join();  // outside the lock: the listener takes it to count connections
  std::lock_guard<std::mutex> guard(m_lock);
  CloseQuietly(m_socket);
  CloseQuietly(m_wakeRead);
  CloseQuietly(m_wakeWrite);
  m_port = 0;
}

bool CLoginService::IsRunning() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_listener.joinable();
}

int32_t CLoginService::Port() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_port;
}

uint64_t CLoginService::AcceptedCount() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_accepted;
}

void CLoginService::Run() {
  int listenFd, wakeFd;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    listenFd = m_socket;
    wakeFd = m_wakeRead;
  }
  for (;;) {
    pollfd watched[2] = {{listenFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    if (poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (watched[1].revents) return;
    if (!(watched[0].revents & POLLIN)) continue;
    for (;;) {  // take every waiting connection
      const int connection = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) break;
      {
        // Counted before the close, so a peer that sees its connection closed sees it counted.
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_accepted;
      }
      close(connection);
    }
  }
}
