/*
 * Decides whether to replace the local store with the newest snapshot record in the cloud storage
 * zone, performs that replacement, and lists and deletes snapshots. restoreIfNeeded counts local
 * articles, checks the last sync date against the threshold, queries the newest record, fetches it
 * in full and passes it to restoreSnapshot. restoreSnapshot unpacks the asset into a temporary
 * folder and checks it against the app's model while a copy of the live store is written to
 * Documents, then swaps the store in. Every restore exit goes through endRestore. fetchSnapshots
 * and deleteSnapshot run one at a time on the requests_ queue.
 */
#include "cloud/SnapshotManager.h"

#include "cloud/CloudNames.h"
#include "cloud/CloudSyncDevice.h"
#include "cloud/StoreArchive.h"
#include "platform/clouddb/CloudFetchRecordsOperation.h"
#include "platform/clouddb/CloudModifyRecordsOperation.h"
#include "platform/clouddb/CloudQueryOperation.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/paths/Paths.h"
#include "platform/runtime/BlockOperation.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/runtime/OneShotTimer.h"
#include "refresh/SearchIndexRemoval.h"
#include "refresh/SyncManager.h"
#include "store/CoreDataStackManager.h"
#include "store/Item.h"
#include "store/LogWriter.h"
#include "store/Settings.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <future>

