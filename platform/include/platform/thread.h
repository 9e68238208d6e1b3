#pragma once

// CThread<void>: the worker-thread base of the engine. A subclass gives the thread
// body (Run); Start runs it on a new thread, Stop signals stopEvent and waits.

#include <mutex>

#include "platform/export.h"
#include "platform/sys.h"

template <class T>
class CThread;

constexpr DWORD ERROR_THREAD_STILL_RUNNING = 5023;

template <>
class LUMO_PLATFORM_API CThread<void> {
 public:
  CThread();
  virtual ~CThread();
  CThread(const CThread&) = delete;
  CThread& operator=(const CThread&) = delete;

  // Runs on the new thread; its result is the thread's exit code. Every body waits on
  // stopEvent with short time-outs and returns once it is signalled.
  virtual int Run(int argument) = 0;

  // False with last error 5023 while the previous thread still runs; false with the
  // run-time library's error when no thread can be made; else true.
  bool Start();
  // Signals stopEvent and waits for the thread. A thread is never terminated from
  // outside (that can leave locks held): past 3000 ms a diagnostic line is written and
  // the wait goes on. Called from any thread but the worker's own.
  void Stop();
  // Any thread, also while another one starts or stops the thread.
  bool IsRunning() const;

 protected:
  // Fields under the names Lumo's workers use. Start and Stop are called by one thread at
  // a time (the owner's); the worker only reads stopEvent and runArgument.
  HANDLE threadHandle = nullptr;  // handleLock
  int runArgument = 0;
  int priority = 0;  // when not 0 the new thread sets its own priority to it
  HANDLE stopEvent;  // manual reset, not signalled at construction

 private:
  // Guards threadHandle against IsRunning on other threads; never held while waiting
  // for the thread, so IsRunning answers at once during a Stop.
  mutable std::mutex handleLock;
  bool IsRunningLocked() const;
  static DWORD ThreadEntry(void* self);
};
