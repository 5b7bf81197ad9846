/*
 * Builds the cloud operations and one-off record calls that the mutation layer asks for. The make*
 * methods wrap a CloudUploads call or a resync operation into a SyncOperation for a queue to run
 * later. The record calls (folder and feed saves, lookups, deletes) hand their work to the Qt
 * global thread pool and report through the completion on a pool thread. They run their cloud
 * operations through the device with locals captured by reference, then read those locals once the
 * run returns. Cloud errors become Error values through CloudSyncDevice::error.
 */
#include "cloud/CloudMutationServices.h"

#include "cloud/CloudNames.h"
#include "cloud/CloudRecordCoding.h"
#include "cloud/CloudStepOperation.h"
#include "cloud/CloudSyncDevice.h"
#include "cloud/CloudUploads.h"
#include "cloud/MutationResyncAllOperation.h"
#include "cloud/MutationResyncOperation.h"
#include "platform/clouddb/CloudContainer.h"
#include "platform/clouddb/CloudFetchRecordsOperation.h"
#include "platform/clouddb/CloudModifyRecordZonesOperation.h"
#include "platform/clouddb/CloudModifyRecordsOperation.h"
#include "platform/clouddb/CloudQueryOperation.h"
#include "store/AddressFunctions.h"

#include <QThreadPool>

#include <mutex>

