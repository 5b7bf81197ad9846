#pragma once

#include "platform/runtime/OperationQueue.h"

#include <QString>

#include <functional>
#include <memory>

namespace tidewell {

class CloudSyncDevice;
class SnapshotManager;
class SyncManager;

// The orders that build the sync chains with the cloud. Each queues its steps on
// the given queue, one after another; a failing step ends like any other, so the
// rest of the chain still runs and its end always comes.
class CloudSync {
 public:
  // `syncManager` supplies the local refresh of the full chain; none leaves it out.
  CloudSync(CloudSyncDevice& device, OperationQueue& queue, SyncManager* syncManager = nullptr);

  // With snapshots, the full chain restores the newest one into an empty or stale
  // store before the downloads and uploads today's after the new articles.
  void setSnapshotManager(SnapshotManager* snapshots) { snapshots_ = snapshots; }

  // Uploads, deletions, zone downloads, the local refresh, then new articles.
  // `completion` runs once, when the chain has ended.
  void performCloudSync(std::function<void(bool)> completion = {});
  // Uploads of local changes, then zone downloads.
  void performQuickSync();
  // Uploads of local changes only.
  void performQuickPost();
  // The account check; with `checkZones` the zones are made when missing.
  void checkCloudAccountStatus(bool checkZones);

 private:
  std::vector<std::shared_ptr<Operation>> uploads();
  void queueChain(std::vector<std::shared_ptr<Operation>> chain);
  std::shared_ptr<Operation> periodicStep(const std::shared_ptr<Operation>& archive);

  CloudSyncDevice& device_;
  OperationQueue& queue_;
  SyncManager* syncManager_;
  SnapshotManager* snapshots_ = nullptr;
};

// What the application shell asks of the cloud sync (its pushes, the Shift-held
// resync, the account check); the program hands them to the shell.
struct CloudSyncActions {
  std::function<void(bool checkZones)> checkCloudAccountStatus;
  std::function<void()> performQuickSync;
  std::function<void()> performQuickPost;
  std::function<void()> resyncAll;
  std::function<void()> runZonesDownload;
  std::function<void()> runChannelZoneDownload;
  std::function<void(const QString& recordName, const QString& zoneName)> readArticleRecord;
  std::function<void(const QString& guid, const QString& title, qint64 position,
                     std::function<void()> completion)>
      updateGroup;
  std::function<void(const QString& guid)> deleteGroup;
};

// Installs the cloud sync of this program at launch: the cloud step of the refresh
// and the cloud half of the local changes. Returns the application's cloud actions.
CloudSyncActions installCloudSync();

}  // namespace tidewell
