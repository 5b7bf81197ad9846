/*
 * Makes a snapshot of the local store, uploads it as one record to the cloud storage zone, and
 * then deletes the older snapshot records. For a scheduled run, start() first applies the upload
 * setting, the once-a-day rule and the database readiness checks; standalone runs skip these.
 * After the connection check, upload() confirms the account and copies the store into a private
 * work folder. It names the record from the serial number and the archive's file system and file
 * numbers, then saves it, retrying once on the server's copy when that name exists. The account
 * status is awaited through a promise, and the results of each cloud operation are read as soon as
 * device.run returns. Status notifications are posted only for standalone runs.
 */
#include "cloud/SyncSnapshotOperation.h"

#include "cloud/CloudNames.h"
#include "cloud/CloudSyncDevice.h"
#include "cloud/SnapshotManager.h"
#include "cloud/StoreArchive.h"
#include "platform/clouddb/CloudContainer.h"
#include "platform/clouddb/CloudModifyRecordsOperation.h"
#include "platform/clouddb/CloudQueryOperation.h"
#include "platform/device/DeviceInfo.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/runtime/NotificationCenter.h"
#include "refresh/ReachabilityManager.h"
#include "refresh/SyncManager.h"
#include "store/Channel.h"
#include "store/CoreDataStackManager.h"
#include "store/LogWriter.h"
#include "store/Settings.h"
#include "store/Token.h"

#include <QDir>
#include <QFile>

#include <future>

#include <sys/stat.h>
#include <sys/time.h>

