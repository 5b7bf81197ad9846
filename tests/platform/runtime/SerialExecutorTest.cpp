#include "platform/runtime/MainQueue.h"
#include "platform/runtime/SerialExecutor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/platform/runtime/Gate.h"
#include "tests/support/Wait.h"

using namespace tidewell;

TEST(SerialExecutor, RunsBlocksInOrderOnItsOwnThread) {
  std::vector<int> order;
  std::atomic<bool> onQueue{true};
  {
    SerialExecutor queue(QStringLiteral("test"));
    for (int i = 0; i < 100; ++i)
      queue.async([&, i] {
        onQueue = onQueue && queue.isCurrent();
        order.push_back(i);
      });
    bool nestedRanInline = false;
    queue.sync([&] { queue.sync([&] { nestedRanInline = true; }); });
    EXPECT_TRUE(nestedRanInline);
  }
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
  EXPECT_TRUE(onQueue);
}

TEST(MainQueue, SyncFromAnotherThreadRunsOnTheMainThread) {
  SerialExecutor queue;
  std::atomic<bool> ranOnMain{false};
  std::atomic<bool> done{false};
  queue.async([&] {
    MainQueue::sync([&] { ranOnMain = MainQueue::isCurrent(); });
    done = true;
  });
  ASSERT_TRUE(test::waitUntil([&] { return done.load(); }));
  EXPECT_TRUE(ranOnMain);
}

// A context made on a worker thread without an event loop may end inside one of its
// own blocks; the queue must still stop and be freed (the sanitizer build checks
// for the leak).
TEST(SerialExecutor, CanBeDestroyedFromItsOwnBlockOnAThreadWithoutEventLoop) {
  std::atomic<bool> destroyed{false};
  std::thread maker([&] {
    auto* queue = new SerialExecutor(QStringLiteral("self-ending"));
    queue->async([&, queue] {
      delete queue;
      destroyed = true;
    });
  });
  maker.join();
  ASSERT_TRUE(test::waitUntil([&] { return destroyed.load(); }));
}

// A queue that lives as long as the process stops while the application object
// goes: the block running then ends first, nothing queued behind it or handed in
// afterwards runs, and a caller of sync is not left waiting.
TEST(SerialExecutor, StopWaitsForTheRunningBlockAndDropsTheRest) {
  SerialExecutor queue(QStringLiteral("stopping"));
  test::Gate release;
  std::atomic<bool> running{false};
  std::atomic<bool> firstEnded{false};
  std::atomic<int> laterRan{0};
  queue.async([&] {
    running = true;
    release.pass();
    firstEnded = true;
  });
  for (int i = 0; i < 10; ++i) queue.async([&] { ++laterRan; });
  ASSERT_TRUE(test::waitUntil([&] { return running.load(); }));

  std::atomic<bool> syncReturned{false};
  std::thread waiter([&] {
    queue.sync([&] { ++laterRan; });
    syncReturned = true;
  });
  std::thread stopper([&] { queue.stop(); });
  EXPECT_TRUE(test::waitUntil([&] { return queue.isStopped(); }));
  release.open();
  stopper.join();
  EXPECT_TRUE(firstEnded);
  waiter.join();
  EXPECT_TRUE(syncReturned);

  queue.async([&] { ++laterRan; });
  queue.sync([&] { ++laterRan; });
  queue.stop();
  EXPECT_EQ(laterRan, 0);
  EXPECT_TRUE(queue.thread()->isFinished());
}

TEST(SerialExecutor, StopFromItsOwnBlockEndsTheQueueAfterIt) {
  std::atomic<int> ran{0};
  {
    SerialExecutor queue(QStringLiteral("self-stopping"));
    queue.async([&] {
      queue.stop();
      queue.async([&] { ran += 10; });
      queue.sync([&] { ran += 100; });
      ++ran;
    });
    queue.async([&] { ran += 1000; });
    ASSERT_TRUE(test::waitUntil([&] { return queue.thread()->isFinished(); }));
  }
  EXPECT_EQ(ran, 1);
}
