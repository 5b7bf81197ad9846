/*
 * Tests the refresh scheduler. It covers offline timer re-arming, a single chain under concurrent
 * calls, chains that run past failed steps, and waiting for leftover context work on stop. It also
 * covers quitting mid-refresh without damaging the store, the order of main-thread announcements,
 * and default and next-refresh intervals. Each test shares a fixture. The fixture sets a 30-minute
 * interval, drives timers from a test clock, and reads connectivity from an atomic flag. It also
 * installs mutation services and records delegate calls. Teardown must drain the sync queue and
 * pending main-thread calls before the delegate is detached.
 */
#include "mutations/MutationManager.h"
#include "mutations/MutationUpdateAllCounts.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/objectstore/SqliteConnection.h"
#include "platform/runtime/MainQueue.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/runtime/TestClock.h"
#include "refresh/MutationServices.h"
#include "refresh/SyncManager.h"
#include "refresh/SyncManagerDelegate.h"
#include "store/Channel.h"
#include "store/CoreDataStackManager.h"
#include "store/Item.h"
#include "store/Settings.h"
#include "tests/refresh/FeedDocuments.h"
#include "tests/refresh/SyncTestOperations.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/Wait.h"

#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace tidewell {
namespace {

using test::Gate;
using test::ProbeOperation;
using test::RecordingSyncDelegate;
using test::waitUntil;

constexpr qint64 kIntervalMinutes = 30;
// 30 × 60 × 1000 = 1,800,000 ms, the span the test clock is advanced through.
constexpr qint64 kIntervalMilliseconds = kIntervalMinutes * 60 * 1000;

class SyncManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings::shared().setDefaultRefreshInterval(kIntervalMinutes);
    Settings::shared().setDefaultUseCloudKit(false);
    manager.setDelegate(&delegate);
    MutationServices::install(&mutations);
  }
  // Order matters: services are removed, the timer cancelled and the queue drained before the
  // delegate is detached, so no late callback reaches it.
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
  // The connectivity check reads the flag each time, so tests can go offline and back between
  // calls.
  SyncManager manager{clock, [this] { return online.load(); }};
  MutationManager mutations{clock, manager};
  RecordingSyncDelegate delegate;
};

