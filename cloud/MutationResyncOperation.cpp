/*
 * Rebuilds one feed from iCloud in stages. start checks that the feed is stored locally and the
 * account is usable, fetches the feed's Channel record and checks its url and folder, then fetches
 * the feed's articles from its own zone or the shared item zone. Only then does a private-queue
 * scratch context delete the old feed, apply the records, set read states from the feed's read
 * mark and the counters, and save once. The captured save notification is merged into the shared
 * context. Every return before the save leaves the stored feed as it was, and a cancel returns
 * without calling finish.
 */
#include "cloud/MutationResyncOperation.h"

#include "cloud/CloudNames.h"
#include "cloud/CloudRecordApplication.h"
#include "cloud/CloudRecordCoding.h"
#include "cloud/CloudSyncDevice.h"
#include "mutations/MutationManager.h"
#include "mutations/MutationSteps.h"
#include "platform/clouddb/CloudFetchRecordZoneChangesOperation.h"
#include "platform/clouddb/CloudFetchRecordsOperation.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/objectstore/PersistentStoreCoordinator.h"
#include "refresh/SaveError.h"
#include "refresh/SearchIndexRemoval.h"
#include "store/AddressFunctions.h"
#include "store/AddressRedaction.h"
#include "store/Channel.h"
#include "store/Item.h"
#include "store/LogWriter.h"
#include "store/NotificationNames.h"
#include "store/Settings.h"
#include "store/StoragePredicates.h"

#include <mutex>

