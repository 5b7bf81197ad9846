#include "platform/runtime/MainQueue.h"
#include "platform/runtime/SerialExecutor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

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
