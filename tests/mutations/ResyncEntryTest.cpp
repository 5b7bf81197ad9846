#include "refresh/SyncManagerDelegate.h"
#include "tests/mutations/FakeCloud.h"
#include "tests/mutations/MutationsTestStore.h"

#include "platform/runtime/TestClock.h"

#include <atomic>

namespace tidewell::test {
namespace {

class RecordingDelegate : public SyncManagerDelegate {
 public:
  void syncStarted() override { ++started; }
  void syncEnded(bool) override { ++ended; }
  std::atomic<int> started{0}, ended{0};
};

// The front door of the resyncs, with a refresh engine and a cloud of its own.
class ResyncEntryTest : public MutationsTestStore {
 protected:
  void SetUp() override {
    MutationsTestStore::SetUp();
    syncManager.setDelegate(&delegate);
    Settings::shared().setSnapshotThreshold(4);
    Settings::shared().setDefaultLastSyncDate(QDateTime::currentDateTimeUtc());
  }
  void TearDown() override {
    syncManager.stopAll();
    context().performAndWait([] { context().rollback(); });
    settleMainQueue();
    syncManager.setDelegate(nullptr);
    MutationsTestStore::TearDown();
  }

  Channel* feed(const std::optional<QString>& guid) {
    Channel* made = nullptr;
    context().performAndWait([&] {
      made = context().insertNewObject<Channel>(Channel::entity());
      made->setGuid(guid);
      made->setSystem(false);
    });
    return made;
  }

  TestClock clock;
  SyncManager syncManager{clock, [] { return true; }};
  MutationManager manager{clock, syncManager};
  RecordingDelegate delegate;
  FakeCloud cloud;
};

TEST_F(ResyncEntryTest, OneFeedIsQueuedOnlyWithAGuidAndTheCloudSync) {
  std::atomic<int> queued{0}, finished{0};
  auto queuedHook = [&] { ++queued; };
  auto finishedHook = [&] { ++finished; };
  EXPECT_FALSE(manager.resyncFeed(*feed(QStringLiteral("feed")), finishedHook, queuedHook));
  MutationCloudServices::install(&cloud);
  EXPECT_FALSE(manager.resyncFeed(*feed(std::nullopt), finishedHook, queuedHook));
  EXPECT_EQ(queued, 0);

  EXPECT_TRUE(manager.resyncFeed(*feed(QStringLiteral("feed")), finishedHook, queuedHook));
  EXPECT_EQ(queued, 1);
  syncManager.serviceQueue().waitUntilAllOperationsAreFinished();
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(cloud.uploads(), QStringList{"resync feed"});
}

TEST_F(ResyncEntryTest, EverythingMarksTheEngineBusyAndQueuesTheResyncUnlessASnapshotWasRestored) {
  MutationCloudServices::install(&cloud);
  const auto status = observe(QString(SyncManager::syncStatusUpdateNotification));
  std::atomic<int> asked{0}, completions{0};
  std::atomic<bool> restored{false};
  manager.setSnapshotRestore([&](std::function<void(bool)> answer) {
    ++asked;
    answer(restored);
  });

  manager.resyncAll([&] { ++completions; });
  syncManager.serviceQueue().waitUntilAllOperationsAreFinished();
  EXPECT_TRUE(syncManager.syncing());
  EXPECT_FALSE(Settings::shared().defaultLastSyncDate());
  EXPECT_EQ(status->lastObject, QStringLiteral("Preparing resync all operation…"));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(cloud.uploads(), QStringList{"resync all"});

  // The threshold that never restores a snapshot does not ask for one.
  Settings::shared().setSnapshotThreshold(999999999);
  manager.resyncAll();
  syncManager.serviceQueue().waitUntilAllOperationsAreFinished();
  EXPECT_EQ(asked, 1);

  // A restored snapshot is synced instead; the engine is free again at the end.
  Settings::shared().setSnapshotThreshold(4);
  restored = true;
  manager.resyncAll([&] { ++completions; });
  EXPECT_EQ(completions, 2);
  EXPECT_TRUE(waitUntil([&] { return !syncManager.syncing() && delegate.ended.load() == 1; }));
  EXPECT_EQ(cloud.uploads(), (QStringList{"resync all", "resync all"}));

  manager.resyncAllAfterPurge();
  syncManager.serviceQueue().waitUntilAllOperationsAreFinished();
  EXPECT_EQ(cloud.uploads().last(), QStringLiteral("resync all after purge"));
}

// Without the cloud sync nothing could come back: the engine is freed at once.
TEST_F(ResyncEntryTest, EverythingWithoutTheCloudSyncEndsAtOnce) {
  std::atomic<int> completions{0};
  manager.resyncAll([&] { ++completions; });
  EXPECT_EQ(completions, 1);
  EXPECT_FALSE(syncManager.syncing());
  EXPECT_TRUE(waitUntil([&] { return delegate.started.load() == 1 && delegate.ended.load() == 1; }));
}

}  // namespace
}  // namespace tidewell::test
