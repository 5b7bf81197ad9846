#include "platform/runtime/BlockOperation.h"
#include "platform/runtime/MainQueue.h"
#include "platform/runtime/OperationQueue.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "tests/platform/runtime/Gate.h"
#include "tests/support/Wait.h"

using namespace tidewell;

namespace {

// Work that ends later, the way a network reply or a store block ends it.
class DeferredOperation : public Operation {
 public:
  bool isAsynchronous() const override { return true; }
  void start() override {
    setExecuting(true);
    started = true;
  }
  void finish() {
    setExecuting(false);
    setFinished(true);
  }
  std::atomic<bool> started{false};
};

std::shared_ptr<BlockOperation> block(std::function<void()> work) {
  return std::make_shared<BlockOperation>(std::move(work));
}

// Records the largest number of blocks running at once.
struct ConcurrencyProbe {
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  void enter() {
    const int now = ++running;
    int seen = most.load();
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
  }
  void leave() { --running; }
};

}  // namespace

TEST(OperationQueue, DependantsRunOnceTheirPredecessorEndsHoweverItEnded) {
  OperationQueue queue;
  OperationQueue otherQueue;
  queue.setSuspended(true);

  std::atomic<bool> cancelledWorkRan{false};
  auto cancelled = block([&] { cancelledWorkRan = true; });
  auto failing = block([] { /* reports its failure and simply ends */ });
  auto elsewhere = std::make_shared<DeferredOperation>();

  std::atomic<int> dependantsRun{0};
  std::vector<std::shared_ptr<Operation>> dependants;
  for (const std::shared_ptr<Operation>& predecessor :
       std::vector<std::shared_ptr<Operation>>{cancelled, failing, elsewhere}) {
    auto dependant = block([&] { ++dependantsRun; });
    dependant->addDependency(predecessor);
    dependants.push_back(dependant);
  }
  queue.addOperations({cancelled, failing}, false);
  for (const auto& dependant : dependants) queue.addOperation(dependant);
  otherQueue.addOperation(elsewhere);

  cancelled->cancel();
  queue.setSuspended(false);
  ASSERT_TRUE(test::waitUntil([&] { return dependantsRun == 2; }));
  EXPECT_FALSE(cancelledWorkRan);
  EXPECT_TRUE(cancelled->isFinished());
  EXPECT_FALSE(dependants[2]->isFinished()) << "waits for the operation on the other queue";

  ASSERT_TRUE(test::waitUntil([&] { return elsewhere->started.load(); }));
  elsewhere->finish();
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_EQ(dependantsRun, 3);
}

TEST(Operation, CompletionBlockRunsExactlyOnce) {
  // Each case makes its operation, hands it the completion block and drives it.
  using Drive = std::function<void(OperationQueue&, std::function<void()>)>;
  auto deferredCase = [](const std::function<void(DeferredOperation&)>& afterStart) -> Drive {
    return [afterStart](OperationQueue& queue, std::function<void()> completion) {
      auto operation = std::make_shared<DeferredOperation>();
      operation->setCompletionBlock(std::move(completion));
      queue.addOperation(operation);
      ASSERT_TRUE(test::waitUntil([&] { return operation->started.load(); }));
      afterStart(*operation);
    };
  };
  const std::vector<std::pair<const char*, Drive>> cases = {
      {"finishes", deferredCase([](DeferredOperation& operation) { operation.finish(); })},
      {"finishes twice", deferredCase([](DeferredOperation& operation) {
         operation.finish();
         operation.finish();
       })},
      {"cancelled after finishing", deferredCase([](DeferredOperation& operation) {
         operation.finish();
         operation.cancel();
         EXPECT_FALSE(operation.isCancelled());
       })},
      {"cancelled twice before its start",
       [](OperationQueue& queue, std::function<void()> completion) {
         auto operation = block([] { ADD_FAILURE() << "cancelled work ran"; });
         operation->setCompletionBlock(std::move(completion));
         queue.setSuspended(true);
         queue.addOperation(operation);
         operation->cancel();
         operation->cancel();
         queue.setSuspended(false);
       }},
  };
  for (const auto& [name, drive] : cases) {
    SCOPED_TRACE(name);
    OperationQueue queue;
    std::atomic<int> completions{0};
    drive(queue, [&] { ++completions; });
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(queue.operationCount(), 0);
  }
}

