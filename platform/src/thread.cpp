#include "platform/thread.h"

#include <cstdio>

CThread<void>::CThread() : stopEvent(CreateEvent(nullptr, TRUE, FALSE, nullptr)) {}

CThread<void>::~CThread() {
  if (threadHandle) CloseHandle(threadHandle);
  if (stopEvent) CloseHandle(stopEvent);
}

bool CThread<void>::IsRunning() const {
  return threadHandle && WaitForSingleObject(threadHandle, 0) == WAIT_TIMEOUT;
}

bool CThread<void>::Start() {
  if (IsRunning()) {
    SetLastError(ERROR_THREAD_STILL_RUNNING);
    return false;
  }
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

void CThread<void>::Stop() {
  if (!threadHandle) return;
  SetEvent(stopEvent);
  if (WaitForSingleObject(threadHandle, 3000) == WAIT_TIMEOUT) {
    OutputDebugString("CThread: worker has not ended 3000 ms after its stop signal; still waiting\n");
    std::fputs("CThread: worker has not ended 3000 ms after its stop signal; still waiting\n", stderr);
    WaitForSingleObject(threadHandle, INFINITE);
  }
  CloseHandle(threadHandle);
  threadHandle = nullptr;
}
