/*
 * Connects the windows to the snapshot and restore managers by installing callbacks at launch.
 * installSheetServices gives the Storage tab a fetcher for the newest snapshot's date and gives
 * the Snapshots sheet list, delete, channel-zone check and upload services. Each of these looks up
 * SnapshotManager::shared() when called and answers with a message or an immediate end when there
 * is none. installRestoreServices wires the restore and backup commands and, when a RestoreManager
 * exists, lets it close floating windows, clear the panes before a database change and reload them
 * after. Cloud records and errors reach the settings controllers only as plain values and
 * localized texts.
 */
#include "cloud/SnapshotWindows.h"

#include "cloud/CloudNames.h"
#include "cloud/CloudSyncDevice.h"
#include "cloud/RestoreController.h"
#include "cloud/RestoreManager.h"
#include "cloud/SnapshotManager.h"
#include "cloud/SyncSnapshotOperation.h"
#include "platform/clouddb/CloudFetchRecordZonesOperation.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/runtime/OperationQueue.h"
#include "refresh/SyncManager.h"
#include "settings/SettingsSnapshotController.h"
#include "settings/SettingsStorageController.h"
#include "store/Channel.h"
#include "store/CoreDataStackManager.h"
#include "store/Settings.h"
#include "window/ArticleListPane.h"
#include "window/ApplicationHooks.h"
#include "window/ArticlePane.h"
#include "window/FloatWindowController.h"
#include "window/SourcesPane.h"
#include "window/WindowController.h"
#include "window/WindowHooks.h"