TEST(OperationQueue, RunsTheHighestPriorityReadyOperationFirstThenInOrderOfAdding) {
  using Priority = Operation::QueuePriority;
  OperationQueue queue;
  queue.setMaxConcurrentOperationCount(1);
  queue.setSuspended(true);

  std::mutex mutex;
  QStringList order;
  std::vector<std::shared_ptr<Operation>> operations;
  auto add = [&](const QString& name, Priority priority) {
    auto operation = block([&, name] {
      std::lock_guard lock(mutex);
      order << name;
    });
    operation->setName(name);
    operation->setQueuePriority(priority);
    operations.push_back(operation);
    return operation;
  };
  add("normal 1", Priority::Normal);
  add("low", Priority::Low);
  add("very high 1", Priority::VeryHigh);
  auto waiting = add("very high, waits for very low", Priority::VeryHigh);
  add("normal 2", Priority::Normal);
  add("high", Priority::High);
  add("very high 2", Priority::VeryHigh);
  auto veryLow = add("very low", Priority::VeryLow);
  waiting->addDependency(veryLow);
  for (const auto& operation : operations) queue.addOperation(operation);

  queue.setSuspended(false);
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_EQ(order, QStringList({"very high 1", "very high 2", "high", "normal 1", "normal 2", "low",
                                "very low", "very high, waits for very low"}));
}

TEST(OperationQueue, LoweringTheLimitLetsRunningOperationsFinishAndStartsNoneUntilBelowIt) {
  OperationQueue queue;
  queue.setMaxConcurrentOperationCount(3);
  std::vector<std::unique_ptr<test::Gate>> gates;
  std::atomic<int> blockedRunning{0};
  std::vector<std::shared_ptr<Operation>> blocked;
  for (int i = 0; i < 3; ++i) {
    gates.push_back(std::make_unique<test::Gate>());
    blocked.push_back(block([&, gate = gates.back().get()] {
      ++blockedRunning;
      gate->pass();
    }));
  }
  ConcurrencyProbe probe;
  std::atomic<int> laterStarted{0};
  std::vector<std::shared_ptr<Operation>> later;
  for (int i = 0; i < 4; ++i)
    later.push_back(block([&] {
      ++laterStarted;
      probe.enter();
      QThread::msleep(2);  // gives an overlap, if the queue allowed one, a chance to show
      probe.leave();
    }));
  queue.addOperations(blocked, false);
  queue.addOperations(later, false);
  ASSERT_TRUE(test::waitUntil([&] { return blockedRunning == 3; }));

  queue.setMaxConcurrentOperationCount(1);
  EXPECT_EQ(queue.maxConcurrentOperationCount(), 1);
  gates[0]->open();
  blocked[0]->waitUntilFinished();
  EXPECT_EQ(laterStarted, 0) << "two still run, above the new limit";
  gates[1]->open();
  gates[2]->open();
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_EQ(laterStarted, 4);
  EXPECT_EQ(probe.most, 1);

  // Raising it again starts what waits.
  queue.setMaxConcurrentOperationCount(0);
  std::atomic<bool> ran{false};
  queue.addOperation([&] { ran = true; });
  EXPECT_EQ(queue.operationCount(), 1);
  queue.setMaxConcurrentOperationCount(2);
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_TRUE(ran);
}

TEST(OperationQueue, CancellingAllLetsChainsDrain) {
  OperationQueue queue;
  queue.setMaxConcurrentOperationCount(1);
  OperationQueue otherQueue;
  test::Gate gate;
  std::atomic<bool> runningStarted{false};
  std::atomic<bool> runningRan{false};
  auto running = block([&] {
    runningStarted = true;
    gate.pass();
    runningRan = true;
  });
  std::atomic<int> chainWorkRan{0};
  std::atomic<int> completions{0};
  std::vector<std::shared_ptr<Operation>> chain;
  std::shared_ptr<Operation> previous = running;
  for (int i = 0; i < 10; ++i) {
    auto step = block([&] { ++chainWorkRan; });
    step->addDependency(previous);
    step->setCompletionBlock([&] { ++completions; });
    chain.push_back(step);
    previous = step;
  }
  std::atomic<bool> afterChainRan{false};
  auto afterChain = block([&] { afterChainRan = true; });
  afterChain->addDependency(previous);

  queue.addOperation(running);
  queue.addOperations(chain, false);
  otherQueue.addOperation(afterChain);
  ASSERT_TRUE(test::waitUntil([&] { return runningStarted.load(); }));
  queue.cancelAllOperations();
  gate.open();
  queue.waitUntilAllOperationsAreFinished();
  otherQueue.waitUntilAllOperationsAreFinished();

  EXPECT_TRUE(runningRan) << "work already running is not stopped";
  EXPECT_EQ(chainWorkRan, 0);
  EXPECT_EQ(completions, 10);
  EXPECT_TRUE(afterChainRan);
  EXPECT_EQ(queue.operationCount(), 0);
}

