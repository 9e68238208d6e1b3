#include "service_loop.h"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

namespace {

void CloseQuietly(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

ServiceLoop::~ServiceLoop() {
  std::thread thread = Stop();
  if (thread.joinable()) thread.join();
  Close();
}

bool ServiceLoop::Start(std::function<void()> run, std::initializer_list<std::pair<int, uint64_t>> watched) {
  int wake[2] = {-1, -1};
  // Made here, not on the thread, so that everything the thread needs exists once Start returns.
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0 || (m_epoll = epoll_create1(EPOLL_CLOEXEC)) < 0) {
    CloseQuietly(wake[0]);
    CloseQuietly(wake[1]);
    return false;
  }
  m_wakeRead = wake[0];
  m_wakeWrite = wake[1];
  Watch(m_wakeRead, kWakeTag, EPOLLIN);
  for (const auto& [fd, tag] : watched) Watch(fd, tag, EPOLLIN);
  try {
    m_thread = std::thread(std::move(run));
  } catch (const std::system_error&) {
    Close();
    return false;
  }
  return true;
}

std::thread ServiceLoop::Stop() {
  if (m_thread.joinable()) Wake();
  return std::move(m_thread);
}

void ServiceLoop::Close() {
  CloseQuietly(m_wakeRead);
  CloseQuietly(m_wakeWrite);
  CloseQuietly(m_epoll);
}

void ServiceLoop::Wake() {
  const char byte = 1;
  if (m_wakeWrite >= 0 && write(m_wakeWrite, &byte, 1) < 0) {
    // The pipe is full, so the thread wakes anyway.
  }
}

void ServiceLoop::Drain() {
  char drain[64];
  while (read(m_wakeRead, drain, sizeof drain) > 0) {
  }
}

void ServiceLoop::Watch(int fd, uint64_t tag, uint32_t events) {
  epoll_event event{};
  event.events = events;
  event.data.u64 = tag;
  if (epoll_ctl(m_epoll, EPOLL_CTL_MOD, fd, &event) != 0) epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event);
}

void ServiceLoop::Unwatch(int fd) { epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr); }

int ServiceLoop::Wait(epoll_event* events, int count, int timeoutMs) {
  return epoll_wait(m_epoll, events, count, timeoutMs);
}