namespace tidewell {
namespace {

// A missing field and a field holding a non-string value both give nothing.
std::optional<QString> textField(const CloudRecord& record, const QString& key) {
  const QVariant value = record.objectForKey(key);
  if (value.typeId() != QMetaType::QString) return std::nullopt;
  return value.toString();
}

// The record as the log shows it: its name and the names and values of its fields.
QString describe(const CloudRecord& record) {
  // The record type is cut to 40 characters and each value to 200, and the record name and values
  // pass through address redaction.
  QStringList lines{
      QStringLiteral("<CKRecord recordType=%1 recordName=%2>")
          .arg(record.recordType().left(40), redactingAddresses(record.recordID().recordName()))};
  for (const QString& key : record.allKeys())
    lines << QStringLiteral("  %1 = %2")
                 .arg(key, redactingAddresses(record.objectForKey(key).toString().left(200)));
  return lines.join(QLatin1Char('\n'));
}

}  // namespace

Error MutationResyncOperation::invalidChannelError() {
  return Error(QStringLiteral("Tidewell"), 999, QStringLiteral("Invalid channel"));
}

// The auto-delete setting is read once here, so a change during the run does not apply to it.
MutationResyncOperation::MutationResyncOperation(CloudSyncDevice& device, QString channelGuid)
    : device_(device),
      channelGuid_(std::move(channelGuid)),
      autoDeleteNotifications_(Settings::shared().defaultAutoDeleteNotifications()) {
  setManagedObjectContext(device.contextReference());
}

void MutationResyncOperation::start() {
  // If execution cannot begin, the operation returns without calling finish.
  if (!beginExecution()) return;
  StorageCommon::log(QStringLiteral("MutationResyncOperation started for ") +
                     redactingAddresses(channelGuid_));
  bool stored = false;
  // The feed must exist in the shared context; otherwise the operation ends without an error.
  device_.context().performAndWait(
      [&] { stored = MutationManager::fetchChannel(channelGuid_, &device_.context()); });
  if (!stored) return finish();

  // The account, the feed record and its checks, and then the articles are settled in that order,
  // and the first error ends the operation before anything is changed.
  if (std::optional<Error> error = device_.accountError()) return finish(error);
  CloudRecord feedRecord;
  if (std::optional<Error> error = fetchFeedRecord(feedRecord)) return finish(error);
  if (std::optional<Error> error = checkFeedRecord(feedRecord)) return finish(error);
  Articles articles;
  if (std::optional<Error> error = fetchArticles(articles)) return finish(error);
  // A cancel after the downloads returns without finish and without touching the store.
  if (isCancelled()) return;

  ManagedObjectContext& shared = device_.context();
  // The scratch context shares the shared context's coordinator, so its single save lands in the
  // same store.
  ManagedObjectContext scratch(ManagedObjectContext::ConcurrencyType::PrivateQueue, shared.coordinator(),
                               QStringLiteral("resync"));
  // With this policy the scratch context's in-memory values win over conflicting stored ones when
  // it saves.
  scratch.setMergePolicy(ManagedObjectContext::MergePolicy::PropertyObjectTrump);
  std::optional<SaveNotification> saved;
  // The didSave notification is kept so the shared context can merge it after the scratch work.
  QObject::connect(&scratch, &ManagedObjectContext::didSave,
                   [&saved](const SaveNotification& notification) { saved = notification; });
  bool rebuilt = false;
  std::optional<StoreError> saveError;
  scratch.performAndWait([&] {
    rebuilt = rebuild(scratch, feedRecord, articles);
    if (rebuilt && !isCancelled()) saveError = scratch.save();
    // A failed save or a cancel rolls the scratch context back, discarding both the deletion and
    // the rebuilt rows.
    if (saveError || isCancelled()) scratch.rollback();
  });
  if (isCancelled()) return;
  // The namespace qualifier is needed because the local saveError hides the function.
  if (saveError) return finish(tidewell::saveError(*saveError));
  // The feed went away meanwhile: nothing to rebuild.
  if (!rebuilt) return finish();

  // The shared context lets go of the old feed's rows.
  if (saved) shared.performAndWait([&] { shared.mergeChangesFromContextDidSave(*saved); });
  // The feed's entries are removed from the search index under its guid.
  SearchIndexRemoval::installed().removeDomain(channelGuid_);
  MutationSteps::postOnMainQueue(NotificationName::feedsUpdated);
  MutationSteps::postOnMainQueue(NotificationName::itemsUpdated);
  finish();
}

std::optional<Error> MutationResyncOperation::fetchFeedRecord(CloudRecord& record) {
  const CloudRecordID id = CloudNames::feedRecordID(channelGuid_);
  auto fetch = std::make_shared<CloudFetchRecordsOperation>(std::vector<CloudRecordID>{id});
  std::optional<CloudError> fetchError;
  fetch->fetchRecordsCompletionBlock = [&](const QHash<CloudRecordID, CloudRecord>& records,
                                           const std::optional<CloudError>& error) {
    if (records.contains(id)) record = records.value(id);
    // A partial error for this record is preferred over the operation's overall error.
    fetchError = error && error->partialErrorForRecord(id) ? error->partialErrorForRecord(id) : error;
  };
  device_.run(fetch);
  // With no record and no error reported, UnknownItem is returned.
  if (record.isNull())
    return CloudSyncDevice::error(fetchError.value_or(CloudError(CloudError::UnknownItem)));
  return std::nullopt;
}

std::optional<Error> MutationResyncOperation::checkFeedRecord(const CloudRecord& record) {
  const std::optional<QString> urlField = textField(record, QStringLiteral("url"));
  const std::optional<QString> url =
      urlField ? CloudRecordCoding::decodeFeedUrl(channelGuid_, *urlField) : std::optional<QString>();
  // Both the raw url field and the url it decodes to must be source addresses; a failure in any of
  // the four checks rejects the record.
  if (!urlField || !StorageCommon::isSourceAddress(*urlField) || !url ||
      !StorageCommon::isSourceAddress(*url)) {
    // The rejected record is logged only when logging is enabled.
    if (Settings::shared().defaultEnableLogging())
      StorageCommon::log(QStringLiteral("Encountered invalid Channel while resyncing:\n") + describe(record));
    return invalidChannelError();
  }
  const std::optional<QString> folder = textField(record, QStringLiteral("categoryGuid"));
  // A missing or empty categoryGuid also rejects the feed.
  if (!folder || folder->isEmpty()) return invalidChannelError();
  return std::nullopt;
}

std::optional<Error> MutationResyncOperation::fetchArticles(Articles& articles) {
  // An address-like guid reads the feed's own zone; any other guid queries the shared item zone by
  // channelUrl.
  return StorageCommon::isAddressLike(channelGuid_) ? fetchFeedZone(articles)
                                                    : fetchItemZoneRecords(articles);
}

// An older feed keeps its articles in a zone of its own, read here from its beginning.
std::optional<Error> MutationResyncOperation::fetchFeedZone(Articles& articles) {
  const CloudRecordZoneID zone(channelGuid_);
  auto fetch = std::make_shared<CloudFetchRecordZoneChangesOperation>(std::vector<CloudRecordZoneID>{zone});
  // The three blocks write to the articles and the errors only while holding this mutex.
  std::mutex mutex;
  std::optional<CloudError> zoneError, operationError;
  fetch->recordChangedBlock = [&](const CloudRecord& record) {
    std::lock_guard lock(mutex);
    // Only Item records are kept from the zone.
    if (record.recordType() == CloudNames::itemType) articles.records.push_back(record);
  };
  fetch->recordZoneFetchCompletionBlock = [&](const CloudRecordZoneID&, const ServerChangeToken& token,
                                              const QByteArray&, bool moreComing,
                                              const std::optional<CloudError>& error) {
    std::lock_guard lock(mutex);
    zoneError = error;
    // The token is kept only when the zone ended with no error and nothing more to come.
    if (!error && !moreComing) articles.zoneToken = token;
  };
  fetch->fetchRecordZoneChangesCompletionBlock = [&](const std::optional<CloudError>& error) {
    std::lock_guard lock(mutex);
    operationError = error;
  };
  device_.run(fetch);
  // A zone error is reported ahead of the operation's error.
  if (zoneError) return CloudSyncDevice::error(*zoneError);
  if (operationError) return CloudSyncDevice::error(*operationError);
  return std::nullopt;
}

std::optional<Error> MutationResyncOperation::fetchItemZoneRecords(Articles& articles) {
  const CloudQuery query(CloudNames::itemType,
                         Predicate::fromFormat(QStringLiteral("channelUrl == %@"), {channelGuid_}));
  const std::optional<CloudError> error = device_.runQuery(
      query, CloudNames::zone(CloudNames::itemZone), std::nullopt, [&](std::vector<CloudRecord>& records) {
        std::move(records.begin(), records.end(), std::back_inserter(articles.records));
        // Each page of records is moved into the articles; the callback gives false once the
        // operation is cancelled.
        return !isCancelled();
      });
  return error ? std::optional<Error>(CloudSyncDevice::error(*error)) : std::nullopt;
}

bool MutationResyncOperation::rebuild(ManagedObjectContext& scratch, const CloudRecord& record,
                                      const Articles& articles) {
  Channel* old = MutationManager::fetchChannel(channelGuid_, &scratch);
  // A feed that went away since start gives false, and start then finishes without an error.
  if (!old) return false;
  scratch.deleteObject(old);

  CloudRecordApplication application(scratch, false);
  if (!application.applyFeed(record)) return false;
  Channel* feed = MutationManager::fetchChannel(channelGuid_, &scratch);
  // The feed built from the record must be found again before articles are attached to it.
  if (!feed) return false;
  for (const CloudRecord& article : articles.records) application.applyItem(article);
  // The change token is set only when the feed's own zone was read to its end, and it is stamped
  // with the device clock's time.
  if (!articles.zoneToken.isNull())
    feed->setChangeToken(ChangeToken{articles.zoneToken.data(), device_.clock().now(), std::nullopt, true});
  // Read marks are applied before counting, so the unread count reflects them.
  markItemsRead(scratch, *feed);
  feed->setUnread(StorageCommon::unreadCount(scratch, feed));
  feed->setStarred(StorageCommon::starredCount(scratch, feed));
  return true;
}

// The feed's read mark covers the articles in step with iCloud whose read state it
// is later than.
void MutationResyncOperation::markItemsRead(ManagedObjectContext& scratch, Channel& feed) {
  const std::optional<QDateTime> mark = feed.read();
  if (!mark) return;
  // The candidates are this feed's unread articles dated at or before the mark.
  const std::vector<ManagedObject*> items = scratch.fetch(FetchRequest(
      Item::entity(), Predicate::fromFormat(QStringLiteral("read == nil AND date <= %@ AND item_channel == %@"),
                                            {*mark, QVariant::fromValue(ObjectReference::of(feed))})));
  for (ManagedObject* candidate : items) {
    auto* item = static_cast<Item*>(candidate);
    // Only articles with sync == 1 that the mark covers are marked read.
    if (item->sync() != 1 || !CloudRecordApplication::feedReadMarkCovers(*item, *mark)) continue;
    // A star set after the mark keeps its date.
    if (item->modified() <= mark) item->setModified(mark);
    item->setRead(mark);
    // The delivered notification goes only when auto-delete was on at construction.
    if (autoDeleteNotifications_) MutationSteps::removeDeliveredNotification(*item);
  }
}

}  // namespace tidewell