namespace tidewell {
namespace {

// Written by setShared and read by shared, possibly from the request queue's thread; the atomic
// makes the stored pointer visible there.
std::atomic<SnapshotManager*> sharedManager{nullptr};

constexpr qint64 kSecondsPerDay = 86400;
// Stands in for a missing last-sync date, so any snapshot's created date compares newer and the
// staleness test is true.
const QDateTime kDistantPast(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);

Error stackError(const StackError& error) {
  return Error(error.domain, error.code, error.localizedDescription);
}

// The unpacked copy of the user's store goes on every path.
struct WorkFolder {
  QString path;
  // An empty path means no folder was made, so nothing is removed.
  ~WorkFolder() {
    if (!path.isEmpty()) QDir(path).removeRecursively();
  }
};

}  // namespace

SnapshotManager::SnapshotManager(CloudSyncDevice& device, CoreDataStackManager& stack, SyncManager& syncManager)
    : device_(device),
      stack_(stack),
      syncManager_(syncManager),
      noticeTimer_(std::make_unique<OneShotTimer>(device.clock())) {
  // With one operation at a time, a list request and a delete request never run side by side.
  requests_.setMaxConcurrentOperationCount(1);
}

SnapshotManager::~SnapshotManager() {
  // Cancelling first keeps a pending incompatible-snapshot completion from calling into this
  // manager once it is gone; queued list and delete blocks, which capture this, are then allowed
  // to finish.
  noticeTimer_->cancel();
  requests_.waitUntilAllOperationsAreFinished();
}

SnapshotManager* SnapshotManager::shared() { return sharedManager.load(); }
void SnapshotManager::setShared(SnapshotManager* manager) { sharedManager.store(manager); }

void SnapshotManager::post(const QString& name, const QVariant& object) const {
  NotificationCenter::defaultCenter().post(name, object);
}

void SnapshotManager::endRestore(bool restored, const std::optional<Error>& error,
                                 const RestoreCompletion& completion) const {
  // Cleared on every outcome, including early exits that never set it.
  syncManager_.setSwitching(false);
  if (completion) completion(restored, error);
}

// Sorting by created, descending, makes the first record fetched the newest; later records are
// ignored and the cursor is dropped. The blocks capture newest by reference, so they must have run
// by the time run returns.
SnapshotManager::Newest SnapshotManager::queryNewest(const QStringList& desiredKeys) const {
  CloudQuery query(recordType, Predicate::truePredicate());
  query.sortDescriptors = {SortDescriptor(QStringLiteral("created"), false)};
  auto operation = std::make_shared<CloudQueryOperation>(query);
  operation->zoneID = CloudNames::zone(CloudNames::storageZone);
  operation->desiredKeys = desiredKeys;
  Newest newest;
  operation->recordFetchedBlock = [&newest](const CloudRecord& record) {
    if (!newest.record) newest.record = record;  // the first page is newest first
  };
  operation->queryCompletionBlock = [&newest](const std::optional<CloudQueryCursor>&,
                                              const std::optional<CloudError>& error) {
    // A query error is kept even when a record also arrived; callers treat a record as success and
    // only pass the error along.
    if (error) newest.error = CloudSyncDevice::error(*error);
  };
  device_.run(operation);
  return newest;
}

void SnapshotManager::restoreIfNeeded(RestoreCompletion completion) {
  const qint64 threshold = Settings::shared().snapshotThreshold();
  const QDateTime now = device_.clock().now();
  // The shared background context of the stack as it is now: a restore before
  // this one may have replaced it.
  ManagedObjectContext& context = *stack_.backgroundManagedObjectContext();
  qint64 articles = 0;
  bool counted = false;
  context.performAndWait([&] {
    StoreError error;
    articles = context.count(FetchRequest(Item::entity()), &error);
    counted = error.message.isEmpty();
  });
  // When the count fails, the decision ends with no restore and no error, so a store that could
  // not be read is never replaced automatically.
  if (!counted) return endRestore(false, std::nullopt, completion);
  const QDateTime lastSync = Settings::shared().defaultLastSyncDate().value_or(kDistantPast);
  // A restore is due only when the store is empty or the last sync is older than threshold days.
  // For example, threshold 14 at day 100 gives a cutoff of day 86: a last sync on day 80 passes,
  // one on day 90 stops here.
  if (articles > 0 && !(lastSync < now.addSecs(-threshold * kSecondsPerDay)))
    return endRestore(false, std::nullopt, completion);

  if (std::optional<Error> error = device_.accountError()) return endRestore(false, error, completion);
  const Newest newest = queryNewest({QStringLiteral("created"), QStringLiteral("name"), QStringLiteral("size")});
  // With no snapshot, completed is posted so a progress sheet can close, and any query error goes
  // to the completion.
  if (!newest.record) {
    post(completedNotification);
    return endRestore(false, newest.error, completion);
  }
  const QVariant created = newest.record->objectForKey(QStringLiteral("created"));
  // A record whose created field is not a date ends the decision silently.
  if (created.typeId() != QMetaType::QDateTime) return endRestore(false, std::nullopt, completion);
  // Only a snapshot created strictly after the last sync replaces the store; an equal date does
  // not.
  if (!(created.toDateTime() > lastSync)) return endRestore(false, std::nullopt, completion);

  post(prepareNotification);
  // startNotification is posted only when the store already holds articles.
  if (articles > 0) post(startNotification);
  // The query asked only for created, name and size; this second fetch of the same ID returns the
  // whole record, including the data asset.
  auto fetch = std::make_shared<CloudFetchRecordsOperation>(std::vector<CloudRecordID>{newest.record->recordID()});
  std::optional<CloudRecord> record;
  std::optional<Error> fetchError;
  fetch->perRecordCompletionBlock = [&](const std::optional<CloudRecord>& fetched, const CloudRecordID&,
                                        const std::optional<CloudError>& error) {
    record = fetched;
    if (error) fetchError = CloudSyncDevice::error(*error);
  };
  fetch->fetchRecordsCompletionBlock = [&](const auto&, const std::optional<CloudError>& error) {
    // A per-record error, when there was one, takes precedence over the operation-wide error.
    if (error && !fetchError) fetchError = CloudSyncDevice::error(*error);
  };
  device_.run(fetch);
  restoreSnapshot(record, fetchError, created.toDateTime(), std::move(completion));
}

void SnapshotManager::restoreSnapshot(const std::optional<CloudRecord>& record,
                                      const std::optional<Error>& fetchError, const QDateTime& created,
                                      RestoreCompletion completion) {
  // No record, a data field that is not an asset, or an asset file no longer on disk each end
  // here, before any sync flag is set, reporting only the fetch error.
  const QVariant data = record ? record->objectForKey(QStringLiteral("data")) : QVariant();
  const QString assetPath =
      data.typeId() == qMetaTypeId<CloudAsset>() ? data.value<CloudAsset>().filePath() : QString();
  if (assetPath.isEmpty() || !QFile::exists(assetPath)) {
    post(completedNotification);
    return endRestore(false, fetchError, completion);
  }
  post(progressNotification, QStringLiteral("Restoring snapshot…"));
  // Switching is cleared again by endRestore on every exit below.
  syncManager_.setRestoring(true);
  syncManager_.setSwitching(true);

  // fail captures completion by reference, so it is only used within this call and is never handed
  // to the timer.
  const auto fail = [&](const Error& error) {
    post(completedNotification);
    endRestore(false, error, completion);
  };
  WorkFolder work;
  QString errorText;
  const std::optional<QString> folder = StoreArchive::makeWorkFolder(&errorText);
  if (!folder) {
    // The downloaded asset is removed on this path as on the others, so an attempt leaves no asset
    // file behind.
    QFile::remove(assetPath);
    return fail(Error(QStringLiteral("SnapshotManager"), 1, errorText));
  }
  work.path = *folder;
  const StoreArchive::Unpacked unpacked = StoreArchive::unpack(assetPath, work.path);
  QFile::remove(assetPath);
  // A broken archive is logged, while a missing store ends quietly; neither adds an error of its
  // own, only the fetch error.
  if (!unpacked.failure.isEmpty() && !unpacked.storeMissing) {
    StorageCommon::log(QStringLiteral("Could not extract snapshot at ") + assetPath);
    StorageCommon::log(unpacked.failure);
    post(completedNotification);
    return endRestore(false, fetchError, completion);
  }
  if (unpacked.storeMissing) {
    post(completedNotification);
    return endRestore(false, fetchError, completion);
  }

  // The safety copy reads only the live store and the check only the unpacked
  // file, so the two run side by side; a refused snapshot takes the copy away again.
  QString safetyCopy;
  // safetyCopy is written only on this thread and read only after get(), which orders the two
  // accesses.
  auto safetyCopyWritten = std::async(std::launch::async, [this, now = device_.clock().now(), &safetyCopy] {
    return writeSafetyCopy(now, &safetyCopy);
  });
  const auto refused = stack_.persistentContainer()->verifyForeignStore(unpacked.storePath);
  // get() comes before the refused branch, so the copy thread has finished before its file is
  // removed or this frame's locals go away.
  const std::optional<Error> safetyCopyError = safetyCopyWritten.get();
  if (refused) {
    if (!safetyCopy.isEmpty()) QFile::remove(safetyCopy);
    post(progressNotification, QStringLiteral("Snapshot is incompatible"));
    StorageCommon::log(
        QStringLiteral("Object model of snapshot stored in the sync database is not compatible with object model of the app"));
    StorageCommon::log(refused->message);
    QFile::remove(unpacked.storePath);
    // The notice stays on the progress sheet for a moment before it closes.
    noticeTimer_->schedule(kIncompatibleNoticeMilliseconds, 0, [this, fetchError, completion] {
      post(completedNotification);
      endRestore(false, fetchError, completion);
    });
    return;
  }
  // A failed copy stops the restore before the switch, so the live store is replaced only after
  // its copy exists.
  if (safetyCopyError) return fail(*safetyCopyError);
  // A stack failure here becomes the completion's error through stackError.
  if (const auto failure =
          stack_.replacePersistentStore(unpacked.storePath, PersistentStoreCoordinator::SourceUse::MoveVerified))
    return fail(stackError(*failure));
  // The search index describes the replaced store; the next indexing run files the
  // restored articles.
  SearchIndexRemoval::installed().removeAll();
  // Only when no last-sync date is stored is one set, to one hour before the snapshot's created
  // time; an existing date is left alone.
  if (!Settings::shared().defaultLastSyncDate()) Settings::shared().setDefaultLastSyncDate(created.addSecs(-3600));
  post(completedNotification);
  endRestore(true, std::nullopt, completion);
}

// The store the snapshot replaces is kept in Documents, as a backup would be, so
// that a restore the user did not want can be undone by hand.
std::optional<Error> SnapshotManager::writeSafetyCopy(const QDateTime& when, QString* written) const {
  const QString documents = Paths::documents();
  QString errorText;
  // A Documents folder that can't be found or made gives error code 2, and no copy is attempted.
  if (!Paths::ensureFolder(documents, 0700, &errorText))
    return Error(QStringLiteral("SnapshotManager"), 2,
                 QStringLiteral("Could not find or create Documents directory"));
  // freePath adds _2, _3 and so on to the timestamp, so an earlier copy made in the same second is
  // not overwritten.
  const QString destination = StoreArchive::freePath(documents, StoreArchive::beforeRestorePattern, when);
  std::optional<Error> result;
  CoreDataStackManager::copyStoreBeforeRestore(
      stack_.persistentContainer().get(), destination,
      [&result](bool, const std::optional<StackError>& error) {
        if (error) result = stackError(*error);
      });
  // written gets the path only when no error came back, so the caller never removes a file this
  // call did not report.
  if (!result) *written = destination;
  return result;
}

void SnapshotManager::fetchSnapshots(ListCompletion completion) {
  requests_.addOperation(std::make_shared<BlockOperation>([this, completion] {
    std::optional<Error> accountError = device_.accountError();
    // An account problem is answered with a message and the account error, and no query is made.
    if (accountError) return completion(std::nullopt, QStringLiteral("Sync database not available"), accountError);
    const Newest newest = queryNewest({QStringLiteral("created"), QStringLiteral("size")});
    // A record goes out with any query error and no message; without a record the message explains
    // why, along with any query error.
    if (newest.record) return completion(newest.record, std::nullopt, newest.error);
    completion(std::nullopt, QStringLiteral("No snapshots available"), newest.error);
  }));
}

void SnapshotManager::deleteSnapshot(const CloudRecordID& recordID, DeleteCompletion completion) {
  requests_.addOperation(std::make_shared<BlockOperation>([this, recordID, completion] {
    if (std::optional<Error> error = device_.accountError())
      return completion(QStringLiteral("Sync database not available"), error);
    auto removal = std::make_shared<CloudModifyRecordsOperation>(std::vector<CloudRecord>{},
                                                                 std::vector<CloudRecordID>{recordID});
    std::optional<Error> result;
    removal->modifyRecordsCompletionBlock = [&result, recordID](const auto&, const auto&,
                                                               const std::optional<CloudError>& error) {
      // A snapshot another device deleted already is gone as asked.
      const std::optional<CloudError> own = error ? error->partialErrorForRecord(recordID) : std::nullopt;
      // Any error is reported except an UnknownItem partial error for this very record.
      if (error && !(own && own->code() == CloudError::UnknownItem)) result = CloudSyncDevice::error(*error);
    };
    device_.run(removal);
    // The next upload may come the same day.
    if (!result) Settings::shared().setSnapshotLastUpload(std::nullopt);
    // The message is always empty here; a failure arrives only as the error.
    completion(std::nullopt, result);
  }));
}

}  // namespace tidewell