namespace tidewell {
namespace {

// Null when no main-window hook is installed or its window is not a WindowController.
WindowController* mainWindow() {
  const auto& mainWindow = ApplicationHooks::shared().mainWindow;
  return mainWindow ? qobject_cast<WindowController*>(mainWindow()) : nullptr;
}

// Each field stays unset when the record lacks it or holds the wrong type; stored is the record's
// server creation date, separate from the created field.
SettingsSnapshotController::Snapshot snapshotOf(const CloudRecord& record) {
  SettingsSnapshotController::Snapshot snapshot;
  snapshot.recordName = record.recordID().recordName();
  const QVariant created = record.objectForKey(QStringLiteral("created"));
  if (created.typeId() == QMetaType::QDateTime) snapshot.created = created.toDateTime();
  const QVariant size = record.objectForKey(QStringLiteral("size"));
  if (size.typeId() == QMetaType::LongLong) snapshot.size = size.toLongLong();
  if (record.creationDate().isValid()) snapshot.stored = record.creationDate();
  return snapshot;
}

// The sheet's store check runs away from the window.
OperationQueue& checkQueue() {
  // Made on first use and never deleted, so no destructor runs for it at exit.
  static OperationQueue& queue = *new OperationQueue;
  return queue;
}

// Replies noFeed when there is no manager, no feed with system 0 and sync above -1, or a failed
// count; otherwise it asks the cloud about the channel zone. The count uses a fresh background
// context of its own.
void checkChannelZoneDeleted(std::function<void(bool noFeed, bool zoneDeleted)> reply) {
  checkQueue().addOperation([reply] {
    SnapshotManager* snapshots = SnapshotManager::shared();
    if (!snapshots) return reply(true, false);
    std::unique_ptr<ManagedObjectContext> context = CoreDataStackManager::shared().newBackgroundContext();
    qint64 feeds = 0;
    context->performAndWait([&] {
      StoreError error;
      feeds = context->count(
          FetchRequest(Channel::entity(), Predicate::fromFormat(QStringLiteral("system == 0 AND sync > -1"))), &error);
      // A failed count is treated as no feeds, so the reply is noFeed rather than an error.
      if (!error.message.isEmpty()) feeds = 0;
    });
    if (feeds == 0) return reply(true, false);
    auto fetch = std::make_shared<CloudFetchRecordZonesOperation>(
        std::vector<CloudRecordZoneID>{CloudNames::zone(CloudNames::channelZone)});
    bool deleted = false;
    fetch->fetchRecordZonesCompletionBlock = [&deleted](const auto&, const std::optional<CloudError>& error) {
      const auto own = error ? error->partialErrorForZone(CloudNames::zone(CloudNames::channelZone)) : std::nullopt;
      // Only a UserDeletedZone partial error for the channel zone counts as deleted; any other
      // error, or none, gives false.
      deleted = own && own->code() == CloudError::UserDeletedZone;
    };
    snapshots->device().run(fetch);
    // reply reads deleted after run has returned.
    reply(false, deleted);
  });
}

void installSheetServices() {
  SettingsStorageController::setSnapshotFetcher([](SettingsStorageController::SnapshotReply reply) {
    SnapshotManager* snapshots = SnapshotManager::shared();
    if (!snapshots) return reply(std::nullopt, QStringLiteral("Sync database not available"));
    // The error is dropped: the date goes out only when created holds a date, and the message only
    // when there is no record.
    snapshots->fetchSnapshots([reply](const auto& record, const auto& message, const auto&) {
      const QVariant created = record ? record->objectForKey(QStringLiteral("created")) : QVariant();
      reply(created.typeId() == QMetaType::QDateTime ? std::optional(created.toDateTime()) : std::nullopt,
            record ? std::nullopt : message);
    });
  });
  SettingsSnapshotController::Services services;
  services.fetchSnapshots = [](SettingsSnapshotController::ListReply reply) {
    SnapshotManager* snapshots = SnapshotManager::shared();
    if (!snapshots) return reply(std::nullopt, QStringLiteral("Sync database not available"), std::nullopt);
    snapshots->fetchSnapshots([reply](const auto& record, const auto& message, const std::optional<Error>& error) {
      reply(record ? std::optional(snapshotOf(*record)) : std::nullopt, message,
            error ? std::optional(error->localizedDescription) : std::nullopt);
    });
  };
  services.deleteSnapshot = [](const QString& recordName, SettingsSnapshotController::DeleteReply reply) {
    SnapshotManager* snapshots = SnapshotManager::shared();
    if (!snapshots) return reply(QStringLiteral("Sync database not available"), std::nullopt);
    snapshots->deleteSnapshot(CloudRecordID(recordName, CloudNames::zone(CloudNames::storageZone)),
                              [reply](const auto& message, const std::optional<Error>& error) {
                                reply(message, error ? std::optional(error->localizedDescription) : std::nullopt);
                              });
  };
  services.checkChannelZoneDeleted = checkChannelZoneDeleted;
  // The upload runs on the sync manager's service queue with standalone set, and ended becomes its
  // completion block; with no manager, ended runs at once.
  services.startSnapshotUpload = [](std::function<void()> ended) {
    SnapshotManager* snapshots = SnapshotManager::shared();
    if (!snapshots) return ended();
    auto upload = std::make_shared<SyncSnapshotOperation>(*snapshots);
    upload->setStandalone(true);
    upload->setCompletionBlock(std::move(ended));
    SyncManager::shared().serviceQueue().addOperation(upload);
  };
  SettingsSnapshotController::setServices(std::move(services));
}

void installRestoreServices() {
  WindowHooks& hooks = WindowHooks::shared();
  hooks.showRestoreSheet = [](QWidget* window) { RestoreController::present(window); };
  // Backup does nothing when there is no RestoreManager.
  hooks.backupDatabase = [](QWidget* window) {
    if (RestoreManager* restores = RestoreManager::shared()) restores->exportBackup(window);
  };
  RestoreManager* restores = RestoreManager::shared();
  // Without a RestoreManager, only the two window hooks above are installed.
  if (!restores) return;
  RestoreManager::WindowServices services;
  services.closeFloatingWindows = [] {
    // Walks a copy of the list of floating controllers and skips null entries.
    if (WindowController* window = mainWindow())
      for (const auto& floating : std::vector(window->floatWindowControllers()))
        if (floating) floating->close();
  };
  // Clears the article selection and view and resets the sidebar filter before the store changes,
  // so the panes let go of objects from the old store.
  services.prepareForDatabaseChange = [] {
    WindowController* window = mainWindow();
    if (!window) return;
    window->articleListPane()->setCurrentSelectedItem(nullptr);
    window->articlePane()->showFeedArticle(nullptr);
    window->resetSidebarFilter();
  };
  services.reloadRestoredData = [] {
    WindowController* window = mainWindow();
    if (!window) return;
    // The outline is refetched with the stored filter mode, and the article list is reloaded for
    // whichever source is selected afterwards.
    window->sourcesPane()->refetchOutline(int(Settings::shared().defaultFilterModus()));
    if (ManagedObject* source = window->sourcesPane()->selectedObject())
      window->articleListPane()->showList(source, {});
  };
  restores->setWindowServices(std::move(services));
}

}  // namespace

void installSnapshotWindows() {
  installSheetServices();
  installRestoreServices();
}

}  // namespace tidewell
