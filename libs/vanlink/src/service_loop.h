#pragma once

// The loop a listening service of the library (the login service, the JT/T service)
// runs its one thread in: an epoll set with a wake pipe in it, so that the thread
// waits on every connection at once and another thread can wake it.
//
// Threads: Start, Stop, Close, Running and Wake are called under the owner's own lock
// (one caller at a time); Watch, Unwatch, Wait and Drain by the owner's thread (or by
// Start's and Stop's callers while it does not run). The loop has no lock of its own.

#include <sys/epoll.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <thread>
#include <utility>

class ServiceLoop {
 public:
  // The tag of the wake pipe's events; the owner's tags are others.
  static constexpr uint64_t kWakeTag = 0;

  ServiceLoop() = default;
  ~ServiceLoop();
  ServiceLoop(const ServiceLoop&) = delete;
  ServiceLoop& operator=(const ServiceLoop&) = delete;

  // Makes the epoll set and the wake pipe, watches watched (fd, tag) for reading, then
  // starts the thread running run. False, with nothing left open, when the system
  // refuses one of them.
  bool Start(std::function<void()> run, std::initializer_list<std::pair<int, uint64_t>> watched = {});
  bool Running() const { return m_thread.joinable(); }
  // Wakes the thread and hands it over, to be joined outside the owner's lock (the
  // thread may take it); afterwards Close.
  std::thread Stop();
  // Closes the epoll set and the pipe, once the thread has ended.
  void Close();

  void Wake();
  // The thread, on kWakeTag: empties the pipe.
  void Drain();
  // Adds fd to the set, or changes what it waits for (0: nothing for now).
  void Watch(int fd, uint64_t tag, uint32_t events);
  void Unwatch(int fd);
  int Wait(epoll_event* events, int count, int timeoutMs);

 private:
  std::thread m_thread;
  int m_epoll = -1;
  int m_wakeRead = -1, m_wakeWrite = -1;
};
