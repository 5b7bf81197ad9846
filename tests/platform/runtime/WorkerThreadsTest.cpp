#include "platform/runtime/WorkerThreads.h"

#include <gtest/gtest.h>

#include <QScopeGuard>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "tests/platform/runtime/Gate.h"
#include "tests/support/Wait.h"

using namespace tidewell;

// Jobs handed in from several threads at once each run once, as many side by
// side as there are threads and never more; the rest wait and run as threads
// come free, including jobs that jobs hand in.
TEST(WorkerThreads, RunsEveryJobOnceAndNoMoreAtATimeThanItsThreads) {
  constexpr int kThreads = 3;
  constexpr int kProducers = 4;
  constexpr int kJobsEach = 50;
  test::Gate held;
  std::atomic<int> running{0};
  std::atomic<int> mostAtOnce{0};
  std::atomic<int> blocked{0};
  std::mutex mutex;
  std::multiset<int> ran;
  std::set<std::thread::id> threads;
  std::atomic<bool> nestedRan{false};
  // Outlives the threads that run it: they end as the block below closes.
  const auto job = [&](int number) {
    const int now = ++running;
    for (int most = mostAtOnce; now > most && !mostAtOnce.compare_exchange_weak(most, now);) {
    }
    // The first jobs hold every thread until the test has seen them all busy.
    if (number < kThreads) {
      ++blocked;
      held.pass();
    }
    {
      std::lock_guard lock(mutex);
      ran.insert(number);
      threads.insert(std::this_thread::get_id());
    }
    --running;
  };
  {
    WorkerThreads workers(kThreads, QStringLiteral("test workers"));
    // A check that fails below still lets the held jobs go, so that the threads end.
    const auto release = qScopeGuard([&held] { held.open(); });
    for (int number = 0; number < kThreads; ++number) workers.start([&job, number] { job(number); });
    ASSERT_TRUE(test::waitUntil([&] { return blocked.load() == kThreads; }));
    std::vector<std::thread> producers;
    for (int producer = 0; producer < kProducers; ++producer)
      producers.emplace_back([&, producer] {
        for (int index = 0; index < kJobsEach; ++index) {
          const int number = kThreads + producer * kJobsEach + index;
          workers.start([&job, number] { job(number); });
        }
      });
    for (std::thread& producer : producers) producer.join();
    // Nothing else can have started while every thread was held.
    {
      std::lock_guard lock(mutex);
      EXPECT_TRUE(ran.empty());
    }
    held.open();
    workers.start([&] { workers.start([&] { nestedRan = true; }); });
    const size_t total = kThreads + kProducers * kJobsEach;
    ASSERT_TRUE(test::waitUntil([&] {
      std::lock_guard lock(mutex);
      return ran.size() == total && nestedRan;
    }));
  }
  EXPECT_EQ(mostAtOnce.load(), kThreads);
  EXPECT_EQ(threads.size(), static_cast<size_t>(kThreads));
  for (int number = 0; number < kThreads + kProducers * kJobsEach; ++number) EXPECT_EQ(ran.count(number), 1u);
}

// Ending drops the jobs still waiting, waits for the one running and takes no
// job after.
TEST(WorkerThreads, EndingDropsWaitingJobsAndWaitsForTheRunningOne) {
  // Counts the waiting jobs let go without running: only the ending lets a
  // job go while the one thread is held.
  struct Token {
    std::atomic<int>* released;
    explicit Token(std::atomic<int>* counter) : released(counter) {}
    ~Token() { ++*released; }
  };
  test::Gate held;
  std::atomic<bool> started{false};
  std::atomic<bool> finished{false};
  std::atomic<int> ran{0};
  std::atomic<int> released{0};
  auto workers = std::make_unique<WorkerThreads>(1, QStringLiteral("test workers"));
  std::jthread ender;
  // A check that fails below still lets the held job go, so that the ending ends.
  const auto release = qScopeGuard([&held] { held.open(); });
  workers->start([&] {
    started = true;
    held.pass();
    finished = true;
  });
  constexpr int kWaiting = 5;
  for (int index = 0; index < kWaiting; ++index) {
    auto token = std::make_shared<Token>(&released);
    workers->start([&ran, token] { ++ran; });
  }
  ASSERT_TRUE(test::waitUntil([&] { return started.load(); }));
  ender = std::jthread([&] { workers.reset(); });
  ASSERT_TRUE(test::waitUntil([&] { return released.load() == kWaiting; }));
  EXPECT_FALSE(finished);
  held.open();
  ender.join();
  EXPECT_TRUE(finished);
  EXPECT_EQ(ran.load(), 0);
}
