/*
 * Builds the sync chains out of named steps, each a CloudStepOperation whose work gets the device
 * and answers an optional error, and links every chain so that each step waits for the one before.
 * The full chain runs the uploads, an optional snapshot restore, the deletions and the zone
 * downloads. With a sync manager, the zones step's completion block starts its local refresh and
 * afterwards queues the article upload and the periodic step. installCloudSync makes the device,
 * the sync and the managers once for the process and hands their entry points to the sync manager,
 * the mutation manager, the settings window and the shell.
 */
#include "cloud/CloudSync.h"

#include "cloud/CloudAccountCheck.h"
#include "cloud/CloudDatabaseSwitch.h"
#include "cloud/CloudDownloads.h"
#include "cloud/CloudMutationServices.h"
#include "cloud/CloudNames.h"
#include "cloud/CloudRecordApplication.h"
#include "cloud/CloudStepOperation.h"
#include "cloud/CloudSyncDevice.h"
#include "cloud/CloudUploads.h"
#include "cloud/RestoreManager.h"
#include "cloud/SnapshotManager.h"
#include "cloud/SyncCleanManagerOperation.h"
#include "cloud/SyncRestoreOperation.h"
#include "cloud/SyncSnapshotOperation.h"
#include "mutations/MutationManager.h"
#include "mutations/MutationSteps.h"
#include "platform/clouddb/CloudContainer.h"
#include "platform/clouddb/CloudFetchRecordsOperation.h"
#include "platform/clouddb/CloudServerSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/runtime/BlockOperation.h"
#include "refresh/SyncManager.h"
#include "settings/SettingsSyncingStatusController.h"
#include "store/CoreDataStackManager.h"
#include "store/LogWriter.h"
#include "store/NotificationNames.h"
#include "store/Settings.h"

#include <QThreadPool>

