#pragma once

// The object behind a HANDLE: a signal state with waiters, shared by events and
// threads. Reference counted: CloseHandle drops the caller's reference, a running
// thread holds one of its own.

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/sys.h"

struct KernelObject {
  explicit KernelObject(bool manualReset, bool signalled) : manualReset(manualReset), signalled(signalled) {}
  virtual ~KernelObject() = default;

  void Signal();
  void Reset();
  // True when signalled within timeoutMs (INFINITE: no limit).
  bool Wait(DWORD timeoutMs);

  void AddRef() { references.fetch_add(1); }
  void Release() {
    if (references.fetch_sub(1) == 1) delete this;
  }

  const bool manualReset;
  std::atomic<int> references{1};

  std::mutex lock;  // guards signalled; taken by Signal, Reset and Wait only
  std::condition_variable changed;
  bool signalled;
};

struct ThreadObject : KernelObject {
  ThreadObject() : KernelObject(true, false) {}
  std::atomic<DWORD> exitCode{STILL_ACTIVE};
  std::atomic<int> priority{0};
};
