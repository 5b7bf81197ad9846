/*
 * Deletes article records in the cloud item zone whose channelUrl names no channel record in the
 * cloud channel zone. start() first collects the channel record names. On the context it checks
 * that the local non-system channels carry exactly those guids. It then queries the item zone for
 * records outside that set and lets consider() choose up to kMaximumOrphans of them. These are
 * deleted in one request. An empty channel list, a disagreement, an error or a cancel before that
 * request ends the run with nothing deleted.
 */
#include "cloud/SyncCleanOrphansOperation.h"

#include "cloud/CloudNames.h"
#include "cloud/CloudSyncDevice.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "store/Channel.h"
#include "store/CheckedFetch.h"
#include "store/LogWriter.h"
#include "store/Settings.h"

#include <QSet>

namespace tidewell {

SyncCleanOrphansOperation::SyncCleanOrphansOperation(CloudSyncDevice& device) : device_(device) {
  setManagedObjectContext(device.contextReference());
}

void SyncCleanOrphansOperation::log(const QString& line) const {
  if (logging_) StorageCommon::log(line);
}

// Every stage first asks whether the operation was cancelled: a cancelled clean-up
// (the program quitting, a restore replacing the store) deletes nothing more.
void SyncCleanOrphansOperation::start() {
  logging_ = Settings::shared().defaultEnableLogging();
  if (!beginExecution()) {
    log(QStringLiteral("SyncCleanOrphansOperation cancelled"));
    return;
  }
  log(QStringLiteral("SyncCleanOrphansOperation started"));
  // An account problem ends the run with its error before any query.
  if (std::optional<Error> error = device_.accountError()) return finish(error);
  if (std::optional<Error> error = fetchChannelUrls()) {
    log(QStringLiteral("Error in SyncCleanOrphansOperation: ") + error->localizedDescription);
    return finish(error);
  }
  if (isCancelled()) return;
  log(QString::number(channelUrls_.size()) +
      QStringLiteral(" channels detected in SyncCleanOrphansOperation"));
  // Without feeds in iCloud every article would count as an orphan.
  if (channelUrls_.isEmpty()) return finish();
  bool agree = false;
  // feedsAgree fetches managed objects, so it runs on the context's queue and start() waits for
  // its answer.
  device_.context().performAndWait([&] { agree = feedsAgree(); });
  // A disagreement is no error: the run finishes quietly and deletes nothing.
  if (!agree || isCancelled()) return finish();

  if (std::optional<Error> error = fetchOrphanItems()) return finish(error);
  if (isCancelled()) return;
  log(QString::number(recordIDs_.size()) + QStringLiteral(" orphans items detected"));
  if (recordIDs_.empty()) return finish();
  log(QString::number(recordIDs_.size()) +
      QStringLiteral(" orphan items nominated to be deleted from the sync database"));
  // All chosen records, at most kMaximumOrphans, go in a single delete request.
  const std::optional<CloudError> error = device_.deleteRecords(recordIDs_);
  // A failed request is logged as zero deletions, and its error ends the operation.
  log(QString::number(error ? 0 : recordIDs_.size()) +
      QStringLiteral(" orphan items has been deleted from the sync database"));
  finish(error ? std::optional<Error>(CloudSyncDevice::error(*error)) : std::nullopt);
}

std::optional<Error> SyncCleanOrphansOperation::fetchChannelUrls() {
  // Only the title key is asked for. The record name itself serves as the channel's guid and URL
  // in the later checks and query.
  const std::optional<CloudError> error =
      device_.runQuery(CloudQuery(CloudNames::channelType, Predicate::truePredicate()),
                       CloudNames::zone(CloudNames::channelZone), QStringList{QStringLiteral("title")},
                       [this](std::vector<CloudRecord>& records) {
                         for (const CloudRecord& record : records)
                           channelUrls_ << record.recordID().recordName();
                         // Returning false stops paging at a cancel. start() checks isCancelled
                         // right after.
                         return !isCancelled();
                       });
  return error ? std::optional<Error>(CloudSyncDevice::error(*error)) : std::nullopt;
}

bool SyncCleanOrphansOperation::feedsAgree() {
  ManagedObjectContext& context = device_.context();
  StoreError fetchError;
  // Every non-system channel counts here, whatever its sync value.
  const std::optional<std::vector<ManagedObject*>> fetched = checkedFetch(
      context, FetchRequest(Channel::entity(), Predicate::fromFormat(QStringLiteral("system == 0"))),
      fetchError);
  // A failed fetch counts as disagreement, so nothing is deleted.
  if (!fetched) return false;
  const std::vector<ManagedObject*>& feeds = *fetched;
  // Equal counts alone do not prove equal sets, so both loops below still run.
  if (qsizetype(feeds.size()) != channelUrls_.size()) {
    log(QStringLiteral(
            "Error in SyncCleanOrphansOperation: detected %1 channels in the sync database, but local database "
            "contains %2 channels")
            .arg(channelUrls_.size())
            .arg(feeds.size()));
    return false;
  }
  const QSet<QString> inCloud(channelUrls_.begin(), channelUrls_.end());
  QSet<QString> local;
  for (const ManagedObject* object : feeds) {
    const std::optional<QString> guid = static_cast<const Channel*>(object)->guid();
    if (!guid) continue;
    local.insert(*guid);
    // Local channels without a guid are skipped, so they can pass this loop.
    if (!inCloud.contains(*guid)) {
      log(QStringLiteral("Error in SyncCleanOrphansOperation: local database contains a channel with guid ") +
          *guid + QStringLiteral(" that does not exist in the sync database"));
      return false;
    }
  }
  // The reverse check catches cloud names with no local channel. Example: cloud {a, b} against a
  // local a plus a channel without guid has equal counts and passes the first loop, but fails here
  // on b.
  for (const QString& guid : channelUrls_)
    if (!local.contains(guid)) {
      log(QStringLiteral("Error in SyncCleanOrphansOperation: the sync database contains a channel with guid ") + guid +
          QStringLiteral(" that does not exist locally"));
      return false;
    }
  return true;
}

std::optional<Error> SyncCleanOrphansOperation::fetchOrphanItems() {
  // Records modified after this point, within the last kRecentSeconds, are passed over by
  // consider().
  const QDateTime recentLimit = device_.clock().now().addSecs(-kRecentSeconds);
  const bool describe = Settings::shared().defaultEnableLogging();
  // The cloud channel names go in as one list value for the IN test.
  const CloudQuery query(CloudNames::itemType, Predicate::fromFormat(QStringLiteral("NOT (channelUrl IN %@)"),
                                                                     {QVariant(channelUrls_)}));
  // Title and channelUrl are fetched only to write the log lines. Starred is always needed by
  // consider().
  const QStringList keys =
      describe ? QStringList{QStringLiteral("title"), QStringLiteral("channelUrl"), QStringLiteral("starred")}
               : QStringList{QStringLiteral("starred")};
  const std::optional<CloudError> error = device_.runQuery(
      query, CloudNames::zone(CloudNames::itemZone), keys, [&](std::vector<CloudRecord>& records) {
        for (const CloudRecord& record : records) consider(record, recentLimit, describe);
        // Paging stops once the cap is reached. A page already fetched is still walked in full.
        return !isCancelled() && qsizetype(recordIDs_.size()) < kMaximumOrphans;
      });
  // Nothing is deleted after a failed query.
  return error ? std::optional<Error>(CloudSyncDevice::error(*error)) : std::nullopt;
}

void SyncCleanOrphansOperation::consider(const CloudRecord& record, const QDateTime& recentLimit,
                                         bool describe) {
  const QString name = record.recordID().recordName();
  // A starred field holding any value keeps the record.
  if (record.objectForKey(QStringLiteral("starred")).isValid()) {
    if (describe) StorageCommon::log(name + QStringLiteral(" is starred and will be skipped"));
    return;
  }
  // This uses the server's modification date of the record, not a field of it.
  if (record.modificationDate() > recentLimit) {
    if (describe)
      StorageCommon::log(name + QStringLiteral(" has been recently modified and will be skipped"));
    return;
  }
  // The cap is checked per record because a page may hold more than the remaining room. Records
  // left out wait for a later run.
  if (qsizetype(recordIDs_.size()) < kMaximumOrphans) recordIDs_.push_back(record.recordID());
  if (!describe) return;
  const QVariant channelUrl = record.objectForKey(QStringLiteral("channelUrl"));
  const QVariant title = record.objectForKey(QStringLiteral("title"));
  // Both fields must be strings to be quoted, and the title is cut to 200 characters.
  StorageCommon::log(channelUrl.typeId() == QMetaType::QString && title.typeId() == QMetaType::QString
                         ? QStringLiteral("Added ") + name + QStringLiteral(" | ") + channelUrl.toString() +
                               QStringLiteral(" | ") + title.toString().left(200)
                         : QStringLiteral("Added ") + name + QStringLiteral(" without title"));
}

}  // namespace tidewell
