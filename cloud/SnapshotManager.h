#pragma once

#include "platform/clouddb/CloudRecord.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/OperationQueue.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tidewell {

class CloudSyncDevice;
class CoreDataStackManager;
class OneShotTimer;
class SyncManager;

// The snapshots of the store in iCloud: one "File" record in "Storage Zone" per
// zipped copy. Lists and deletes them, and replaces an empty or stale local store
// by the newest one.
//
// The restore never leaves the local store half replaced: the snapshot is
// unpacked into a private folder, verified (integrity, exactly our schema) and
// put in place by one atomic switch, after a safety copy of the current store was
// written to Documents ("Backup_Tidewell_Before_Restore_…"). Whatever fails before
// the switch leaves the local store as it was.
class SnapshotManager {
 public:
  using RestoreCompletion = std::function<void(bool restored, const std::optional<Error>& error)>;
  using ListCompletion = std::function<void(const std::optional<CloudRecord>& record,
                                            const std::optional<QString>& message, const std::optional<Error>& error)>;
  using DeleteCompletion = std::function<void(const std::optional<QString>& message, const std::optional<Error>& error)>;

  static inline const QString recordType = QStringLiteral("File");
  static inline const QString snapshotPattern = QStringLiteral("Snapshot_Tidewell_%1.tdwb");
  static inline const QString prepareNotification = QStringLiteral("snapshotRestorePrepare");
  static inline const QString startNotification = QStringLiteral("snapshotRestoreStart");
  static inline const QString progressNotification = QStringLiteral("snapshotRestoreProgress");
  static inline const QString completedNotification = QStringLiteral("snapshotRestoreCompleted");
  // The value of "snapshotThreshold" that turns the automatic restore off.
  static constexpr qint64 kNeverRestore = 999999999;
  // How long "Snapshot is incompatible" stays before the restore ends.
  static constexpr qint64 kIncompatibleNoticeMilliseconds = 2000;

  SnapshotManager(CloudSyncDevice& device, CoreDataStackManager& stack, SyncManager& syncManager);
  ~SnapshotManager();
  SnapshotManager(const SnapshotManager&) = delete;
  SnapshotManager& operator=(const SnapshotManager&) = delete;

  // The instance of the program, once installed; nullptr before.
  static SnapshotManager* shared();
  static void setShared(SnapshotManager* manager);

  // The restore decision and, when due, the restore. Runs on the calling thread
  // and waits for the cloud there; `completion` runs exactly once (for an
  // incompatible snapshot only after the notice time has passed on the device's
  // clock). It counts articles in the stack's current shared background context.
  void restoreIfNeeded(RestoreCompletion completion);
  // The restore proper of a fetched "File" record.
  void restoreSnapshot(const std::optional<CloudRecord>& record, const std::optional<Error>& fetchError,
                       const QDateTime& created, RestoreCompletion completion);

  // The newest snapshot ("created" and "size" only), or why there is none. Both run
  // on a queue of their own; the completion comes on it.
  void fetchSnapshots(ListCompletion completion);
  void deleteSnapshot(const CloudRecordID& recordID, DeleteCompletion completion);

  // The store of an installation: a restore needs it to write the safety copy.
  CoreDataStackManager& stack() const { return stack_; }
  CloudSyncDevice& device() const { return device_; }

 private:
  struct Newest {
    std::optional<CloudRecord> record;
    std::optional<Error> error;
  };
  Newest queryNewest(const QStringList& desiredKeys) const;
  // Writes the copy as of `when`; `written` gets its path once the file is made.
  std::optional<Error> writeSafetyCopy(const QDateTime& when, QString* written) const;
  void endRestore(bool restored, const std::optional<Error>& error, const RestoreCompletion& completion) const;
  void post(const QString& name, const QVariant& object = QVariant()) const;

  CloudSyncDevice& device_;
  CoreDataStackManager& stack_;
  SyncManager& syncManager_;
  OperationQueue requests_;
  std::unique_ptr<OneShotTimer> noticeTimer_;
};

}  // namespace tidewell
