#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/thread.h"

namespace {

// Counts its passes until stopped, as every worker body does.
class CountingThread : public CThread<void> {
 public:
  // The 1 ms wait both paces the loop and notices the stop signal.
  int Run(int argument) override {
    seenArgument = argument;
    while (WaitForSingleObject(stopEvent, 1) != WAIT_OBJECT_0) ++passes;
    return 17;
  }
  std::atomic<int> passes{0};
  // Starts at -1, so the 0 seen later can only have been stored by Run.
  std::atomic<int> seenArgument{-1};
};

// Ignores its stop signal until released, as a worker stuck in a long call would.
class SlowToStopThread : public CThread<void> {
 public:
  int Run(int) override {
    WaitForSingleObject(stopEvent, INFINITE);
    WaitForSingleObject(release, INFINITE);
    return 0;
  }
  HANDLE release = CreateEvent(nullptr, TRUE, FALSE, nullptr);
};

}  // namespace

TEST(CThread, RunsTheBodyUntilStopped) {
  CountingThread thread;
  ASSERT_TRUE(thread.Start());
  while (thread.passes < 3) Sleep(1);
  EXPECT_TRUE(thread.IsRunning());
  EXPECT_EQ(thread.seenArgument, 0);
  thread.Stop();
  EXPECT_FALSE(thread.IsRunning());
}

TEST(CThread, SecondStartWhileRunningFailsWith5023) {
  CountingThread thread;
  ASSERT_TRUE(thread.Start());
  // Cleared so that 5023 can only come from the second Start.
  SetLastError(0);
  EXPECT_FALSE(thread.Start());
  EXPECT_EQ(GetLastError(), 5023u);
  thread.Stop();
  EXPECT_TRUE(thread.Start()) << "a stopped thread starts again";
  thread.Stop();
}

TEST(CThread, StopWithoutStartAndTwiceIsHarmless) {
  CountingThread thread;
  thread.Stop();
  ASSERT_TRUE(thread.Start());
  thread.Stop();
  thread.Stop();
}

// The worker is released only once the diagnostic was written, so Stop must have
// waited on past its 3000 ms, however loaded the machine.
TEST(CThread, SlowThreadIsWaitedForNotTerminated) {
  SlowToStopThread thread;
  std::string diagnostics;
  SetDebugSink([&](const char* text) {
    diagnostics += text;
    if (std::string(text).find("3000 ms") != std::string::npos) SetEvent(thread.release);
  });
  ASSERT_TRUE(thread.Start());
  thread.Stop();  // returns only once the body ended by itself
  SetDebugSink(nullptr);
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_NE(diagnostics.find("3000 ms"), std::string::npos);
  CloseHandle(thread.release);
}

// Other threads may ask whether the worker runs while its owner starts and stops it.
TEST(CThread, IsRunningFromOtherThreadsDuringStartAndStop) {
  CountingThread thread;
  std::atomic<bool> done{false};
  std::atomic<int> answers{0};
  std::thread asker([&] {
    while (!done) answers += thread.IsRunning() ? 1 : 0;
  });
  // Many short rounds give the asking thread chances to hit the moments of starting and stopping.
  for (int round = 0; round < 200; ++round) {
    ASSERT_TRUE(thread.Start());
    thread.Stop();
  }
  done = true;
  asker.join();
  EXPECT_FALSE(thread.IsRunning());
}

TEST(CreateThread, ExitCodeAndThreadIds) {
  DWORD id1 = 0, id2 = 0;
  int five = 5;
  // The thread gets the address of a local variable, which stays valid because the test waits for
  // the thread to end.
  HANDLE t1 = CreateThread(nullptr, 0, [](void* p) -> DWORD { return *static_cast<int*>(p); }, &five, 0, &id1);
  ASSERT_NE(t1, nullptr);
  EXPECT_EQ(WaitForSingleObject(t1, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(t1, &code));
  EXPECT_EQ(code, 5u);
  // The first thread has ended, but its handle is still open while the second gets its id.
  HANDLE t2 = CreateThread(nullptr, 0, [](void*) -> DWORD { return 0; }, nullptr, 0, &id2);
  EXPECT_NE(id1, id2);
  WaitForSingleObject(t2, INFINITE);
  CloseHandle(t1);
  CloseHandle(t2);
}
