#include "platform/runtime/MainQueue.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/runtime/SerialExecutor.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QThread>

#include <atomic>
#include <thread>

#include "tests/platform/runtime/Gate.h"
#include "tests/support/Wait.h"

using namespace tidewell;

TEST(NotificationCenter, RunsUnqueuedObserversOnThePostersThreadAndOthersOnTheirQueue) {
  NotificationCenter center;
  SerialExecutor poster;
  SerialExecutor observerQueue;
  std::atomic<bool> directOnPoster{false};
  std::atomic<bool> directDuringPost{false};
  std::atomic<bool> postReturned{false};
  std::atomic<bool> queuedOnItsQueue{false};
  std::atomic<bool> mainOnMain{false};
  std::atomic<int> calls{0};
  center.addObserver("feedsUpdated", QVariant(), [&](const Notification&) {
    directOnPoster = poster.isCurrent();
    directDuringPost = !postReturned;
    ++calls;
  });
  center.addObserver("feedsUpdated", QVariant(), TargetQueue::serial(observerQueue),
                     [&](const Notification&) {
                       queuedOnItsQueue = observerQueue.isCurrent();
                       ++calls;
                     });
  center.addObserver("feedsUpdated", QVariant(), TargetQueue::main(), [&](const Notification& notification) {
    mainOnMain = MainQueue::isCurrent() && notification.userInfo().value("count").toInt() == 3;
    ++calls;
  });
  poster.async([&] {
    center.post("feedsUpdated", QVariant(), {{"count", 3}});
    postReturned = true;
  });
  ASSERT_TRUE(test::waitUntil([&] { return calls == 3; }));
  EXPECT_TRUE(directOnPoster);
  EXPECT_TRUE(directDuringPost);
  EXPECT_TRUE(queuedOnItsQueue);
  EXPECT_TRUE(mainOnMain);
}

TEST(NotificationCenter, MatchesTheNameAndTheObject) {
  NotificationCenter center;
  int sender = 0;
  int otherSender = 0;
  QObject qobjectSender;
  QStringList seen;
  auto record = [&](const QString& label) { return [&seen, label](const Notification&) { seen << label; }; };
  center.addObserver("itemsUpdated", Notification::objectFor(&sender), record("sender"));
  center.addObserver("itemsUpdated", QVariant::fromValue(&qobjectSender), record("qobject"));
  center.addObserver("itemsUpdated", QVariant(), record("any"));
  center.addObserver("feedsUpdated", QVariant(), record("other name"));

  center.post("itemsUpdated", Notification::objectFor(&otherSender));
  EXPECT_EQ(seen, QStringList({"any"}));
  seen.clear();
  center.post("itemsUpdated", Notification::objectFor(&sender));
  EXPECT_EQ(seen, QStringList({"sender", "any"}));
  seen.clear();
  center.post("itemsUpdated", QVariant::fromValue(&qobjectSender));
  EXPECT_EQ(seen, QStringList({"qobject", "any"}));

  // A value as object reaches observers of any object unchanged.
  QString status;
  center.addObserver("syncStatusUpdateNotification", QVariant(),
                     [&](const Notification& notification) { status = notification.object().toString(); });
  center.post("syncStatusUpdateNotification", QStringLiteral("Downloading new articles…"));
  EXPECT_EQ(status, QStringLiteral("Downloading new articles…"));
}

TEST(NotificationCenter, AnObserverRemovedDuringAPostIsNotCalled) {
  NotificationCenter center;
  int laterCalls = 0;
  NotificationCenter::ObserverToken later = 0;
  center.addObserver("detailItemChanged", QVariant(),
                     [&](const Notification&) { center.removeObserver(later); });
  later = center.addObserver("detailItemChanged", QVariant(), [&](const Notification&) { ++laterCalls; });
  center.post("detailItemChanged");
  EXPECT_EQ(laterCalls, 0);

  // A delivery still waiting on its queue is dropped too.
  SerialExecutor queue;
  test::Gate gate;
  queue.async([&] { gate.pass(); });
  std::atomic<int> queuedCalls{0};
  auto queued = center.addObserver("detailItemChanged", QVariant(), TargetQueue::serial(queue),
                                   [&](const Notification&) { ++queuedCalls; });
  center.post("detailItemChanged");
  center.removeObserver(queued);
  gate.open();
  queue.sync([] {});
  EXPECT_EQ(queuedCalls, 0);
}

TEST(NotificationCenter, ObserversMayPostAndRemoveThemselvesFromTheirBlocks) {
  NotificationCenter center;
  int firstCalls = 0;
  int secondCalls = 0;
  center.addObserver("listChanged", QVariant(), [&](const Notification&) {
    ++firstCalls;
    center.post("sidebarChanged");
  });
  NotificationCenter::ObserverToken self = 0;
  self = center.addObserver("sidebarChanged", QVariant(), [&](const Notification&) {
    ++secondCalls;
    center.removeObserver(self);
  });
  center.post("listChanged");
  center.post("listChanged");
  EXPECT_EQ(firstCalls, 2);
  EXPECT_EQ(secondCalls, 1);
}

TEST(NotificationCenter, PostsFromManyThreadsWhileObserversComeAndGo) {
  NotificationCenter center;
  std::atomic<int> steadyCalls{0};
  center.addObserver("itemUpdated", QVariant(), [&](const Notification&) { ++steadyCalls; });
  constexpr int kThreads = 4;
  constexpr int kPosts = 300;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t)
    posters.emplace_back([&] {
      for (int i = 0; i < kPosts; ++i) center.post("itemUpdated", QVariant(), {{"index", i}});
    });
  std::atomic<int> churnCalls{0};
  for (int i = 0; i < 200; ++i) {
    auto token = center.addObserver("itemUpdated", QVariant(), [&](const Notification&) { ++churnCalls; });
    center.removeObserver(token);
  }
  for (auto& poster : posters) poster.join();
  EXPECT_EQ(steadyCalls, kThreads * kPosts);
}