namespace tidewell {
namespace {

using Step = CloudStepOperation::Step;

// Wraps the work in a CloudStepOperation for `device`; nothing runs until the operation is queued,
// and the work is then called with that device.
std::shared_ptr<Operation> step(CloudSyncDevice& device, const QString& name, Step work) {
  return std::make_shared<CloudStepOperation>(name, device, std::move(work));
}

void logWhenEnabled(const QString& line) {
  if (Settings::shared().defaultEnableLogging()) StorageCommon::log(line);
}

}  // namespace

CloudSync::CloudSync(CloudSyncDevice& device, OperationQueue& queue, SyncManager* syncManager)
    : device_(device), queue_(queue), syncManager_(syncManager) {}

// The three uploads come back in a fixed order (folders, feeds, article states) but unlinked: the
// order only holds once queueChain adds the dependencies.
std::vector<std::shared_ptr<Operation>> CloudSync::uploads() {
  return {step(device_, QStringLiteral("folder upload"),
               [](CloudSyncDevice& d) { return CloudUploads(d).uploadFolders(); }),
          step(device_, QStringLiteral("feed upload"),
               [](CloudSyncDevice& d) { return CloudUploads(d).uploadFeeds(); }),
          step(device_, QStringLiteral("article state upload"),
               [](CloudSyncDevice& d) { return CloudUploads(d).uploadItemStates(); })};
}

// Each operation depends on the one before it, so the chain keeps its order even on a queue that
// runs several at once; a chain of zero or one operation gets no dependency. All links are set
// before anything is queued, so no operation can start ahead of its link.
void CloudSync::queueChain(std::vector<std::shared_ptr<Operation>> chain) {
  for (size_t index = 1; index < chain.size(); ++index) chain[index]->addDependency(chain[index - 1]);
  for (const auto& operation : chain) queue_.addOperation(operation);
}

void CloudSync::performCloudSync(std::function<void(bool)> completion) {
  logWhenEnabled(QStringLiteral("starting performCloudSync"));
  std::vector<std::shared_ptr<Operation>> chain = uploads();
  // The restore comes only with a snapshot manager, after the uploads, so local changes have gone
  // up before it runs.
  if (snapshots_) chain.push_back(std::make_shared<SyncRestoreOperation>(*snapshots_));
  chain.push_back(step(device_, QStringLiteral("deletions"),
                       [](CloudSyncDevice& d) { return CloudUploads(d).uploadDeletions(); }));
  auto zones = step(device_, QStringLiteral("zones"),
                    [](CloudSyncDevice& d) { return CloudDownloads(d).downloadZones(); });
  // A weak pointer, because the block is stored in the zones operation itself and a strong one
  // would keep the operation alive through its own block.
  std::weak_ptr<Operation> zonesStep = zones;
  auto noteSyncDate = [zonesStep] {
    if (const auto done = zonesStep.lock(); done && !done->isCancelled())
      Settings::shared().setDefaultLastSyncDate(QDateTime::currentDateTimeUtc());
  };
  zones->setCompletionBlock(noteSyncDate);
  chain.push_back(zones);
  auto archive = step(device_, QStringLiteral("article upload"),
                      [](CloudSyncDevice& d) { return CloudUploads(d).uploadArchive(); });
  // The completion hangs on the article upload, the last step the chain waits for, and always
  // answers true; the periodic step may still run after it.
  archive->setCompletionBlock([completion] {
    logWhenEnabled(QStringLiteral("ending performCloudSync"));
    if (completion) completion(true);
  });
  std::shared_ptr<Operation> periodic = periodicStep(archive);
  // Without a sync manager there is no local refresh: the archive and the periodic step simply
  // join the end of the chain.
  if (!syncManager_) {
    chain.push_back(archive);
    if (periodic) chain.push_back(periodic);
    queueChain(std::move(chain));
    return;
  }
  // The feed downloads, truncation and recount of the local refresh come between
  // the zone downloads and the upload of new articles.
  auto& queue = queue_;
  SyncManager* syncManager = syncManager_;
  // This block replaces noteSyncDate as the zones completion, so it calls it first. The archive
  // and periodic steps stay out of the chain: they are queued only once the local sync answers,
  // whatever it answers, and that timing is the archive's only ordering.
  zones->setCompletionBlock([noteSyncDate, syncManager, archive, periodic, &queue] {
    noteSyncDate();
    syncManager->performLocalSync([archive, periodic, &queue](bool) {
      queue.addOperation(archive);
      if (periodic) queue.addOperation(periodic);
    });
  });
  queueChain(std::move(chain));
}

// After the upload of new articles, unless the program is quitting: the periodic
// clean-up of iCloud when it is due, else the daily snapshot, which follows the new
// articles once they are in the cloud too. The chain does not wait for either: its
// end is the archive step's.
std::shared_ptr<Operation> CloudSync::periodicStep(const std::shared_ptr<Operation>& archive) {
  // No periodic step while the sync manager is in background mode; without a sync manager this
  // check never applies.
  if (syncManager_ && syncManager_->backgroundModus()) return nullptr;
  // A due clean-up, judged by the device's clock, takes the snapshot's place on that run; without
  // a snapshot manager, a run with no clean-up due has no periodic step.
  if (!SyncCleanManagerOperation::isCleanUpDue(device_.clock().now())) {
    if (!snapshots_) return nullptr;
    auto snapshot = std::make_shared<SyncSnapshotOperation>(*snapshots_);
    snapshot->addDependency(archive);
    return snapshot;
  }
  // The clean-up works with the sync manager's clean queue when there is one, else the device's
  // serial queue, though the operation itself is queued with the chain.
  OperationQueue& cleanQueue = syncManager_ ? syncManager_->cleanQueue() : device_.queue();
  auto cleanUp = std::make_shared<SyncCleanManagerOperation>(device_, cleanQueue);
  cleanUp->addDependency(archive);
  return cleanUp;
}

void CloudSync::performQuickSync() {
  // Unlike the full chain, both quick orders do nothing while the CloudKit setting is off.
  if (!Settings::shared().defaultUseCloudKit()) return;
  logWhenEnabled(QStringLiteral("starting performQuickSync"));
  std::vector<std::shared_ptr<Operation>> chain = uploads();
  chain.push_back(step(device_, QStringLiteral("zones"),
                       [](CloudSyncDevice& d) { return CloudDownloads(d).downloadZones(); }));
  queueChain(std::move(chain));
}

void CloudSync::performQuickPost() {
  if (!Settings::shared().defaultUseCloudKit()) return;
  logWhenEnabled(QStringLiteral("starting performQuickPost"));
  queueChain(uploads());
}

void CloudSync::checkCloudAccountStatus(bool checkZones) {
  queue_.addOperation(step(device_, QStringLiteral("account check"), [checkZones](CloudSyncDevice& d) {
    return CloudAccountCheck(d).run(checkZones);
  }));
}

// Function-local statics are made on the first call only, while the handlers and installs below
// run on every call.
CloudSyncActions installCloudSync() {
  // They live for the whole process, like the container and the store they use:
  // nothing tears them down while a late reply may still reach them.
  static CloudSyncDevice& device = *new CloudSyncDevice(
      CloudContainer::defaultContainer(), CoreDataStackManager::shared().backgroundContextReference());
  // Downloaded changes reach the windows and the counters.
  device.setStoreChangedHandler([] {
    MutationSteps::postOnMainQueue(NotificationName::feedsUpdated);
    MutationSteps::postOnMainQueue(NotificationName::itemsUpdated);
    MutationManager::shared().scheduleUnreadCountUpdate();
  });
  SyncManager& syncManager = SyncManager::shared();
  // The cloud chains run on the sync manager's sync queue; the standalone steps below go on its
  // token queue.
  static CloudSync& sync = *new CloudSync(device, syncManager.syncQueue(), &syncManager);
  static CloudMutationServices& services = *new CloudMutationServices(device, &sync, &syncManager);
  static SnapshotManager& snapshots = *new SnapshotManager(device, CoreDataStackManager::shared(), syncManager);
  static RestoreManager& restores = *new RestoreManager(device, CoreDataStackManager::shared(), syncManager);
  SnapshotManager::setShared(&snapshots);
  RestoreManager::setShared(&restores);
  sync.setSnapshotManager(&snapshots);
  // A resync of everything first restores a snapshot when one is due.
  MutationManager::shared().setSnapshotRestore([](std::function<void(bool)> restored) {
    // The restore's error is dropped: the mutation manager learns only whether a restore was done.
    snapshots.restoreIfNeeded(
        [restored = std::move(restored)](bool done, const std::optional<Error>&) { restored(done); });
  });
  MutationCloudServices::install(&services);
  // The settings window moves the sync to another database while the program runs.
  const UserDefaults& defaults = UserDefaults::standard();
  static CloudDatabaseSwitch& databaseSwitch = *new CloudDatabaseSwitch(
      device, syncManager,
      CloudServerSettings::serverChosen(defaults) ? CloudServerSettings::enteredServer(defaults)
                                                  : std::nullopt);
  SettingsSyncingStatusController::setDatabaseSwitcher([](std::function<void(std::optional<QString>)> done) {
    databaseSwitch.switchToConfiguredDatabase(std::move(done));
  });
  // The refresh's cloud step is the full chain, and `chainEnd` runs when the article upload ends.
  syncManager.setCloudSync(
      [](std::function<void(bool)> chainEnd) { sync.performCloudSync(std::move(chainEnd)); });

  // The standalone mark is set through SyncOperation, which the step made by step() is cast to
  // before it goes on the token queue.
  auto standalone = [&syncManager](const QString& name, Step work) {
    auto operation = step(device, name, std::move(work));
    static_cast<SyncOperation&>(*operation).setStandalone(true);
    syncManager.tokenQueue().addOperation(operation);
  };
  CloudSyncActions actions;
  actions.checkCloudAccountStatus = [](bool checkZones) { sync.checkCloudAccountStatus(checkZones); };
  actions.performQuickSync = [] { sync.performQuickSync(); };
  actions.performQuickPost = [] { sync.performQuickPost(); };
  // The resync waits for the queues to drain, whose work may need the main thread.
  actions.resyncAll = [] {
    QThreadPool::globalInstance()->start([] { MutationManager::shared().resyncAll(); });
  };
  actions.runZonesDownload = [standalone] {
    standalone(QStringLiteral("zones"), [](CloudSyncDevice& d) { return CloudDownloads(d).downloadZones(); });
  };
  actions.runChannelZoneDownload = [standalone] {
    standalone(QStringLiteral("feed zone"),
               [](CloudSyncDevice& d) { return CloudDownloads(d).downloadChannelZone(); });
  };
  actions.readArticleRecord = [standalone](const QString& recordName, const QString& zoneName) {
    const CloudRecordID recordID(recordName, CloudNames::zone(zoneName));
    standalone(QStringLiteral("article record"),
               [recordID](CloudSyncDevice& d) { return CloudDownloads(d).readItemRecord(recordID); });
  };
  // A folder push is a hint as well: the folder zone is read from the cloud.
  actions.updateGroup = [standalone](const QString&, const QString&, qint64,
                                     std::function<void()> completion) {
    // The push's guid, title and position are unused: the whole folder zone is read. `completion`
    // runs after the download whether or not it failed, and the error still goes to the step.
    standalone(QStringLiteral("folder zone"), [completion](CloudSyncDevice& d) {
      std::optional<Error> error = CloudDownloads(d).downloadCategoryZone();
      if (completion) completion();
      return error;
    });
  };
  // The guid is unused here too; the deletion reaches the store through the folder zone download.
  actions.deleteGroup = [standalone](const QString&) {
    standalone(QStringLiteral("folder zone"),
               [](CloudSyncDevice& d) { return CloudDownloads(d).downloadCategoryZone(); });
  };
  return actions;
}

}  // namespace tidewell