namespace tidewell {
namespace {

// Wraps a one-argument work function into a named step operation bound to the device;
// makeItemsUpload builds its step directly because its work also takes the standalone flag.
std::shared_ptr<SyncOperation> step(const QString& name, CloudSyncDevice& device,
                                    CloudStepOperation::Step work) {
  return std::make_shared<CloudStepOperation>(name, device, std::move(work));
}

// An empty CloudError gives an empty result, so a success passes through as std::nullopt.
std::optional<Error> asError(const std::optional<CloudError>& error) {
  return error ? std::optional<Error>(CloudSyncDevice::error(*error)) : std::nullopt;
}

// Saves records as new ones: an existing record answers ServerRecordChanged.
std::optional<CloudError> createRecords(CloudSyncDevice& device, std::vector<CloudRecord> records) {
  // Non-atomic, so each record succeeds or fails alone; no IDs are deleted.
  auto save = std::make_shared<CloudModifyRecordsOperation>(std::move(records), std::vector<CloudRecordID>{});
  save->atomic = false;
  std::optional<CloudError> result;
  // Both blocks write `result` and may be called from other threads, so one mutex guards it. Only
  // the first error is kept.
  std::mutex mutex;
  save->perRecordCompletionBlock = [&](const CloudRecord&, const std::optional<CloudError>& error) {
    std::lock_guard lock(mutex);
    if (error && !result) result = error;
  };
  save->modifyRecordsCompletionBlock = [&](const auto&, const auto&, const std::optional<CloudError>& error) {
    std::lock_guard lock(mutex);
    // A PartialFailure here only sums up per-record errors already taken above, so it is skipped.
    // Any other operation error is kept if no record error came first.
    if (error && error->code() != CloudError::PartialFailure && !result) result = error;
  };
  // The blocks write to `mutex` and `result` in this frame, and `result` is returned once run
  // comes back.
  device.run(save);
  return result;
}

CloudRecord folderRecord(const MutationCloudServices::FolderRecord& folder) {
  CloudRecord record(CloudNames::categoryType, CloudNames::folderRecordID(folder.guid));
  // A missing title is stored as a null QVariant rather than left unset.
  record.setObject(folder.title ? QVariant(*folder.title) : QVariant(), QStringLiteral("title"));
  record.setObject(folder.position, QStringLiteral("position"));
  return record;
}

}  // namespace

// Every record call below goes through here, so it returns at once and its completion runs on a
// pool thread.
void CloudMutationServices::later(std::function<void()> work) {
  QThreadPool::globalInstance()->start(std::move(work));
}

std::shared_ptr<SyncOperation> CloudMutationServices::makeCategoryUpload() {
  return step(QStringLiteral("folder upload"), device_,
              [](CloudSyncDevice& d) { return CloudUploads(d).uploadFolders(); });
}

std::shared_ptr<SyncOperation> CloudMutationServices::makeChannelUpload() {
  return step(QStringLiteral("feed upload"), device_,
              [](CloudSyncDevice& d) { return CloudUploads(d).uploadFeeds(); });
}

std::shared_ptr<SyncOperation> CloudMutationServices::makeItemsUpload() {
  return std::make_shared<CloudStepOperation>(
      QStringLiteral("article state upload"), device_,
      [](CloudSyncDevice& d, bool standalone) { return CloudUploads(d).uploadItemStates(standalone); });
}

// The arguments are not used: the change waits in the store with `sync` 0, and the general state
// upload sends every such change.
std::shared_ptr<SyncOperation> CloudMutationServices::makeItemStatusUpload(const QString&, const QString&,
                                                                           const QString&,
                                                                           MutationManagerOperationType) {
  // The article's change is in the store with `sync` 0; the state upload sends it.
  return makeItemsUpload();
}

std::shared_ptr<SyncOperation> CloudMutationServices::makeFeedsStatusUpload(const QStringList& channelGuids) {
  return step(QStringLiteral("read mark upload"), device_,
              [channelGuids](CloudSyncDevice& d) { return CloudUploads(d).uploadFeedStatus(channelGuids); });
}

std::shared_ptr<SyncOperation> CloudMutationServices::makeArchiveUpload() {
  return step(QStringLiteral("article upload"), device_,
              [](CloudSyncDevice& d) { return CloudUploads(d).uploadArchive(); });
}

std::shared_ptr<SyncOperation> CloudMutationServices::makeFeedResync(const QString& channelGuid) {
  return std::make_shared<MutationResyncOperation>(device_, channelGuid);
}

std::shared_ptr<SyncOperation> CloudMutationServices::makeResyncAll(bool performSync,
                                                                    bool initiatedByPurging) {
  // Without both the sync object and its manager no operation is made, and callers get nullptr.
  if (!sync_ || !syncManager_) return nullptr;
  // The connectivity check captures `this`, so this object must outlive the resync operation.
  auto resync = std::make_shared<MutationResyncAllOperation>(device_, *sync_, *syncManager_,
                                                             [this] { return isConnected(); });
  resync->setPerformSync(performSync);
  resync->setInitiatedByPurging(initiatedByPurging);
  return resync;
}

void CloudMutationServices::accountStatus(AccountCompletion completion) {
  device_.container().accountStatus([completion = std::move(completion)](
                                        CloudAccountStatus status, const std::optional<CloudError>& error) {
    // The account counts as available only when there is no error and the status is Available; on
    // error the flag is false.
    completion(asError(error), !error && status == CloudAccountStatus::Available);
  });
}

void CloudMutationServices::saveFolderRecord(const FolderRecord& folder, Completion completion) {
  later([this, folder, completion = std::move(completion)] {
    completion(asError(createRecords(device_, {folderRecord(folder)})));
  });
}

void CloudMutationServices::saveNewFeedRecord(const FeedRecord& feed, const FolderRecord& folder,
                                              Completion completion) {
  later([this, feed, folder, completion = std::move(completion)] {
    // The folder goes first. ServerRecordChanged means it already exists in the cloud, so the feed
    // is still saved; any other folder error ends the call before the feed is sent.
    std::optional<CloudError> folderError = createRecords(device_, {folderRecord(folder)});
    if (folderError && folderError->code() != CloudError::ServerRecordChanged)
      return completion(asError(folderError));
    CloudRecord record(CloudNames::channelType, CloudNames::feedRecordID(feed.guid));
    auto set = [&record](const QString& key, const QVariant& value) { record.setObject(value, key); };
    // Empty optionals become null QVariants, so those keys are written as empty values.
    auto optional = [](const auto& value) { return value ? QVariant::fromValue(*value) : QVariant(); };
    set(QStringLiteral("title"), optional(feed.title));
    // Always the Base64 form: the record is named by a digest, never by an address.
    set(QStringLiteral("url"), QString::fromLatin1(feed.url.toUtf8().toBase64()));
    set(QStringLiteral("website"), optional(feed.website));
    set(QStringLiteral("icon"), optional(feed.icon));
    set(QStringLiteral("position"), optional(feed.position));
    set(QStringLiteral("modified"), optional(feed.modified));
    set(QStringLiteral("summary"), optional(feed.summary));
    set(QStringLiteral("authentication"), optional(feed.authentication));
    set(QStringLiteral("categoryGuid"), feed.categoryGuid);
    set(QStringLiteral("type"), optional(feed.type));
    // An empty config is not set, so the record has no config key at all, unlike the null values
    // above.
    if (!feed.config.isEmpty()) set(QStringLiteral("config"), feed.config);
    // Also a create: if a record with this feed's ID already exists, the completion gets the
    // ServerRecordChanged error.
    completion(asError(createRecords(device_, {record})));
  });
}

void CloudMutationServices::findFeedsInFolder(const QString& categoryGuid, FolderFeedsCompletion completion) {
  later([this, categoryGuid, completion = std::move(completion)] {
    auto query = std::make_shared<CloudQueryOperation>(
        CloudQuery(CloudNames::channelType,
                   Predicate::fromFormat(QStringLiteral("categoryGuid == %@"), {categoryGuid})));
    query->zoneID = CloudNames::zone(CloudNames::channelZone);
    // One match answers the question, so the query asks for a single record.
    query->resultsLimit = 1;
    std::atomic<bool> found{false};
    std::optional<CloudError> queryError;
    // The result is only whether a record arrived: {categoryGuid} with any feed in the feed zone
    // gives true.
    query->recordFetchedBlock = [&found](const CloudRecord&) { found = true; };
    query->queryCompletionBlock = [&queryError](const auto&, const std::optional<CloudError>& error) {
      queryError = error;
    };
    device_.run(query);
    // Both values are passed, so a query error can come with found false or true.
    completion(asError(queryError), found.load());
  });
}

void CloudMutationServices::fetchFolderRecord(const QString& categoryGuid,
                                              FolderRecordCompletion completion) {
  later([this, categoryGuid, completion = std::move(completion)] {
    const CloudRecordID id = CloudNames::folderRecordID(categoryGuid);
    auto fetch = std::make_shared<CloudFetchRecordsOperation>(std::vector<CloudRecordID>{id});
    std::optional<CloudRecord> fetched;
    std::optional<CloudError> fetchError;
    fetch->fetchRecordsCompletionBlock = [&](const QHash<CloudRecordID, CloudRecord>& records,
                                             const std::optional<CloudError>& error) {
      // Only the requested ID is looked at; other records in the answer are ignored.
      if (records.contains(id)) fetched = records.value(id);
      // A per-record error for this ID wins over the whole-operation error. With no error,
      // fetchError stays empty.
      fetchError =
          error ? (error->partialErrorForRecord(id) ? error->partialErrorForRecord(id) : error) : error;
    };
    device_.run(fetch);
    // A missing record with no error calls the completion with two empty values.
    if (!fetched) return completion(asError(fetchError), std::nullopt);
    FolderRecord record;
    record.guid = categoryGuid;
    const QVariant title = fetched->objectForKey(QStringLiteral("title"));
    // Fields of an unexpected type are left unset rather than converted, so a position stored as a
    // string gives no position.
    if (title.typeId() == QMetaType::QString) record.title = title.toString();
    const QVariant position = fetched->objectForKey(QStringLiteral("position"));
    if (position.typeId() == QMetaType::LongLong) record.position = position.toLongLong();
    record.created = fetched->creationDate();
    record.modified = fetched->modificationDate();
    completion(std::nullopt, record);
  });
}

void CloudMutationServices::deleteFolderRecord(const QString& categoryGuid, Completion completion) {
  later([this, categoryGuid, completion = std::move(completion)] {
    completion(asError(device_.deleteRecords({CloudNames::folderRecordID(categoryGuid)})));
  });
}

void CloudMutationServices::deleteFeedRecords(const QString& channelGuid, Completion completion) {
  later([this, channelGuid, completion = std::move(completion)] {
    // The feed record is deleted first; if that fails, none of its articles are touched.
    if (std::optional<CloudError> error = device_.deleteRecords({CloudNames::feedRecordID(channelGuid)}))
      return completion(asError(error));
    // An address-like GUID names a zone of its own holding the feed's articles. Any other GUID
    // means its articles live in the shared article zone.
    if (StorageCommon::isAddressLike(channelGuid)) {
      // The feed's articles have a zone of their own: it goes as a whole.
      auto remove = std::make_shared<CloudModifyRecordZonesOperation>(
          std::vector<CloudRecordZone>{}, std::vector<CloudRecordZoneID>{CloudRecordZoneID(channelGuid)});
      std::optional<CloudError> zoneError;
      remove->modifyRecordZonesCompletionBlock = [&](const auto&, const auto&,
                                                     const std::optional<CloudError>& error) {
        // A PartialFailure is narrowed to this zone's own error, which may be empty. Other errors
        // are reported as they are.
        zoneError = error && error->code() == CloudError::PartialFailure
                        ? error->partialErrorForZone(CloudRecordZoneID(channelGuid))
                        : error;
      };
      device_.run(remove);
      return completion(asError(zoneError));
    }
    // Articles in the shared zone are found by their feed, one page at a time.
    std::optional<CloudError> failure;
    // Each page of matching articles is deleted before the next page is fetched.
    const std::optional<CloudError> queryError = device_.runQuery(
        CloudQuery(CloudNames::itemType,
                   Predicate::fromFormat(QStringLiteral("channelUrl == %@"), {channelGuid})),
        CloudNames::zone(CloudNames::itemZone), QStringList{}, [&](std::vector<CloudRecord>& records) {
          std::vector<CloudRecordID> ids;
          for (const CloudRecord& record : records) ids.push_back(record.recordID());
          failure = device_.deleteRecords(std::move(ids));
          // Returning false after a failed delete stops the paging, and `failure` keeps that
          // error.
          return !failure;
        });
    // A query error is reported ahead of a delete failure, and the two are never combined.
    if (queryError) return completion(asError(queryError));
    if (failure) return completion(asError(failure));
    completion(std::nullopt);
  });
}

}  // namespace tidewell
