/*
 * Runs a restartable worker thread that is asked to end through an event. Start launches
 * ThreadEntry, which calls Run on the worker; Stop sets the event, waits for Run to return and
 * closes the handle. Run has to watch the event, as nothing here ends it by force.
 */
#include "platform/thread.h"

#include <cstdio>

CThread<void>::CThread() : stopEvent(CreateEvent(nullptr, TRUE, FALSE, nullptr)) {}

CThread<void>::~CThread() {
  if (threadHandle) CloseHandle(threadHandle);
  if (stopEvent) CloseHandle(stopEvent);
}

// The caller holds handleLock. A zero timeout only polls: a timeout result means the thread has
// not signalled its end.
bool CThread<void>::IsRunningLocked() const {
  return threadHandle && WaitForSingleObject(threadHandle, 0) == WAIT_TIMEOUT;
}

bool CThread<void>::IsRunning() const {
  std::lock_guard<std::mutex> guard(handleLock);
  return IsRunningLocked();
}

bool CThread<void>::Start() {
  std::lock_guard<std::mutex> guard(handleLock);
  if (IsRunningLocked()) {
    SetLastError(ERROR_THREAD_STILL_RUNNING);
    return false;
  }
  // A worker that ended by itself leaves its handle behind, which is closed before a new one
  // replaces it.
  if (threadHandle) {
    CloseHandle(threadHandle);
    threadHandle = nullptr;
  }
  ResetEvent(stopEvent);
  runArgument = 0;
  priority = 0;
  threadHandle = CreateThread(nullptr, 0, &CThread::ThreadEntry, this, 0, nullptr);
  return threadHandle != nullptr;
}

DWORD CThread<void>::ThreadEntry(void* self) {
  auto* thread = static_cast<CThread*>(self);
  if (thread->priority != 0) SetThreadPriority(GetCurrentThread(), thread->priority);
  return static_cast<DWORD>(thread->Run(thread->runArgument));
}

// Must not be called on the worker, which would then wait for its own end.
void CThread<void>::Stop() {
  HANDLE thread;
  {
    std::lock_guard<std::mutex> guard(handleLock);
    thread = threadHandle;
  }
  if (!thread) return;
  // Only Start and Stop close the handle, and they are the owner's, so it stays valid
  // while this waits without the lock.
  SetEvent(stopEvent);
  if (WaitForSingleObject(thread, 3000) == WAIT_TIMEOUT) {
    OutputDebugString("CThread: worker has not ended 3000 ms after its stop signal; still waiting\n");
    std::fputs("CThread: worker has not ended 3000 ms after its stop signal; still waiting\n", stderr);
    WaitForSingleObject(thread, INFINITE);
  }
  std::lock_guard<std::mutex> guard(handleLock);
  CloseHandle(threadHandle);
  threadHandle = nullptr;
}
