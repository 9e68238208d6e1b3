#pragma once

// Critical sections, events, waits, tick counts, sleeping, the last error and the
// debug output, with the Windows names and semantics that Lumo's engine and player
// are written against.

#include <functional>
#include <mutex>

#include "platform/export.h"
#include "platform/types.h"

// A waitable kernel object (event or thread). HANDLE values are pointers to one.
struct KernelObject;
using HANDLE = KernelObject*;

constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_INVALID_HANDLE = 6;

// Recursive, as on Windows: the owning thread may enter again. The spin count is
// accepted and ignored.
struct CRITICAL_SECTION {
  std::recursive_mutex mutex;
};

LUMO_PLATFORM_API BOOL InitializeCriticalSectionAndSpinCount(CRITICAL_SECTION* cs, DWORD spinCount);
LUMO_PLATFORM_API void InitializeCriticalSection(CRITICAL_SECTION* cs);
LUMO_PLATFORM_API void EnterCriticalSection(CRITICAL_SECTION* cs);
LUMO_PLATFORM_API BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs);
LUMO_PLATFORM_API void LeaveCriticalSection(CRITICAL_SECTION* cs);
LUMO_PLATFORM_API void DeleteCriticalSection(CRITICAL_SECTION* cs);

// Holds a critical section for a scope.
class CCriticalLock {
 public:
  explicit CCriticalLock(CRITICAL_SECTION& cs) : m_cs(cs) { EnterCriticalSection(&m_cs); }
  ~CCriticalLock() { LeaveCriticalSection(&m_cs); }
  CCriticalLock(const CCriticalLock&) = delete;
  CCriticalLock& operator=(const CCriticalLock&) = delete;

 private:
  CRITICAL_SECTION& m_cs;
};

// Events: manual reset stays signalled until ResetEvent; auto reset releases one
// waiter and clears itself. The attributes and name are accepted and ignored.
LUMO_PLATFORM_API HANDLE CreateEvent(void* attributes, BOOL manualReset, BOOL initialState, const char* name);
LUMO_PLATFORM_API BOOL SetEvent(HANDLE event);
LUMO_PLATFORM_API BOOL ResetEvent(HANDLE event);

// Waits until the object is signalled (an event set, a thread ended) or timeoutMs
// passes. Real time: waits on kernel objects do not go through the replaceable clock.
LUMO_PLATFORM_API DWORD WaitForSingleObject(HANDLE object, DWORD timeoutMs);
// Drops one reference; the object lives on while a thread still runs in it.
LUMO_PLATFORM_API BOOL CloseHandle(HANDLE object);

// Threads. The start routine's result becomes the exit code. Stack size and flags are
// accepted and ignored; threadId, when given, receives a process-unique number.
using LPTHREAD_START_ROUTINE = DWORD (*)(void* parameter);
LUMO_PLATFORM_API HANDLE CreateThread(void* attributes, size_t stackSize, LPTHREAD_START_ROUTINE start,
                                      void* parameter, DWORD flags, DWORD* threadId);
// Runs body on a new thread; the same object as CreateThread, for C++ callers.
LUMO_PLATFORM_API HANDLE CreateThreadFunction(std::function<DWORD()> body);
constexpr DWORD STILL_ACTIVE = 259;
LUMO_PLATFORM_API BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);
// Priority of the calling thread: accepted, recorded and otherwise ignored (a normal
// user may not raise priorities here).
LUMO_PLATFORM_API BOOL SetThreadPriority(HANDLE thread, int priority);
LUMO_PLATFORM_API HANDLE GetCurrentThread();

// Milliseconds of the replaceable clock, wrapping at 32 bits like Windows.
LUMO_PLATFORM_API DWORD GetTickCount();
// Sleeps on the replaceable clock.
LUMO_PLATFORM_API void Sleep(DWORD ms);

// Per thread, as on Windows.
LUMO_PLATFORM_API DWORD GetLastError();
LUMO_PLATFORM_API void SetLastError(DWORD error);

// Diagnostic text: written to standard error only when LUMO_DEBUG is set, and always
// to the sink a test installed.
LUMO_PLATFORM_API void OutputDebugString(const char* text);
using DebugSink = std::function<void(const char* text)>;
// Installs a sink that sees every debug line (empty function: none). Any thread.
LUMO_PLATFORM_API void SetDebugSink(DebugSink sink);
