/*
 * Implements a set of Win32 calls on the C++ standard library. Handles made here are
 * reference-counted KernelObjects, either events or threads that become signalled when their body
 * returns, so one wait function serves both. CloseHandle drops one reference; a running thread
 * holds its own, so its creator may close the handle early. Failure codes go into a per-thread
 * last error.
 */
#include "platform/sys.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <thread>

#include "kernel_object.h"
#include "platform/clock.h"

// With nobody waiting the signal stays pending, and further calls before the next wait merge into
// it.
void KernelObject::Signal() {
  std::lock_guard<std::mutex> guard(lock);
  signalled = true;
  if (manualReset)
    changed.notify_all();
  else
    changed.notify_one();
}

void KernelObject::Reset() {
  std::lock_guard<std::mutex> guard(lock);
  signalled = false;
}

bool KernelObject::Wait(DWORD timeoutMs) {
  std::unique_lock<std::mutex> guard(lock);
  auto isSignalled = [this] { return signalled; };
  bool got;
  // INFINITE is 0xFFFFFFFF; taken as a plain count of milliseconds it would time out after about
  // 49.7 days.
  if (timeoutMs == INFINITE) {
    changed.wait(guard, isSignalled);
    got = true;
  } else {
    got = changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), isSignalled);
  }
  // Clearing the flag under the same lock lets exactly one waiter through per auto-reset signal.
  if (got && !manualReset) signalled = false;
  return got;
}

// The mutex is a member constructed with the struct, so set-up and deletion have nothing to do and
// the spin count is ignored.
BOOL InitializeCriticalSectionAndSpinCount(CRITICAL_SECTION*, DWORD) { return TRUE; }
void InitializeCriticalSection(CRITICAL_SECTION*) {}
void EnterCriticalSection(CRITICAL_SECTION* cs) { cs->mutex.lock(); }
BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs) { return cs->mutex.try_lock() ? TRUE : FALSE; }
void LeaveCriticalSection(CRITICAL_SECTION* cs) { cs->mutex.unlock(); }
void DeleteCriticalSection(CRITICAL_SECTION*) {}

HANDLE CreateEvent(void*, BOOL manualReset, BOOL initialState, const char*) {
  HANDLE event = new (std::nothrow) KernelObject(manualReset != FALSE, initialState != FALSE);
  if (!event) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return event;
}

BOOL SetEvent(HANDLE event) {
  if (!event) return FALSE;
  event->Signal();
  return TRUE;
}

BOOL ResetEvent(HANDLE event) {
  if (!event) return FALSE;
  event->Reset();
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE object, DWORD timeoutMs) {
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return object->Wait(timeoutMs) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

BOOL CloseHandle(HANDLE object) {
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  object->Release();
  return TRUE;
}

namespace {

std::atomic<DWORD> nextThreadId{1};
thread_local ThreadObject* currentThread = nullptr;

}  // namespace

HANDLE CreateThreadFunction(std::function<DWORD()> body) {
  auto* thread = new (std::nothrow) ThreadObject();
  if (!thread) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  thread->AddRef();  // the running thread's own reference
  try {
    std::thread([thread, body = std::move(body)] {
      currentThread = thread;
      // The exit code is stored before the signal because a waiter may read it as soon as its wait
      // ends.
      thread->exitCode = body();
      thread->Signal();
      thread->Release();
    }).detach();
  } catch (const std::system_error& error) {
    // No thread started, so both references are dropped here: the one meant for it and the
    // creator's.
    thread->Release();
    thread->Release();
    SetLastError(static_cast<DWORD>(error.code().value()));
    return nullptr;
  }
  return thread;
}

HANDLE CreateThread(void*, size_t, LPTHREAD_START_ROUTINE start, void* parameter, DWORD, DWORD* threadId) {
  if (threadId) *threadId = nextThreadId.fetch_add(1);
  return CreateThreadFunction([start, parameter] { return start(parameter); });
}

BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode) {
  // The cast gives null for a null handle and for an event, so both are refused.
  auto* object = dynamic_cast<ThreadObject*>(thread);
  if (!object || !exitCode) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *exitCode = object->exitCode;
  return TRUE;
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
  auto* object = dynamic_cast<ThreadObject*>(thread);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  object->priority = priority;
  return TRUE;
}

// A borrowed pointer with no reference added; null on threads that CreateThreadFunction did not
// start.
HANDLE GetCurrentThread() { return currentThread; }

// The cast wraps about every 49.7 days; unsigned subtraction of two readings still gives the right
// interval across one wrap.
DWORD GetTickCount() { return static_cast<DWORD>(lumo::CurrentClock().NowMs()); }

void Sleep(DWORD ms) { lumo::CurrentClock().SleepMs(ms); }

namespace {

thread_local DWORD lastError = 0;

std::mutex debugSinkLock;  // guards debugSink; taken by OutputDebugString and SetDebugSink only
DebugSink debugSink;

}  // namespace

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD error) { lastError = error; }

void OutputDebugString(const char* text) {
  if (!text) return;
  static const bool toStandardError = std::getenv("LUMO_DEBUG") != nullptr;
  if (toStandardError) std::fputs(text, stderr);
  // The sink runs under this non-recursive lock, so it must not call OutputDebugString or
  // SetDebugSink itself.
  std::lock_guard<std::mutex> guard(debugSinkLock);
  if (debugSink) debugSink(text);
}

void SetDebugSink(DebugSink sink) {
  std::lock_guard<std::mutex> guard(debugSinkLock);
  debugSink = std::move(sink);
}
