/*
 * Runs the restore step of a full sync. Unless restores are set to never or a restore is already
 * under way, it asks the snapshot manager to restore if needed. It clears the restoring flag and
 * finishes with that call's error.
 */
#include "cloud/SyncRestoreOperation.h"

#include "cloud/CloudSyncDevice.h"
#include "cloud/SnapshotManager.h"
#include "refresh/SyncManager.h"
#include "store/Settings.h"

namespace tidewell {

SyncRestoreOperation::SyncRestoreOperation(SnapshotManager& manager) : manager_(manager) {
  setManagedObjectContext(manager.device().contextReference());
}

void SyncRestoreOperation::start() {
  if (!beginExecution()) return;
  SyncManager& syncManager = SyncManager::shared();
  if (Settings::shared().snapshotThreshold() == SnapshotManager::kNeverRestore || syncManager.restoring()) {
    syncManager.setRestoring(false);
    finish();
    return;
  }
  // The operation finishes only in the manager's callback, so it stays running through a restore.
  manager_.restoreIfNeeded([this, &syncManager](bool, const std::optional<Error>& error) {
    syncManager.setRestoring(false);
    finish(error);
  });
}

}  // namespace tidewell
