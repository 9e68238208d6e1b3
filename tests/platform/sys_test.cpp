/*
 * Checks the Windows-style system calls: critical sections, events, waits, tick count, last error
 * and debug output. Where a rule concerns threads, a second thread makes the call and is joined
 * before its result is read. The clock tests install a simulated clock for a scope, so tick values
 * can be exact there.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/sys.h"

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads) {
  CRITICAL_SECTION cs;
  InitializeCriticalSectionAndSpinCount(&cs, 4096);
  EnterCriticalSection(&cs);
  EnterCriticalSection(&cs);  // the owner enters again without deadlock
  bool otherGotIn = true;
  // Asked from another thread, because the owner would get in again.
  std::thread([&] { otherGotIn = TryEnterCriticalSection(&cs); }).join();
  EXPECT_FALSE(otherGotIn);
  LeaveCriticalSection(&cs);
  std::thread([&] { otherGotIn = TryEnterCriticalSection(&cs); }).join();
  EXPECT_FALSE(otherGotIn) << "still held once";
  LeaveCriticalSection(&cs);
  // Two enters need two leaves. This thread gives the section back, so that it is free when
  // deleted.
  std::thread([&] {
    otherGotIn = TryEnterCriticalSection(&cs);
    if (otherGotIn) LeaveCriticalSection(&cs);
  }).join();
  EXPECT_TRUE(otherGotIn);
  DeleteCriticalSection(&cs);
}

TEST(Event, ManualResetStaysSignalledUntilReset) {
  HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  SetEvent(event);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  ResetEvent(event);
  EXPECT_EQ(WaitForSingleObject(event, 10), WAIT_TIMEOUT);
  CloseHandle(event);
}

TEST(Event, AutoResetReleasesOneWaiterAndClears) {
  // Auto-reset and signalled from the start: the first wait succeeds and uses the signal up, the
  // second times out.
  HANDLE event = CreateEvent(nullptr, FALSE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);

  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  // The single signal may come before or after the waiters begin. If early, it stays set until one
  // takes it; the other two run out their 300 ms.
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      if (WaitForSingleObject(event, 300) == WAIT_OBJECT_0) ++released;
    });
  SetEvent(event);
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(released, 1);
  CloseHandle(event);
}

TEST(Event, WaitEndsWhenAnotherThreadSignals) {
  HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  // Manual reset makes the order irrelevant: a signal set before the wait begins is still there.
  std::thread setter([&] { SetEvent(event); });
  EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
  setter.join();
  CloseHandle(event);
}

TEST(Wait, NullHandleFails) {
  EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(CloseHandle(nullptr));
}

TEST(Clock, TickCountWrapsAt32BitsAndSleepGoesThroughTheClock) {
  lumo::SimulatedClock clock(0xFFFFFFFFull - 5);
  lumo::ScopedClock installed(clock);
  EXPECT_EQ(GetTickCount(), 0xFFFFFFFFu - 5);
  Sleep(10);
  // The start is 6 below 2^32, so 10 ms later the counter has passed zero and stands at 4.
  EXPECT_EQ(GetTickCount(), 4u);
  Sleep(30);
  EXPECT_EQ(clock.Sleeps(), (std::vector<uint32_t>{10, 30}));
}

TEST(Clock, SystemClockIsBackAfterTheScope) {
  {
    lumo::SimulatedClock clock(5);
    lumo::ScopedClock installed(clock);
    EXPECT_EQ(GetTickCount(), 5u);
  }
  const DWORD before = GetTickCount();
  Sleep(20);
  // The unsigned difference stays right even if the counter wraps in between. The bound of 15
  // leaves room below the 20 ms asked for.
  EXPECT_GE(GetTickCount() - before, 15u);
}

TEST(LastError, IsPerThread) {
  SetLastError(42);
  DWORD other = 0;
  std::thread([&] {
    SetLastError(7);
    other = GetLastError();
  }).join();
  EXPECT_EQ(other, 7u);
  EXPECT_EQ(GetLastError(), 42u);
}

TEST(DebugOutput, ReachesTheInstalledSink) {
  std::vector<std::string> lines;
  // The sink holds a reference to the local vector, so it is removed before the test ends. The
  // null text adds no entry.
  SetDebugSink([&](const char* text) { lines.emplace_back(text); });
  OutputDebugString("play frame\r\n");
  OutputDebugString(nullptr);
  SetDebugSink(nullptr);
  OutputDebugString("not seen");
  EXPECT_EQ(lines, (std::vector<std::string>{"play frame\r\n"}));
}