TEST_F(SyncManagerTest, OfflineOnlyRearmsTheTimerForTheFullIntervalAndTheClockStartsTheNextRefresh) {
  // With no connection, sync enqueues nothing and only arms the timer.
  online = false;
  manager.sync();

  EXPECT_FALSE(manager.syncing());
  EXPECT_EQ(manager.syncQueue().operationCount(), 0);
  EXPECT_TRUE(manager.isNextSyncScheduled());
  // One second short of the interval (1,799,000 ms) the timer is still pending and no run has
  // started.
  clock.advance(kIntervalMilliseconds - 1000);
  EXPECT_TRUE(manager.isNextSyncScheduled());
  EXPECT_FALSE(waitUntil([&] { return delegate.started > 0; }, 100));

  online = true;
  // The final second fires the timer, which now finds the connection back and starts one regular
  // run.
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
  // The export step blocks on the gate, holding the chain in progress while the callers race and
  // the timer is re-armed.
  manager.setWidgetExportStep([&](const QDateTime&) {
    return std::make_shared<ProbeOperation>([&](ProbeOperation& self) {
      hold.wait();
      self.finish();
    });
  });
  manager.initNextSync(60);

  std::vector<std::thread> callers;
  // Eight threads call sync at once; only one chain may start, as the single started count below
  // proves.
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
  // The gate is never added until the end, so neverReady stays pending throughout the chain.
  auto gate = std::make_shared<ProbeOperation>();
  neverReady->addDependency(gate);
  manager.syncQueue().addOperation(neverReady);

  std::shared_ptr<ProbeOperation> notification, widget;
  bool recountFinishedBeforeNotification = false;
  manager.setNewArticleNotificationStep([&](const QDateTime&) {
    notification = std::make_shared<ProbeOperation>([&](ProbeOperation& self) {
      // Records whether the recount step this step depends on had already finished when it ran.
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
  // A completion with done true adds 1 and any other adds 100, so a total of exactly 1 means one
  // successful completion.
  manager.performLocalSync([&](bool done) { ends += done ? 1 : 100; });

  ASSERT_TRUE(waitUntil([&] { return ends > 0; }));
  EXPECT_TRUE(notification->ran);
  EXPECT_TRUE(recountFinishedBeforeNotification);
  EXPECT_TRUE(widget->ran);
  EXPECT_TRUE(widget->isFinished());
  EXPECT_FALSE(manager.syncing());
  EXPECT_FALSE(neverReady->isFinished());
  // A second completion would push the count past 1 within 100 ms.
  EXPECT_FALSE(waitUntil([&] { return ends > 1; }, 100));

  // Cancelling the gate and queueing it lets neverReady run, so the queue can drain in TearDown.
  gate->cancel();
  manager.syncQueue().addOperation(gate);
}

TEST_F(SyncManagerTest, StopAllWaitsForTheWorkCancelledOperationsLeftInTheSharedContext) {
  std::atomic<bool> leftoverWorkDone{false};
  Gate started;
  auto operation = std::make_shared<ProbeOperation>([&](ProbeOperation& self) {
    // Work queued on the shared context that outlives the operation: 300 ms of sleep before the
    // flag is set.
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

  // stopAll returns only after the context's leftover block has finished, even though its
  // operation was cancelled.
  manager.stopAll();
  EXPECT_TRUE(leftoverWorkDone);
  EXPECT_EQ(manager.serviceQueue().operationCount(), 0);
}

TEST_F(SyncManagerTest, QuittingDuringARefreshWithFeedsHeldOpenEndsInTimeAndKeepsTheStoreWhole) {
  // The quick feed has a server of its own: the network keeps at most six
  // connections to one server open, which the held feeds fill.
  test::LoopbackHttpServer server, quickServer;
  // The held reply's last field is 10 × 60 × 1000 = 600,000 ms, far beyond the 30,000 ms allowed
  // for quitting.
  server.setReply("/held.xml", {200, {}, test::rssDocument({}), 10 * 60 * 1000});
  quickServer.setReply(
      "/quick.xml",
      {200, {}, test::rssDocument({{"q", "Quick", QDateTime::currentDateTimeUtc(), "<p>q</p>", ""}})});
  ManagedObjectContext& context = *CoreDataStackManager::shared().backgroundManagedObjectContext();
  const auto quickArticles = [&] {
    qsizetype count = 0;
    context.performAndWait([&] {
      count =
          qsizetype(context.fetch(FetchRequest(Item::entity(), Predicate::fromFormat("guid == 'q'"))).size());
    });
    return count;
  };
  // Starts from an empty store: unsaved changes are dropped and every article and channel deleted
  // before the 40 feeds are inserted.
  context.performAndWait([&] {
    context.rollback();
    for (const QString& entity : {Item::entity(), Channel::entity()})
      for (ManagedObject* object : context.fetch(FetchRequest(entity))) context.deleteObject(object);
    for (int n = 0; n < 40; ++n) {
      auto* feed = context.insertNewObject<Channel>(Channel::entity());
      feed->setGuid(QStringLiteral("held-%1").arg(n));
      feed->setTitle(QStringLiteral("Held %1").arg(n));
      feed->setUrl(n == 0 ? quickServer.url(QStringLiteral("/quick.xml")).toString()
                          : server.url(QStringLiteral("/held.xml?n=%1").arg(n)).toString());
      feed->setType(QStringLiteral("rss"));
      feed->setSystem(false);
      feed->setSync(1);
    }
    ASSERT_FALSE(context.save());
  });

  std::atomic<int> ends{0};
  manager.setSyncing(true);
  manager.performLocalSync([&](bool) { ++ends; });
  // The quit begins only once the quick article is stored and at least six held requests are in
  // flight.
  ASSERT_TRUE(waitUntil([&] { return quickArticles() == 1 && server.requests().size() >= 6; }));

  // As the program does once its event loop has ended.
  const auto quitStarted = std::chrono::steady_clock::now();
  EXPECT_TRUE(manager.stopAllBeforeQuit(std::chrono::milliseconds(30000)));
  EXPECT_LT(std::chrono::steady_clock::now() - quitStarted, std::chrono::milliseconds(30000));
  EXPECT_TRUE(manager.backgroundModus());
  EXPECT_EQ(manager.syncQueue().operationCount(), 0);
  EXPECT_EQ(ends.load(), 1);
  // A quit cancels the run, which saves nothing of its own: the store holds what was
  // there before, whole.
  context.performAndWait([&] {
    // Rollback drops unsaved state so the count reflects what the store itself holds.
    context.rollback();
    EXPECT_EQ(context.count(FetchRequest(Channel::entity())), 40);
  });
  StoreError error;
  // A separate read-only connection checks the SQLite file independently of the context.
  auto connection = SqliteConnection::open(CoreDataStackManager::shared().storeURL(),
                                           SqliteConnection::Mode::ReadOnly, &error);
  ASSERT_TRUE(connection) << error.message.toStdString();
  EXPECT_EQ(connection->scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
  // Removes the 40 channels so later tests start without them.
  context.performAndWait([&] {
    for (ManagedObject* object : context.fetch(FetchRequest(Channel::entity()))) context.deleteObject(object);
    ASSERT_FALSE(context.save());
  });
}

// The window hops to the main queue for both, as the status bar does.
TEST_F(SyncManagerTest, ARefreshAskedForOnTheMainThreadIsAnnouncedBeforeItsStepsReport) {
  // Both callbacks only post to the main queue, like a window that updates on the main thread.
  struct WindowLikeDelegate : SyncManagerDelegate {
    QStringList* shown;
    explicit WindowLikeDelegate(QStringList* list) : shown(list) {}
    void syncStarted() override {
      MainQueue::async([list = shown] { list->append(QStringLiteral("Starting new sync session…")); });
    }
    void syncEnded(bool) override {
      MainQueue::async([list = shown] { list->append(QStringLiteral("ended")); });
    }
  };
  QStringList shown;
  WindowLikeDelegate window(&shown);
  manager.setDelegate(&window);
  std::atomic<bool> posted{false};
  const auto observer = NotificationCenter::defaultCenter().addObserver(
      QString(SyncManager::syncStatusUpdateNotification), QVariant(), [&](const Notification& note) {
        // Status texts are also appended on the main queue, so the list is only ever touched
        // there, in posting order.
        MainQueue::async([&shown, text = note.object().toString()] { shown.append(text); });
        posted = true;
      });
  manager.sync();
  // The main thread is busy a moment longer (as after a menu command), while the
  // chain's first step already reports.
  QDeadlineTimer busy(test::kLongWaitMs);
  while (!posted && !busy.hasExpired()) QThread::usleep(200);
  ASSERT_TRUE(waitUntil([&] { return shown.contains(QStringLiteral("ended")); }));
  NotificationCenter::defaultCenter().removeObserver(observer);
  manager.setDelegate(&delegate);
  ASSERT_TRUE(shown.contains(QStringLiteral("Downloading new articles…"))) << shown.join('|').toStdString();
  // The start announcement must still come first, even though a step reported before the main
  // queue ran.
  EXPECT_EQ(shown.first(), QStringLiteral("Starting new sync session…")) << shown.join('|').toStdString();
}

// A fresh install keeps its feeds current without being asked: a refresh at every
// start and one every half hour.
TEST_F(SyncManagerTest, AFreshInstallRefreshesAtStartAndEveryHalfHour) {
  Settings& settings = Settings::shared();
  // Removing the stored values makes initDefaultSettings apply the fresh-install defaults.
  for (const char* key : {"defaultRefreshInterval", "defaultRefreshOnStart"})
    UserDefaults::standard().removeObjectForKey(QLatin1String(key));
  settings.initDefaultSettings();
  EXPECT_TRUE(settings.defaultRefreshOnStart());
  EXPECT_EQ(settings.defaultRefreshInterval(), 30);
  // 30 minutes × 60 = 1,800 seconds.
  EXPECT_EQ(SyncManager::refreshIntervalSeconds(), 30 * 60);
  EXPECT_FALSE(manager.nextSyncTimeInterval().off);
}

TEST_F(SyncManagerTest, NextSyncTimeInterval) {
  Settings& settings = Settings::shared();
  // Last download 10 minutes ago with a 30-minute interval: 30 − 10 = 20 minutes, i.e. 1,200 s
  // until the next refresh.
  settings.setDefaultLastDownloadDate(clock.now().addSecs(-10 * 60));
  const SyncManager::NextSync due = manager.nextSyncTimeInterval();
  EXPECT_FALSE(due.off);
  EXPECT_DOUBLE_EQ(due.seconds, 20 * 60);

  settings.setDefaultLastDownloadDate(std::nullopt);
  // With no last download, the result is hugely negative, i.e. long overdue.
  EXPECT_LT(manager.nextSyncTimeInterval().seconds, -1e9);

  settings.setDefaultRefreshInterval(0);
  // An interval of 0 turns scheduling off.
  EXPECT_TRUE(manager.nextSyncTimeInterval().off);
}

}  // namespace
}  // namespace tidewell
