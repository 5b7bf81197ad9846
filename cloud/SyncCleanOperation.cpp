/*
 * Removes from the cloud database the article records of one channel that the storage rules no
 * longer keep. start() loads the rules and the time, then queries records dated no later than the
 * cutoff of the last rule. Each page is filtered through isCandidate() on the context, and the
 * record IDs that pass are collected and deleted in batches of kDeleteBatchSize. isCandidate()
 * gets read dates through feedReadDate(), which caches the last other channel it looked up. It
 * keeps any record whose article still exists locally. A cancel seen between stages returns at
 * once, and a failed query deletes nothing.
 */
#include "cloud/SyncCleanOperation.h"

#include "cloud/CloudNames.h"
#include "cloud/CloudSyncDevice.h"
#include "mutations/MutationManager.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "store/AddressFunctions.h"
#include "store/Channel.h"
#include "store/Item.h"
#include "store/LogWriter.h"
#include "store/Settings.h"

namespace tidewell {
namespace {

const QString dateKey = QStringLiteral("date");
const QString readKey = QStringLiteral("read");
const QString starredKey = QStringLiteral("starred");
const QString modifiedKey = QStringLiteral("modified");

// A date is given only when the field holds a valid QDateTime. A missing field or another type
// gives none, and isCandidate then keeps the record.
std::optional<QDateTime> dateField(const CloudRecord& record, const QString& key) {
  const QVariant value = record.objectForKey(key);
  if (value.typeId() != QMetaType::QDateTime || !value.toDateTime().isValid()) return std::nullopt;
  return value.toDateTime();
}

}  // namespace

SyncCleanOperation::SyncCleanOperation(CloudSyncDevice& device, QString channelGuid, QString channelTitle)
    : device_(device), channelGuid_(std::move(channelGuid)), channelTitle_(std::move(channelTitle)) {
  setManagedObjectContext(device.contextReference());
}

void SyncCleanOperation::log(const QString& line) const {
  if (logging_) StorageCommon::log(line);
}

void SyncCleanOperation::start() {
  logging_ = Settings::shared().defaultEnableLogging();
  if (!beginExecution()) {
    log(QStringLiteral("SyncCleanOperation cancelled"));
    return;
  }
  log(QStringLiteral("SyncCleanOperation started for ") + channelTitle_);
  rules_ = CleanRule::storageRules();
  now_ = device_.clock().now();
  // The query takes what the shortest period lets go; the longer one is applied per record.
  const std::optional<QDateTime> cutoff = rules_.back().limit(now_);
  if (isCancelled()) return;
  if (std::optional<Error> error = device_.accountError()) return finish(error);
  // Periods that keep everything leave nothing to ask for.
  if (!cutoff) return finish();

  ManagedObjectContext& context = device_.context();
  // The channel's own read date is read once here. isCandidate uses it for every record of this
  // channel's zone.
  context.performAndWait([&] {
    if (const Channel* feed = MutationManager::fetchChannel(channelGuid_, &context))
      channelReadDate_ = feed->read();
  });
  const bool ownZone = StorageCommon::isAddressLike(channelGuid_);
  // For an address-like guid the query takes every old record of its zone. Otherwise it also
  // filters on channelUrl.
  const CloudQuery query(CloudNames::itemType,
                         ownZone ? Predicate::fromFormat(QStringLiteral("date <= %@"), {*cutoff})
                                 : Predicate::fromFormat(QStringLiteral("date <= %@ AND channelUrl == %@"),
                                                         {*cutoff, channelGuid_}));
  const std::optional<CloudError> queryError = device_.runQuery(
      query, CloudNames::zone(StorageCommon::itemZoneName(channelGuid_)),
      QStringList{dateKey, readKey, starredKey, modifiedKey}, [&](std::vector<CloudRecord>& records) {
        // Returning false stops paging. Because the cancelled path returns before deleting,
        // nothing collected is removed.
        if (isCancelled()) return false;
        // Each page is judged on the context's queue because isCandidate fetches channels and
        // counts local items.
        context.performAndWait([&] {
          for (const CloudRecord& record : records)
            if (isCandidate(record)) collectedIdentifiers_.push_back(record.recordID());
        });
        return true;
      });
  if (isCancelled()) return;
  // Nothing collected so far is deleted: the next clean-up asks again.
  if (queryError) return finish(CloudSyncDevice::error(*queryError));

  if (collectedIdentifiers_.empty()) return finish();
  const std::optional<Error> error = deleteCollected();
  if (isCancelled()) return;
  log(QStringLiteral("All delete batches completed for ") + channelTitle_);
  finish(error);
}

std::optional<QDateTime> SyncCleanOperation::feedReadDate(const QString& zoneName) {
  // The operation's own channel is answered from the date read in start().
  if (zoneName == channelGuid_) return channelReadDate_;
  // Only the last other zone is cached, so consecutive records of one zone fetch its channel once.
  if (lastCursorChannelGuid_ == zoneName) return lastCursorChannelReadDate_;
  ManagedObjectContext& context = device_.context();
  const Channel* feed = MutationManager::fetchChannel(zoneName, &context);
  // An unknown zone falls back to this channel's read date and is not cached.
  if (!feed) return channelReadDate_;
  lastCursorChannelGuid_ = zoneName;
  lastCursorChannelReadDate_ = feed->read();
  return lastCursorChannelReadDate_;
}

bool SyncCleanOperation::isCandidate(const CloudRecord& record) {
  // A starred field holding any value keeps the record.
  if (record.objectForKey(starredKey).isValid()) return false;
  const std::optional<QDateTime> date = dateField(record, dateKey);
  if (!date) return false;
  const QString zoneName = record.recordID().zoneID().zoneName();
  const std::optional<QDateTime> readMark = feedReadDate(zoneName);
  const std::optional<QDateTime> modified = dateField(record, modifiedKey);
  // Marking the whole feed read covers the articles last changed before it.
  const bool covered = readMark && modified && *readMark > *modified;
  for (const CleanRule& rule : rules_) {
    // A rule matches when the field's presence differs from rule.empty(). A rule for empty fields
    // matches records lacking the field; any other rule matches records that have it.
    const bool matches = record.objectForKey(rule.field()).isValid() != rule.empty();
    // Covered records count as read. They escape unread rules and fall under read rules even
    // without a read field. Other rule types go by the field alone.
    const bool applies = rule.type() == CleanRule::CleanType::unread ? matches && !covered
                         : rule.type() == CleanRule::CleanType::read ? matches || covered
                                                                     : matches;
    if (!applies) continue;
    // A period that keeps for ever, or reaches back before any calendar day, keeps.
    const std::optional<QDateTime> limit = rule.limit(now_);
    // Any applying rule that keeps the record decides against deletion. A record to which no rule
    // applies goes on to the local check.
    if (!limit || *date > *limit) return false;
  }
  // A record whose article is still stored here stays, however old it is.
  ManagedObjectContext& context = device_.context();
  const QString name = record.recordID().recordName();
  const Predicate local =
      zoneName == CloudNames::itemZone
          ? Predicate::fromFormat(QStringLiteral("identifier == %@"), {name})
          : Predicate::fromFormat(QStringLiteral("item_channel.guid == %@ AND guid == %@"), {zoneName, name});
  return context.count(FetchRequest(Item::entity(), local)) == 0;
}

std::optional<Error> SyncCleanOperation::deleteCollected() {
  std::optional<Error> firstError;
  // Example: 500 IDs in batches of 222 give the slices 0–221, 222–443 and 444–499.
  for (size_t start = 0; start < collectedIdentifiers_.size(); start += kDeleteBatchSize) {
    // A cancel stops before the next batch. Batches already sent are not undone.
    if (isCancelled()) break;
    const auto begin = collectedIdentifiers_.begin() + qsizetype(start);
    const auto end = collectedIdentifiers_.begin() +
                     qsizetype(std::min(collectedIdentifiers_.size(), start + kDeleteBatchSize));
    // A failed batch does not stop the others; the operation ends with its error.
    if (std::optional<CloudError> error = device_.deleteRecords(std::vector<CloudRecordID>(begin, end));
        error && !firstError)
      firstError = CloudSyncDevice::error(*error);
  }
  return firstError;
}

}  // namespace tidewell
