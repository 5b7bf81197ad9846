/*
 * Gives the sync steps blocking access to one cloud container: each database operation is queued
 * on the private database and waited for, so every step reads as straight-line code on its own
 * thread. Queries are followed page by page and deletions are judged record by record. Pushes
 * become downloads on the device's serial queue, delayed so that a burst makes one. A shared alive
 * flag, cleared first in the destructor, keeps a late push or timer from reaching a destroyed
 * device.
 */
#include "cloud/CloudSyncDevice.h"

#include "cloud/CloudDownloads.h"
#include "cloud/CloudNames.h"
#include "cloud/CloudStepOperation.h"
#include "platform/clouddb/CloudContainer.h"
#include "platform/clouddb/CloudDatabase.h"
#include "platform/clouddb/CloudDatabaseOperation.h"
#include "platform/clouddb/CloudModifyRecordsOperation.h"
#include "platform/clouddb/CloudQueryNotification.h"
#include "platform/clouddb/CloudQueryOperation.h"
#include "platform/runtime/OneShotTimer.h"
#include "store/LogWriter.h"

#include <algorithm>
#include <future>

namespace tidewell {

CloudSyncDevice::CloudSyncDevice(CloudContainer& container, std::shared_ptr<ManagedObjectContext> context,
                                 Clock& clock)
    : container_(container),
      context_(std::move(context)),
      clock_(clock),
      pushTimer_(std::make_unique<OneShotTimer>(clock)) {
  // One operation at a time, so push-started downloads and record reads never overlap each other.
  queue_.setMaxConcurrentOperationCount(1);
}

CloudSyncDevice::~CloudSyncDevice() {
  // Cleared before anything is torn down, so a push or timer callback that still arrives returns
  // without touching this object. The queue is emptied last and waited for, so no step still uses
  // the device when its members go.
  alive_->store(false);
  stopListening();
  pushTimer_->cancel();
  queue_.cancelAllOperations();
  queue_.waitUntilAllOperationsAreFinished();
}

CloudDatabase& CloudSyncDevice::database() const {
  return *container_.privateCloudDatabase();
}

void CloudSyncDevice::run(const std::shared_ptr<CloudDatabaseOperation>& operation) const {
  database().addOperation(operation);
  // Blocks the calling thread; callers read what the operation's blocks stored as soon as this
  // returns.
  operation->waitUntilFinished();
}

Error CloudSyncDevice::noAccountError() {
  return Error(QStringLiteral("SyncManager"), 1, QStringLiteral("No usable sync database available"));
}

std::optional<Error> CloudSyncDevice::accountError() const {
  // The container answers through a callback, and the promise turns that into a blocking call that
  // waits until the callback has set its one value.
  std::promise<std::optional<Error>> answer;
  container_.accountStatus([&answer](CloudAccountStatus status, const std::optional<CloudError>& error) {
    if (error)
      answer.set_value(CloudSyncDevice::error(*error));
    else if (status != CloudAccountStatus::Available)
      answer.set_value(noAccountError());
    else
      answer.set_value(std::nullopt);
  });
  return answer.get_future().get();
}

std::optional<CloudError> CloudSyncDevice::runQuery(
    const CloudQuery& query, const CloudRecordZoneID& zone, const std::optional<QStringList>& desiredKeys,
    const std::function<bool(std::vector<CloudRecord>& records)>& page) const {
  std::optional<CloudQueryCursor> cursor;
  // The first request is the query itself, and each later one continues from the cursor the
  // previous page returned. Example: a query of three pages makes three requests, the third
  // answering no cursor.
  do {
    auto operation = cursor ? std::make_shared<CloudQueryOperation>(*cursor)
                            : std::make_shared<CloudQueryOperation>(query);
    operation->zoneID = zone;
    operation->desiredKeys = desiredKeys;
    std::vector<CloudRecord> records;
    std::optional<CloudError> queryError;
    operation->recordFetchedBlock = [&records](const CloudRecord& record) { records.push_back(record); };
    operation->queryCompletionBlock = [&](const std::optional<CloudQueryCursor>& next,
                                          const std::optional<CloudError>& error) {
      cursor = next;
      queryError = error;
    };
    run(operation);
    if (queryError) return queryError;
    if (!page(records)) return std::nullopt;
  } while (cursor);
  return std::nullopt;
}

std::optional<CloudError> CloudSyncDevice::deleteRecords(std::vector<CloudRecordID> recordIDs) const {
  if (recordIDs.empty()) return std::nullopt;
  auto remove = std::make_shared<CloudModifyRecordsOperation>(std::vector<CloudRecord>{}, recordIDs);
  // Not atomic, so the server can delete some records and refuse others; that is why a partial
  // failure is read record by record below.
  remove->atomic = false;
  std::optional<CloudError> result;
  remove->modifyRecordsCompletionBlock = [&](const auto&, const std::vector<CloudRecordID>& deleted,
                                             const std::optional<CloudError>& error) {
    if (!error) return;
    if (error->code() != CloudError::PartialFailure) {
      result = error;
      return;
    }
    // Only a record the server deleted, or did not hold, is gone: one that a partial
    // failure names no error for is not, and its deletion must be sent again.
    for (const CloudRecordID& id : recordIDs) {
      if (std::find(deleted.cbegin(), deleted.cend(), id) != deleted.cend()) continue;
      const std::optional<CloudError> itemError = error->partialErrorForRecord(id);
      if (itemError && itemError->code() == CloudError::UnknownItem) continue;
      // Example: of A, B and C, with A deleted, B unknown and C without an error of its own, the
      // answer is the whole partial failure.
      result = itemError.value_or(*error);
      return;
    }
  };
  run(remove);
  return result;
}

void CloudSyncDevice::startListening() {
  // The callback holds a weak pointer to the flag rather than to the device, so after the
  // destructor it finds the flag false or gone and does nothing.
  std::weak_ptr<std::atomic<bool>> alive = alive_;
  container_.registerForRemoteNotifications(TargetQueue(), [this, alive](const QVariantMap& userInfo) {
    if (const auto flag = alive.lock(); flag && flag->load()) handlePush(userInfo);
  });
}

void CloudSyncDevice::stopListening() {
  container_.unregisterForRemoteNotifications();
}

void CloudSyncDevice::handlePush(const QVariantMap& userInfo) {
  const std::optional<CloudQueryNotification> push = CloudQueryNotification::fromRemoteNotification(userInfo);
  if (!push) {
    StorageCommon::log(QStringLiteral("Ignored a push that is no cloud notification"));
    return;
  }
  const QString& subscription = push->subscriptionID;
  // An article push reads only the named record, at once and not standalone; zone pushes go
  // through the delay below, and any other subscription is dropped without a log.
  if (subscription == QLatin1String("itemSubscription")) {
    // A hint only: the record is read from the cloud before anything is applied.
    const CloudRecordID recordID = push->recordID;
    queue_.addOperation(std::make_shared<CloudStepOperation>(
        QStringLiteral("article record"), *this,
        [recordID](CloudSyncDevice& device) { return CloudDownloads(device).readItemRecord(recordID); }));
  } else if (subscription == QLatin1String("channelSubscription") ||
             subscription == QLatin1String("channelUpdateSubscription") ||
             subscription == QLatin1String("categorySubscription") ||
             subscription == QLatin1String("systemSubscription")) {
    scheduleZonesDownload(subscription.startsWith(QLatin1String("channel")));
  }
}

void CloudSyncDevice::scheduleZonesDownload(bool channelZoneOnly) {
  // While a download is scheduled, further pushes add nothing, so the first push of a burst
  // decides whether only the feed zone or all zones are read.
  if (pushTimer_->isScheduled()) return;
  std::weak_ptr<std::atomic<bool>> alive = alive_;
  pushTimer_->schedule(kPushDelayMilliseconds, 0, [this, alive, channelZoneOnly] {
    const auto flag = alive.lock();
    if (!flag || !flag->load()) return;
    auto operation = std::make_shared<CloudStepOperation>(
        channelZoneOnly ? QStringLiteral("feed zone") : QStringLiteral("zones"), *this,
        [channelZoneOnly](CloudSyncDevice& device) {
          CloudDownloads downloads(device);
          return channelZoneOnly ? downloads.downloadChannelZone() : downloads.downloadZones();
        });
    operation->setStandalone(true);
    queue_.addOperation(operation);
  });
}

}  // namespace tidewell
