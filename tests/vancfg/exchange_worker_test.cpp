// The pages' exchange thread: requests carried in order and one at a time, what the
// callback is handed, a request too long for the buffer never sent, an answer that
// fills its buffer cut at its end, and the end of the worker waiting for the exchange
// under way.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "exchange_worker.h"

namespace {

// A unit on the other side of the callback: answers "re:<request>", counts, and can be
// held inside an exchange until released.
struct FakeUnit {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> requests;
  std::vector<int32_t> lengths;
  bool hold = false, inside = false;
  std::atomic<int32_t> reply{1};
  bool fillWhole = false;  // answer 1024 bytes without a zero
  std::atomic<int> running{0}, most{0};

  static int32_t Exchange(int32_t reserved, const VANCFG_BUFFER* request, VANCFG_BUFFER* answer, void* user) {
    auto* unit = static_cast<FakeUnit*>(user);
    const int now = ++unit->running;
    if (now > unit->most) unit->most = now;
    std::unique_lock<std::mutex> guard(unit->lock);
    EXPECT_EQ(reserved, 0);
    EXPECT_EQ(answer->length, 0);
    unit->requests.emplace_back(request->text);
    unit->lengths.push_back(request->length);
    unit->inside = true;
    unit->changed.notify_all();
    unit->changed.wait(guard, [unit] { return !unit->hold; });
    if (unit->fillWhole) {
      std::memset(answer->text, 'x', sizeof answer->text);
    } else {
      const std::string text = ("re:" + std::string(request->text)).substr(0, sizeof answer->text - 1);
      std::memcpy(answer->text, text.c_str(), text.size() + 1);
    }
    --unit->running;
    return unit->reply;
  }
};

struct Results {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<ExchangeResult> got;
  CExchangeWorker::Done Collect() {
    return [this](const ExchangeResult& result) {
      std::lock_guard<std::mutex> guard(lock);
      got.push_back(result);
      changed.notify_all();
    };
  }
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, std::chrono::seconds(30), [&] { return got.size() >= count; });
  }
};

}  // namespace

TEST(ExchangeWorker, CarriesRequestsInOrderOneAtATime) {
  FakeUnit unit;
  Results results;
  {
    CExchangeWorker worker(&FakeUnit::Exchange, &unit);
    for (const char* request : {"a", "bb", "ccc"}) worker.Post(request, results.Collect());
    ASSERT_TRUE(results.WaitFor(3));
  }
  EXPECT_EQ(unit.requests, (std::vector<std::string>{"a", "bb", "ccc"}));
  EXPECT_EQ(unit.lengths, (std::vector<int32_t>{2, 3, 4})) << "a request's length counts its zero";
  EXPECT_EQ(unit.most.load(), 1);
  ASSERT_EQ(results.got.size(), 3u);
  EXPECT_TRUE(results.got[2].answered);
  EXPECT_EQ(results.got[2].answer, "re:ccc");
}

TEST(ExchangeWorker, FailuresAndBoundsOfTheBuffer) {
  FakeUnit unit;
  Results results;
  CExchangeWorker worker(&FakeUnit::Exchange, &unit);
  worker.Post(std::string(1023, 'r'), results.Collect());  // the longest that fits with its zero
  worker.Post(std::string(1024, 'r'), results.Collect());  // too long: never sent
  worker.Post(std::string("nul\0inside", 10), results.Collect());
  worker.Post("", results.Collect());
  ASSERT_TRUE(results.WaitFor(4));
  EXPECT_EQ(unit.requests.size(), 1u);
  EXPECT_TRUE(results.got[0].answered);
  for (size_t i = 1; i < 4; ++i) EXPECT_FALSE(results.got[i].answered) << i;

  unit.reply = 0;  // the unit did not answer
  worker.Post("x", results.Collect());
  ASSERT_TRUE(results.WaitFor(5));
  unit.reply = 1;
  EXPECT_FALSE(results.got[4].answered);
  EXPECT_TRUE(results.got[4].answer.empty());

  unit.fillWhole = true;  // an answer without its zero stops at the buffer's end
  worker.Post("y", results.Collect());
  ASSERT_TRUE(results.WaitFor(6));
  EXPECT_TRUE(results.got[5].answered);
  EXPECT_EQ(results.got[5].answer, std::string(1024, 'x'));
}

TEST(ExchangeWorker, EndingWaitsForTheRunningExchange) {
  FakeUnit unit;
  Results results;
  unit.hold = true;
  auto worker = std::make_unique<CExchangeWorker>(&FakeUnit::Exchange, &unit);
  worker->Post("running", results.Collect());
  worker->Post("waiting", results.Collect());
  {
    std::unique_lock<std::mutex> guard(unit.lock);
    ASSERT_TRUE(unit.changed.wait_for(guard, std::chrono::seconds(30), [&] { return unit.inside; }));
  }
  std::thread release([&] {
    std::lock_guard<std::mutex> guard(unit.lock);
    unit.hold = false;
    unit.changed.notify_all();
  });
  worker.reset();  // returns only once the running exchange has delivered
  release.join();
  EXPECT_EQ(unit.running.load(), 0);
  ASSERT_FALSE(unit.requests.empty());
  EXPECT_EQ(unit.requests[0], "running");
  // "waiting" goes only when the unit answered before the end began; either way every
  // request sent was delivered, and nothing runs after the end.
  EXPECT_EQ(results.got.size(), unit.requests.size());
}
