#include "mutations/MutationManager.h"
#include "mutations/MutationUpdateAllCounts.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/runtime/TestClock.h"
#include "refresh/MutationServices.h"
#include "refresh/SyncManager.h"
#include "store/CoreDataStackManager.h"
#include "store/Settings.h"
#include "tests/refresh/SyncTestOperations.h"
#include "tests/support/Wait.h"

#include <QThread>

#include <gtest/gtest.h>

#include <thread>

namespace tidewell {
namespace {

using test::Gate;
using test::ProbeOperation;
using test::RecordingSyncDelegate;
using test::waitUntil;

constexpr qint64 kIntervalMinutes = 30;
constexpr qint64 kIntervalMilliseconds = kIntervalMinutes * 60 * 1000;

class SyncManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings::shared().setDefaultRefreshInterval(kIntervalMinutes);
    Settings::shared().setDefaultUseCloudKit(false);
    manager.setDelegate(&delegate);
    MutationServices::install(&mutations);
  }
  void TearDown() override {
    MutationServices::install(nullptr);
    manager.cancelNextSync();
    manager.syncQueue().waitUntilAllOperationsAreFinished();
    // Delegate calls still queued for the main thread.
    waitUntil([] { return false; }, 50);
    manager.setDelegate(nullptr);
  }

  TestClock clock;
  std::atomic<bool> online{true};
  SyncManager manager{clock, [this] { return online.load(); }};
  MutationManager mutations{clock, manager};
  RecordingSyncDelegate delegate;
};

TEST_F(SyncManagerTest, OfflineOnlyRearmsTheTimerForTheFullIntervalAndTheClockStartsTheNextRefresh) {
  online = false;
  manager.sync();

  EXPECT_FALSE(manager.syncing());
  EXPECT_EQ(manager.syncQueue().operationCount(), 0);
  EXPECT_TRUE(manager.isNextSyncScheduled());
  clock.advance(kIntervalMilliseconds - 1000);
  EXPECT_TRUE(manager.isNextSyncScheduled());
  EXPECT_FALSE(waitUntil([&] { return delegate.started > 0; }, 100));

  online = true;
  clock.advance(1000);
  ASSERT_TRUE(waitUntil([&] { return delegate.ended == 1; }));
  EXPECT_EQ(delegate.started, 1);
  EXPECT_TRUE(delegate.lastEndWasRegular);
  EXPECT_FALSE(manager.syncing());
  // The end of the run arms the next one.
  EXPECT_TRUE(manager.isNextSyncScheduled());
}

TEST_F(SyncManagerTest, TwoCallersAtOnceStartOneChainAndASecondCallLeavesTheTimerAlone) {
  Gate hold;
  manager.setWidgetExportStep([&](const QDateTime&) {
    return std::make_shared<ProbeOperation>([&](ProbeOperation& self) {
      hold.wait();
      self.finish();
    });
  });
  manager.initNextSync(60);

  std::vector<std::thread> callers;
  for (int i = 0; i < 8; ++i) callers.emplace_back([&] { manager.sync(); });
  for (auto& caller : callers) caller.join();
  EXPECT_TRUE(manager.syncing());
  manager.initNextSync(0);
  EXPECT_TRUE(manager.isNextSyncScheduled()) << "a running chain keeps the pending timer";

  hold.open();
  ASSERT_TRUE(waitUntil([&] { return delegate.ended == 1; }));
  EXPECT_EQ(delegate.started, 1);
  EXPECT_FALSE(manager.syncing());
}

TEST_F(SyncManagerTest, AChainRunsPastAFailedStepAndEndsWithItsOwnLastStep) {
  // An unrelated operation that stays pending in the queue must not be taken for
  // the end of the chain.
  auto neverReady = std::make_shared<ProbeOperation>();
  auto gate = std::make_shared<ProbeOperation>();
  neverReady->addDependency(gate);
  manager.syncQueue().addOperation(neverReady);

  std::shared_ptr<ProbeOperation> notification, widget;
  bool recountFinishedBeforeNotification = false;
  manager.setNewArticleNotificationStep([&](const QDateTime&) {
    notification = std::make_shared<ProbeOperation>([&](ProbeOperation& self) {
      for (const auto& dependency : self.dependencies())
        if (dynamic_cast<MutationUpdateAllCounts*>(dependency.get()))
          recountFinishedBeforeNotification = dependency->isFinished();
      self.finish(Error(QStringLiteral("Test"), 1, QStringLiteral("notifications failed")));
    });
    return notification;
  });
  manager.setWidgetExportStep([&](const QDateTime&) { return widget = std::make_shared<ProbeOperation>(); });

  std::atomic<int> ends{0};
  manager.setSyncing(true);
  manager.performLocalSync([&](bool done) { ends += done ? 1 : 100; });

  ASSERT_TRUE(waitUntil([&] { return ends > 0; }));
  EXPECT_TRUE(notification->ran);
  EXPECT_TRUE(recountFinishedBeforeNotification);
  EXPECT_TRUE(widget->ran);
  EXPECT_TRUE(widget->isFinished());
  EXPECT_FALSE(manager.syncing());
  EXPECT_FALSE(neverReady->isFinished());
  EXPECT_FALSE(waitUntil([&] { return ends > 1; }, 100));

  gate->cancel();
  manager.syncQueue().addOperation(gate);
}

TEST_F(SyncManagerTest, StopAllWaitsForTheWorkCancelledOperationsLeftInTheSharedContext) {
  std::atomic<bool> leftoverWorkDone{false};
  Gate started;
  auto operation = std::make_shared<ProbeOperation>([&](ProbeOperation& self) {
    self.managedObjectContext()->perform([&] {
      QThread::msleep(300);
      leftoverWorkDone = true;
    });
    started.open();
  });
  operation->setManagedObjectContext(CoreDataStackManager::shared().backgroundContextReference());
  manager.serviceQueue().addOperation(operation);
  started.wait();
  operation->cancel();

  manager.stopAll();
  EXPECT_TRUE(leftoverWorkDone);
  EXPECT_EQ(manager.serviceQueue().operationCount(), 0);
}

TEST_F(SyncManagerTest, NextSyncTimeInterval) {
  Settings& settings = Settings::shared();
  settings.setDefaultLastDownloadDate(clock.now().addSecs(-10 * 60));
  const SyncManager::NextSync due = manager.nextSyncTimeInterval();
  EXPECT_FALSE(due.off);
  EXPECT_DOUBLE_EQ(due.seconds, 20 * 60);

  settings.setDefaultLastDownloadDate(std::nullopt);
  EXPECT_LT(manager.nextSyncTimeInterval().seconds, -1e9);

  settings.setDefaultRefreshInterval(0);
  EXPECT_TRUE(manager.nextSyncTimeInterval().off);
}

}  // namespace
}  // namespace tidewell