namespace tidewell {
namespace {

// These are the archive's device number, file number and size from stat. The first two, together
// with the serial number, form the record name.
struct ArchiveFacts {
  qint64 fileSystemNumber = 0;
  qint64 fileNumber = 0;
  qint64 size = 0;
};

std::optional<ArchiveFacts> archiveFacts(const QString& path) {
  struct stat status {};
  // A failed stat gives none, and upload then ends without error and without uploading.
  if (::stat(QFile::encodeName(path).constData(), &status) != 0) return std::nullopt;
  return ArchiveFacts{qint64(status.st_dev), qint64(status.st_ino), qint64(status.st_size)};
}

// The archive's dates are the machine's clock at its making, so that the daily
// rule and the pruning read one clock.
void setModificationDate(const QString& path, const QDateTime& when) {
  // Example: 5123 ms gives 5 s and 123000 µs. The same value sets both the access and the
  // modification time.
  const qint64 milliseconds = when.toMSecsSinceEpoch();
  const struct timeval times[2] = {{milliseconds / 1000, (milliseconds % 1000) * 1000},
                                   {milliseconds / 1000, (milliseconds % 1000) * 1000}};
  ::utimes(QFile::encodeName(path).constData(), times);
}

}  // namespace

SyncSnapshotOperation::SyncSnapshotOperation(SnapshotManager& manager)
    : manager_(manager), zone_(CloudNames::zone(CloudNames::storageZone)) {
  setManagedObjectContext(manager.device().contextReference());
}

void SyncSnapshotOperation::postUploadStatus(const QVariant& status) {
  // Only a standalone run reports its status to the notification center.
  if (standalone()) NotificationCenter::defaultCenter().post(uploadCompletedNotification, status);
}

std::optional<QString> SyncSnapshotOperation::platformSerialNumber() {
  return DeviceInfo::serialNumber();
}

void SyncSnapshotOperation::start() {
  const bool logging = Settings::shared().defaultEnableLogging();
  if (!beginExecution()) {
    if (logging) StorageCommon::log(QStringLiteral("SyncSnapshotOperation cancelled"));
    return;
  }
  if (logging) StorageCommon::log(QStringLiteral("SyncSnapshotOperation started"));
  const Settings& settings = Settings::shared();
  if (!standalone()) {
    if (!settings.snapshotEnableUploads()) {
      if (logging) StorageCommon::log(QStringLiteral("Snapshotting is disabled on this device"));
      return finish();
    }
    // Example: a last upload at 08:00 today, with now at 15:00, skips the run. A last upload at
    // 23:59 yesterday lets it go on.
    const QDateTime startOfToday(manager_.device().clock().now().toLocalTime().date(), QTime(0, 0));
    if (const std::optional<QDateTime> last = settings.snapshotLastUpload(); last && *last > startOfToday) {
      if (logging)
        StorageCommon::log(QStringLiteral("Daily snapshot already generated at ") + LogWriter::dateDescription(*last));
      return finish();
    }
  }
  // When set, isConnected_ answers in place of the shared reachability manager.
  const bool connected = isConnected_ ? isConnected_() : ReachabilityManager::shared().isConnected();
  if (!connected) {
    postUploadStatus(QStringLiteral("A working internet connection is needed to save snapshots"));
    return finish();
  }
  // When checkDatabaseReady returns false it has already finished the operation, so start must not
  // call finish again.
  if (!standalone() && !checkDatabaseReady(logging)) return;
  finish(upload(logging));
}

bool SyncSnapshotOperation::checkDatabaseReady(bool logging) {
  ManagedObjectContext& context = *managedObjectContext();
  std::optional<Error> failure;
  QString skipReason;
  context.performAndWait([&] {
    StoreError error;
    // Both counts run inside one performAndWait on the context's queue.
    const qint64 tokens = context.count(
        FetchRequest(Token::entity(), Predicate::fromFormat(QStringLiteral("identifier == 'Item Zone' AND final == 1"))),
        &error);
    // A non-empty message marks a failed count, and its error ends the operation.
    if (!error.message.isEmpty()) {
      failure = Error(StoreError::domain(), error.codeValue(), error.message);
      return;
    }
    // Without a final Item Zone token the run is skipped without error.
    if (tokens == 0) {
      skipReason = QStringLiteral("Item Zone does not have yet a final token, will skip snapshotting for now");
      return;
    }
    const qint64 feeds =
        context.count(FetchRequest(Channel::entity(), Predicate::fromFormat(QStringLiteral("system == 0"))), &error);
    if (!error.message.isEmpty())
      failure = Error(StoreError::domain(), error.codeValue(), error.message);
    else if (feeds == 0)
      skipReason = QStringLiteral("Database does not have yet any channel, will skip snapshotting for now");
  });
  // The result is true only with neither an error nor a skip reason. Otherwise finish runs here,
  // with the error if any.
  if (!failure && skipReason.isEmpty()) return true;
  if (logging && !skipReason.isEmpty()) StorageCommon::log(skipReason);
  finish(failure);
  return false;
}

std::optional<Error> SyncSnapshotOperation::upload(bool logging) {
  CloudSyncDevice& device = manager_.device();
  std::optional<CloudError> statusError;
  CloudAccountStatus status = CloudAccountStatus::CouldNotDetermine;
  {
    // The account status arrives in a callback, and the promise blocks this thread until it has
    // answered.
    std::promise<void> answered;
    device.container().accountStatus([&](CloudAccountStatus answer, const std::optional<CloudError>& error) {
      status = answer;
      statusError = error;
      answered.set_value();
    });
    answered.get_future().wait();
  }
  if (statusError) {
    postUploadStatus(QStringLiteral("Status sync database not available"));
    return CloudSyncDevice::error(*statusError);
  }
  // Any status but Available, CouldNotDetermine included, ends with the no-account error.
  if (status != CloudAccountStatus::Available) {
    postUploadStatus(QStringLiteral("The sync database is not available"));
    return SyncManager::shared().noValidiCloudAccount();
  }

  // The archive holds the whole database: it is made in a folder only the user
  // can enter.
  QString errorText;
  const std::optional<QString> folder = StoreArchive::makeWorkFolder(&errorText);
  if (!folder) return Error(QStringLiteral("SyncSnapshotOperation"), 1, errorText);
  // One time stamp serves the file name, the file dates, the created and modified fields, the
  // prune cutoff and the last-upload setting.
  const QDateTime created = device.clock().now();
  const QString name = StoreArchive::fileName(SnapshotManager::snapshotPattern, created);
  const QString archive = *folder + QLatin1Char('/') + name;
  std::optional<Error> copyError;
  // copyError is read right after this call returns.
  CoreDataStackManager::copyStoreForSnapshot(
      manager_.stack().persistentContainer().get(), archive, [&copyError](bool, const std::optional<StackError>& error) {
        if (error) copyError = Error(error->domain, error->code, error->localizedDescription);
      });
  // Removing the whole work folder removes the archive with it.
  const auto removeArchive = [&folder] { QDir(*folder).removeRecursively(); };
  if (copyError) {
    removeArchive();
    return copyError;
  }
  setModificationDate(archive, created);
  const std::optional<ArchiveFacts> facts = archiveFacts(archive);
  const std::optional<QString> serial = platformSerialNumber();
  // Without the file facts or a serial number no record name can be made, so the run ends quietly
  // without an upload.
  if (!facts || !serial) {
    removeArchive();
    return std::nullopt;
  }

  // Example: serial S, device 16777220 and file number 98765 give "S|16777220|98765".
  const CloudRecordID recordID(QStringLiteral("%1|%2|%3").arg(*serial).arg(facts->fileSystemNumber).arg(facts->fileNumber),
                               zone_);
  // fill writes the same fields into a fresh record or into the server's copy for the retry.
  const auto fill = [&](CloudRecord& record) {
    record.setObject(name, QStringLiteral("name"));
    record.setObject(facts->size, QStringLiteral("size"));
    record.setObject(QVariant::fromValue(CloudAsset(archive)), QStringLiteral("data"));
    record.setObject(created, QStringLiteral("created"));
    record.setObject(created, QStringLiteral("modified"));
  };
  CloudRecord record(SnapshotManager::recordType, recordID);
  fill(record);

  std::optional<CloudRecord> saved;
  std::optional<CloudError> saveError;
  std::optional<CloudRecord> serverCopy;
  const auto send = [&](const CloudRecord& sent) {
    // ChangedKeys sends only the fields that were set. Non-atomic lets this one record fail on its
    // own.
    auto save = std::make_shared<CloudModifyRecordsOperation>(std::vector<CloudRecord>{sent}, std::vector<CloudRecordID>{});
    save->savePolicy = CloudSavePolicy::ChangedKeys;
    save->atomic = false;
    // The results are reset so that a retry reports only its own outcome.
    saved.reset();
    saveError.reset();
    serverCopy.reset();
    save->perRecordCompletionBlock = [&](const CloudRecord& result, const std::optional<CloudError>& error) {
      if (error) {
        // A name clash returns the server's record, which is kept for the retry below.
        if (error->code() == CloudError::ServerRecordChanged) serverCopy = error->serverRecord();
        StorageCommon::log(QStringLiteral("start()\n") + error->localizedDescription());
        return;
      }
      saved = result;
    };
    // The error of the request as a whole, as opposed to the per-record error above.
    save->modifyRecordsCompletionBlock = [&](const auto&, const auto&, const std::optional<CloudError>& error) {
      saveError = error;
    };
    device.run(save);
  };
  send(record);
  // The file system hands a freed file number out again, so a later snapshot of
  // this machine can carry the name of an earlier one still in iCloud: it then
  // replaces that record.
  if (!saved && serverCopy) {
    CloudRecord replacement = *serverCopy;
    fill(replacement);
    send(replacement);
  }
  // The cloud holds its own copy now, or the upload failed; either way the local
  // archive goes.
  removeArchive();
  if (saved) {
    if (logging) StorageCommon::log(QStringLiteral("Completed upload of snapshot ") + recordID.recordName());
    // The making time by this machine's clock, which the daily rule compares with
    // this machine's day.
    Settings::shared().setSnapshotLastUpload(created);
    postUploadStatus(QVariant::fromValue(*saved));
  }
  if (saveError) {
    // Quota can be reported for the whole request or as a partial error for this record, and
    // either counts.
    const std::optional<CloudError> own = saveError->partialErrorForRecord(recordID);
    const bool quota = saveError->code() == CloudError::QuotaExceeded ||
                       (own && own->code() == CloudError::QuotaExceeded);
    if (quota) {
      const QString message = QStringLiteral("There is not enough space in the sync database to upload a snapshot");
      StorageCommon::log(message);
      postUploadStatus(message);
    } else {
      StorageCommon::log(QStringLiteral("start()\n") + saveError->localizedDescription());
      postUploadStatus(QStringLiteral("Please retry after restarting the app\n\n") + saveError->localizedDescription());
    }
    // The snapshots already in iCloud are the only ones left: none is pruned.
    return std::nullopt;
  }
  // An empty status reports that no request error occurred. Pruning follows only if the record was
  // saved.
  postUploadStatus(QVariant());
  if (!saved) return std::nullopt;
  return prune(*saved, created, logging);
}

std::optional<Error> SyncSnapshotOperation::prune(const CloudRecord& saved, const QDateTime& created, bool logging) {
  CloudSyncDevice& device = manager_.device();
  // Only records created strictly before this snapshot are asked for, with no fields.
  auto query = std::make_shared<CloudQueryOperation>(
      CloudQuery(SnapshotManager::recordType, Predicate::fromFormat(QStringLiteral("created < %@"), {created})));
  query->zoneID = zone_;
  query->desiredKeys = QStringList{};
  std::vector<CloudRecordID> older;
  std::optional<CloudError> queryError;
  query->recordFetchedBlock = [&](const CloudRecord& record) {
    // The new record is left out by ID as well, so it is never deleted.
    if (record.recordID() != saved.recordID()) older.push_back(record.recordID());
  };
  query->queryCompletionBlock = [&](const std::optional<CloudQueryCursor>&, const std::optional<CloudError>& error) {
    queryError = error;
  };
  device.run(query);
  // With nothing older to delete, the query's error, if any, is the result.
  if (older.empty()) return queryError ? std::optional(CloudSyncDevice::error(*queryError)) : std::nullopt;
  // Non-atomic, so each older record is deleted on its own and one failure does not keep the rest.
  auto removal = std::make_shared<CloudModifyRecordsOperation>(std::vector<CloudRecord>{}, older);
  removal->atomic = false;
  std::optional<CloudError> removalError;
  removal->modifyRecordsCompletionBlock = [&](const auto&, const auto&, const std::optional<CloudError>& error) {
    removalError = error;
  };
  device.run(removal);
  if (!removalError) return std::nullopt;
  if (logging) StorageCommon::log(QStringLiteral("start()\n") + removalError->localizedDescription());
  return CloudSyncDevice::error(*removalError);
}

}  // namespace tidewell