// A quit cancels whatever is queued: a queue as long as a refresh of a hundred
// thousand feeds drains at once instead of after every operation's look at
// all the others.
TEST(OperationQueue, AVeryLongQueueCancelledBehindRunningWorkDrainsInTime) {
  constexpr int kRunning = 25;
  constexpr int kQueued = 100000;
  OperationQueue queue;
  queue.setMaxConcurrentOperationCount(kRunning);
  std::vector<std::shared_ptr<DeferredOperation>> running;
  for (int i = 0; i < kRunning; ++i) {
    running.push_back(std::make_shared<DeferredOperation>());
    queue.addOperation(running.back());
  }
  ASSERT_TRUE(test::waitUntil([&] {
    return std::all_of(running.begin(), running.end(), [](const auto& each) { return each->started.load(); });
  }));
  std::atomic<int> ran{0};
  std::atomic<int> completions{0};
  for (int i = 0; i < kQueued; ++i) {
    auto queued = block([&] { ++ran; });
    queued->setCompletionBlock([&] { ++completions; });
    queue.addOperation(queued);
  }

  queue.cancelAllOperations();
  for (const auto& each : running) each->finish();
  // Long enough for any machine, far too short for work that grows with the square.
  EXPECT_TRUE(
      queue.waitUntilAllOperationsAreFinished(std::chrono::steady_clock::now() + std::chrono::seconds(60)))
      << queue.operationCount() << " left";
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(completions, kQueued);
}

// The pick of the next operation follows what it waits for, however its
// dependencies change after it was queued.
TEST(OperationQueue, AnOperationGivenAPredecessorAfterQueueingWaitsForIt) {
  OperationQueue queue;
  queue.setMaxConcurrentOperationCount(1);
  test::Gate gate;
  auto holder = block([&] { gate.pass(); });
  queue.addOperation(holder);
  std::vector<QString> order;
  std::mutex orderMutex;
  auto note = [&](const QString& name) {
    return block([&, name] {
      std::lock_guard lock(orderMutex);
      order.push_back(name);
    });
  };
  auto later = note(QStringLiteral("later"));
  auto first = note(QStringLiteral("first"));
  auto predecessor = std::make_shared<DeferredOperation>();
  queue.addOperation(first);
  queue.addOperation(later);
  later->addDependency(predecessor);
  OperationQueue otherQueue;
  otherQueue.addOperation(predecessor);
  ASSERT_TRUE(test::waitUntil([&] { return predecessor->started.load(); }));
  gate.open();
  const auto ranCount = [&] {
    std::lock_guard lock(orderMutex);
    return order.size();
  };
  ASSERT_TRUE(test::waitUntil([&] { return ranCount() == 1 && queue.operationCount() == 1; }));
  test::waitUntil([] { return false; }, 100);
  EXPECT_EQ(ranCount(), 1u) << "the operation ran before its new predecessor ended";
  predecessor->finish();
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_EQ(order, (std::vector<QString>{"first", "later"}));
}

TEST(OperationQueue, AnAsynchronousOperationHoldsItsSlotUntilItFinishes) {
  OperationQueue queue;
  queue.setMaxConcurrentOperationCount(1);
  auto deferred = std::make_shared<DeferredOperation>();
  std::atomic<int> completions{0};
  deferred->setCompletionBlock([&] { ++completions; });
  std::atomic<bool> nextRan{false};
  queue.addOperation(deferred);
  queue.addOperation([&] { nextRan = true; });

  ASSERT_TRUE(test::waitUntil([&] { return deferred->started.load(); }));
  EXPECT_TRUE(deferred->isExecuting());
  EXPECT_EQ(queue.operationCount(), 2);
  EXPECT_FALSE(nextRan);

  deferred->finish();
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_TRUE(nextRan);

  // A late second finish must not free a slot it no longer holds.
  deferred->finish();
  EXPECT_EQ(completions, 1);
  EXPECT_TRUE(deferred->isFinished());
  EXPECT_FALSE(deferred->isExecuting());
  ConcurrencyProbe probe;
  for (int i = 0; i < 4; ++i)
    queue.addOperation([&] {
      probe.enter();
      QThread::msleep(2);
      probe.leave();
    });
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_EQ(probe.most, 1);
}

TEST(OperationQueue, WaitingOnTheMainThreadLetsOperationsHopToTheMainQueue) {
  OperationQueue queue;
  std::atomic<bool> syncRanOnMain{false};
  queue.addOperation([&] { MainQueue::sync([&] { syncRanOnMain = MainQueue::isCurrent(); }); });
  auto finishedOnMain = std::make_shared<DeferredOperation>();
  queue.addOperation(finishedOnMain);
  ASSERT_TRUE(test::waitUntil([&] { return finishedOnMain->started.load(); }));
  MainQueue::async([finishedOnMain] { finishedOnMain->finish(); });

  queue.waitUntilAllOperationsAreFinished();
  EXPECT_TRUE(syncRanOnMain);
  EXPECT_TRUE(finishedOnMain->isFinished());
}

TEST(OperationQueue, OperationsOutliveTheirQueue) {
  auto ran = std::make_shared<std::atomic<int>>(0);
  auto last = std::make_shared<DeferredOperation>();
  {
    OperationQueue queue;
    queue.setMaxConcurrentOperationCount(1);
    for (int i = 0; i < 5; ++i) queue.addOperation([ran] { ++*ran; });
    queue.addOperation(last);
  }
  ASSERT_TRUE(test::waitUntil([&] { return last->started.load(); }));
  last->finish();
  EXPECT_EQ(*ran, 5);
}
