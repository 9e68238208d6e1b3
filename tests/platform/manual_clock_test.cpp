// The clock a test advances by hand: waits and sleeps on it end when the advances reach
// their deadline and not before, a notified wait ends without any advance, and the
// clock-counted wait of clock_wait.h runs the same on it as on the system's clock.

#include "platform/manual_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/clock_wait.h"

namespace {

// Until clock has count waiters (bounded in real time); false when it never had.
bool WaitForWaiters(lumo::ManualClock& clock, int count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (clock.Waiting() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

struct Waiter {
  std::mutex lock;
  std::condition_variable changed;
  bool notified = false;
};

}  // namespace

TEST(ManualClock, AWaitEndsWhenTheAdvancesReachItsDeadline) {
  lumo::ManualClock clock(1000);
  Waiter waiter;
  std::atomic<uint64_t> endedAt{0};
  std::atomic<bool> result{true};
  std::thread waiting([&] {
    std::unique_lock<std::mutex> lock(waiter.lock);
    result = lumo::WaitFor(clock, waiter.changed, lock, 500, [&] { return waiter.notified; });
    endedAt = clock.NowMs();
  });
  ASSERT_TRUE(WaitForWaiters(clock, 1));
  for (int step = 0; step < 4; ++step) clock.Advance(100);
  clock.Advance(99);
  ASSERT_TRUE(WaitForWaiters(clock, 1)) << "still waiting 1 ms before its deadline";
  clock.Advance(1);
  waiting.join();
  EXPECT_FALSE(result);
  EXPECT_EQ(endedAt, 1500u);
}

TEST(ManualClock, ANotifiedWaitEndsWithoutAnAdvance) {
  lumo::ManualClock clock(1000);
  Waiter waiter;
  std::atomic<bool> result{false};
  std::thread waiting([&] {
    std::unique_lock<std::mutex> lock(waiter.lock);
    result = lumo::WaitFor(clock, waiter.changed, lock, 60000, [&] { return waiter.notified; });
  });
  ASSERT_TRUE(WaitForWaiters(clock, 1));
  {
    std::lock_guard<std::mutex> guard(waiter.lock);
    waiter.notified = true;
  }
  waiter.changed.notify_all();
  waiting.join();
  EXPECT_TRUE(result);
  EXPECT_EQ(clock.NowMs(), 1000u);
  EXPECT_EQ(clock.Waiting(), 0);
}

TEST(ManualClock, ASleepLastsUntilTheAdvancesAddUpToIt) {
  lumo::ManualClock clock(0);
  std::atomic<uint64_t> wokeAt{0};
  std::thread sleeping([&] {
    clock.SleepMs(300);
    wokeAt = clock.NowMs();
  });
  ASSERT_TRUE(WaitForWaiters(clock, 1));
  clock.Advance(150);
  clock.Advance(149);
  EXPECT_EQ(clock.Waiting(), 1) << "asleep 1 ms before its end";
  clock.Advance(1);
  sleeping.join();
  EXPECT_EQ(wokeAt, 300u);
}

TEST(ManualClock, TheClockCountedWaitRunsOnTheSystemClockToo) {
  Waiter waiter;
  std::unique_lock<std::mutex> lock(waiter.lock);
  const auto begun = std::chrono::steady_clock::now();
  EXPECT_FALSE(lumo::WaitFor(lumo::SystemClock(), waiter.changed, lock, 30, [&] { return waiter.notified; }));
  EXPECT_GE(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(30));
  waiter.notified = true;
  EXPECT_TRUE(lumo::WaitFor(lumo::SystemClock(), waiter.changed, lock, 0, [&] { return waiter.notified; }));
}
