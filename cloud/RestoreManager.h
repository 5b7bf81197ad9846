#pragma once

#include "platform/runtime/Error.h"
#include "platform/runtime/OperationQueue.h"
#include "store/StackError.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QWidget;

namespace tidewell {

class CloudSyncDevice;
class CoreDataStackManager;
class ManagedObjectContext;
class OneShotTimer;
class PersistentStoreCoordinator;
class SyncManager;

// Backups by hand and the restore from one. A restore runs as a chain of steps,
// each announced as a "restoreEvent" text; a text beginning "Error: " ends it
// with a failure, "CLOSE" with success.
//
// The user's current store is never half replaced: the backup is unpacked into a
// private folder, verified and prepared there, a safety copy of the current store
// goes to Documents, and one atomic switch puts the prepared store in place. A
// failure before the switch leaves the current store as it was; the process
// ending at any moment leaves the old or the new store, complete.
class RestoreManager {
 public:
  static inline const QString restoreNotification = QStringLiteral("restoreEvent");
  static inline const QString closeEvent = QStringLiteral("CLOSE");
  static inline const QString errorPrefix = QStringLiteral("Error: ");
  static inline const QString backupPattern = QStringLiteral("Backup_Tidewell_%1.tdwb");
  static inline const QString fileExtension = QStringLiteral("tdwb");
  // How long "Uploading data to iCloud…" shows before the wizard closes.
  static constexpr qint64 kCloseDelayMilliseconds = 4000;
  // Record zones per deletion request.
  static constexpr int kZoneBatchSize = 300;

  // What the restore asks of the main window; each runs on the main thread.
  struct WindowServices {
    std::function<void()> closeFloatingWindows;
    // No article selected or shown, the sidebar filter back on all sources.
    std::function<void()> prepareForDatabaseChange;
    // The sidebar and the list read the restored store.
    std::function<void()> reloadRestoredData;
  };

  RestoreManager(CloudSyncDevice& device, CoreDataStackManager& stack, SyncManager& syncManager);
  ~RestoreManager();
  RestoreManager(const RestoreManager&) = delete;
  RestoreManager& operator=(const RestoreManager&) = delete;

  static RestoreManager* shared();
  static void setShared(RestoreManager* manager);

  void setWindowServices(WindowServices services);

  // The archive chosen in the wizard. Main thread.
  std::optional<QString> selectedBackup() const;
  void setSelectedBackup(const std::optional<QString>& path);
  // "defaultUseCloudKit" as it was when the running restore started.
  bool useCloudKit() const { return useCloudKit_.load(); }

  // The save panel as a sheet on the window; the archive is written off the main
  // thread and a failure shown as an alert on the window.
  void exportBackup(QWidget* window);
  // Writes a backup archive of the live store; the destination must not exist.
  std::optional<StackError> writeBackup(const QString& destination) const;

  // Restores from the selected backup. Main thread; the steps run on a queue of
  // the manager's own, so the window stays responsive.
  void startRestore();
  // Posts the text as a "restoreEvent" and logs it when logging is on.
  void postEvent(const QString& text) const;
  // Blocks until a running restore has reached its end or handed over to the sync.
  void waitUntilIdle();

  // Called with each step's name as it begins, so that tests can stop the process there.
  static void setStepObserver(std::function<void(const QString& step)> observer);

 private:
  struct Run;
  void runRestore(const QString& archive);
  bool unarchive(Run& run);
  bool loadUnarchivedStore(Run& run);
  bool markUnarchivedDataAsNew(Run& run, ManagedObjectContext& context);
  bool backupCurrentDatabase(Run& run);
  void prepareAppForDatabaseChange(Run& run);
  bool replaceDatabase(Run& run);
  void reloadRestoredData(Run& run);
  void resetCloudData(Run& run);
  void keepLocalData();
  bool deleteCloudZones();
  void initializeCloudEnvironment();
  void uploadAfterRestore();
  void fail(const QString& text);
  void failureReset();
  void onMainThread(const std::function<void()>& service) const;

  CloudSyncDevice& device_;
  CoreDataStackManager& stack_;
  SyncManager& syncManager_;
  mutable std::mutex mutex_;
  WindowServices services_;
  std::optional<QString> selectedBackup_;
  std::atomic<bool> useCloudKit_{false};
  OperationQueue worker_;
  std::unique_ptr<OneShotTimer> closeTimer_;
};

}  // namespace tidewell
