#include "cloud/CloudUploads.h"

#include "cloud/CloudMutationServices.h"
#include "cloud/CloudNames.h"
#include "cloud/CloudRecordApplication.h"
#include "cloud/CloudRecordCoding.h"
#include "cloud/CloudSyncDevice.h"
#include "mutations/MutationManager.h"
#include "mutations/OwnChanges.h"
#include "platform/clouddb/CloudDatabase.h"
#include "platform/clouddb/CloudFetchRecordsOperation.h"
#include "platform/clouddb/CloudModifyRecordsOperation.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/predicate/ObjectReference.h"
#include "platform/runtime/NotificationCenter.h"
#include "refresh/SyncManager.h"
#include "store/AddressFunctions.h"
#include "store/AddressRedaction.h"
#include "store/Category.h"
#include "store/Channel.h"
#include "store/Item.h"
#include "store/LogWriter.h"
#include "store/Media.h"
#include "store/Settings.h"
#include "store/TextFunctions.h"
#include "store/Tombstone.h"

#include <QDebug>
#include <QHash>

#include <deque>
#include <future>
#include <mutex>

namespace tidewell {
namespace {

struct FetchResult {
  QHash<CloudRecordID, CloudRecord> records;
  QHash<CloudRecordID, CloudError> errors;
  std::optional<CloudError> error;  // of the whole call
};

struct SaveResult {
  std::vector<CloudRecord> saved;
  QHash<CloudRecordID, CloudError> errors;
  std::optional<CloudError> error;  // of the whole call
};

// A request under way on the database's queue; waiting answers its result. The
// uploads keep the next request going while the store works on the last one.
template <typename Result>
using Pending = std::function<Result()>;

Pending<FetchResult> startFetch(CloudSyncDevice& device, const std::vector<CloudRecordID>& ids) {
  struct State {
    std::mutex mutex;
    FetchResult result;
  };
  auto state = std::make_shared<State>();
  if (ids.empty()) return [state] { return std::move(state->result); };
  auto fetch = std::make_shared<CloudFetchRecordsOperation>(ids);
  fetch->perRecordCompletionBlock = [state](const std::optional<CloudRecord>& record, const CloudRecordID& id,
                                            const std::optional<CloudError>& error) {
    std::lock_guard lock(state->mutex);
    if (record)
      state->result.records.insert(id, *record);
    else if (error)
      state->result.errors.insert(id, *error);
  };
  fetch->fetchRecordsCompletionBlock = [state](const QHash<CloudRecordID, CloudRecord>&,
                                               const std::optional<CloudError>& error) {
    std::lock_guard lock(state->mutex);
    if (error && error->code() != CloudError::PartialFailure) state->result.error = error;
  };
  device.database().addOperation(fetch);
  return [state, fetch] {
    fetch->waitUntilFinished();
    std::lock_guard lock(state->mutex);
    return std::move(state->result);
  };
}

FetchResult fetchRecords(CloudSyncDevice& device, const std::vector<CloudRecordID>& ids) {
  return startFetch(device, ids)();
}

Pending<SaveResult> startSave(CloudSyncDevice& device, std::vector<CloudRecord> records,
                              CloudSavePolicy policy) {
  struct State {
    std::mutex mutex;
    SaveResult result;
  };
  auto state = std::make_shared<State>();
  if (records.empty()) return [state] { return std::move(state->result); };
  auto save = std::make_shared<CloudModifyRecordsOperation>(std::move(records), std::vector<CloudRecordID>{});
  save->savePolicy = policy;
  save->atomic = false;
  save->perRecordCompletionBlock = [state](const CloudRecord& record,
                                           const std::optional<CloudError>& error) {
    std::lock_guard lock(state->mutex);
    if (error)
      state->result.errors.insert(record.recordID(), *error);
    else
      state->result.saved.push_back(record);
  };
  save->modifyRecordsCompletionBlock = [state](const std::vector<CloudRecord>&,
                                               const std::vector<CloudRecordID>&,
                                               const std::optional<CloudError>& error) {
    std::lock_guard lock(state->mutex);
    if (error && error->code() != CloudError::PartialFailure) state->result.error = error;
  };
  device.database().addOperation(save);
  return [state, save] {
    save->waitUntilFinished();
    std::lock_guard lock(state->mutex);
    return std::move(state->result);
  };
}

SaveResult saveRecords(CloudSyncDevice& device, std::vector<CloudRecord> records, CloudSavePolicy policy) {
  return startSave(device, std::move(records), policy)();
}

// The names of the records a request saved: all the store's queue needs of them.
// The records themselves, texts and all, are let go of where the answer came
// in, not on the store's thread, which the uploads wait for.
std::vector<CloudRecordID> savedRecordIDs(const SaveResult& saved) {
  std::vector<CloudRecordID> ids;
  ids.reserve(saved.saved.size());
  for (const CloudRecord& record : saved.saved) ids.push_back(record.recordID());
  return ids;
}

// Work for the store's queue that the caller does not wait for. On that queue itself
// it runs at once: the caller may wait later for what it gives, and work queued
// behind the caller would never run before that.
void performOnStore(ManagedObjectContext& context, std::function<void()> work) {
  if (context.isOnQueue())
    work();
  else
    context.perform(std::move(work));
}

void resendAlone(CloudSyncDevice& device, const std::vector<CloudRecord>& sent, SaveResult& saved,
                 CloudSavePolicy policy);

// A request the server found too large goes again in halves, down to single records.
SaveResult saveInParts(CloudSyncDevice& device, const std::vector<CloudRecord>& records,
                       CloudSavePolicy policy) {
  if (records.size() < 2) {
    // A single record too large for a request fails on its own; the others go on.
    SaveResult result;
    for (const CloudRecord& record : records) {
      StorageCommon::log(QStringLiteral("Error %1 for record %2")
                             .arg(CloudError(CloudError::LimitExceeded).localizedDescription(),
                                  redactingAddresses(record.recordID().recordName().left(200))));
      result.errors.insert(record.recordID(), CloudError(CloudError::LimitExceeded));
    }
    return result;
  }
  const auto middle = records.begin() + qsizetype(records.size() / 2);
  SaveResult result;
  for (const std::vector<CloudRecord>& part :
       {std::vector<CloudRecord>(records.begin(), middle), std::vector<CloudRecord>(middle, records.end())}) {
    SaveResult saved = saveRecords(device, part, policy);
    if (saved.error && saved.error->code() == CloudError::LimitExceeded)
      saved = saveInParts(device, part, policy);
    else
      resendAlone(device, part, saved, policy);
    if (saved.error) return saved;  // the whole request failed for another reason
    result.saved.insert(result.saved.end(), saved.saved.begin(), saved.saved.end());
    result.errors.insert(saved.errors);
  }
  return result;
}

// A record the server found too large within its batch goes again on its own.
void resendAlone(CloudSyncDevice& device, const std::vector<CloudRecord>& sent, SaveResult& saved,
                 CloudSavePolicy policy) {
  if (saved.error || saved.errors.isEmpty()) return;
  for (const CloudRecord& record : sent) {
    const auto failed = saved.errors.constFind(record.recordID());
    if (failed == saved.errors.cend() || failed->code() != CloudError::LimitExceeded) continue;
    SaveResult alone = saveRecords(device, {record}, policy);
    std::optional<CloudError> error = alone.error;
    if (const auto itemError = alone.errors.constFind(record.recordID());
        !error && itemError != alone.errors.cend())
      error = *itemError;
    if (error) {
      qWarning().noquote() << QStringLiteral("Error retrying record upload: ") +
                                  error->localizedDescription();
      saved.errors.insert(record.recordID(), *error);
      continue;
    }
    saved.errors.remove(record.recordID());
    saved.saved.insert(saved.saved.end(), alone.saved.begin(), alone.saved.end());
  }
}

void postStatus(const QString& text) {
  NotificationCenter::defaultCenter().post(SyncManager::syncStatusUpdateNotification, text);
}

void saveOrLog(ManagedObjectContext& context, const QString& what) {
  if (const std::optional<StoreError> error = context.save()) {
    StorageCommon::log(QStringLiteral("Could not save %1: %2").arg(what, error->message));
    context.rollback();
  }
}

template <typename Row>
std::vector<Row*> fetchRows(ManagedObjectContext& context, const QString& entity, const QString& format,
                            int limit = 0) {
  StoreError error;
  std::vector<Row*> rows;
  FetchRequest request(entity, Predicate::fromFormat(format, {}));
  request.fetchLimit = limit;
  for (ManagedObject* object : context.fetch(request, &error)) rows.push_back(static_cast<Row*>(object));
  return rows;
}

// Whether a date of the feed's is later than the record's (a missing one counts as
// the distant past).
bool isAhead(const std::optional<QDateTime>& local, const CloudRecord& record, const QString& key) {
  const QVariant remote = record.objectForKey(key);
  return local && (remote.typeId() != QMetaType::QDateTime || *local > remote.toDateTime());
}

// A new feed named by its address gets a digest as its guid and record name. The new
// guid is in the store before any record carries it: a record named by a guid the
// store lost would come back as a second feed. Answers the feeds whose new guid
// could not be saved; they keep their old one and wait for the next run.
QSet<Channel*> renameAddressNamedFeeds(ManagedObjectContext& context, const std::vector<Channel*>& feeds) {
  QSet<Channel*> renamed;
  OwnChanges renames(context);
  for (Channel* feed : feeds)
    if (const std::optional<QString> guid = feed->guid(); guid && StorageCommon::isAddressLike(*guid)) {
      feed->setGuid(md5Hex(*guid));
      renamed.insert(feed);
    }
  if (renamed.isEmpty()) return {};
  if (const std::optional<StoreError> error = renames.save()) {
    StorageCommon::log(QStringLiteral("Could not save the renamed feeds: ") + error->message);
    return renamed;
  }
  return {};
}

// Saves the records in consecutive requests of at most `batchSize`, one after the
// other. A request that fails whole leaves its records unsaved and the later ones
// still go, except once the account is full; the first such failure is answered.
SaveResult saveInBatches(CloudSyncDevice& device, const std::vector<CloudRecord>& records, size_t batchSize,
                         CloudSavePolicy policy) {
  SaveResult result;
  for (size_t start = 0; start < records.size(); start += batchSize) {
    const auto first = records.begin() + qsizetype(start);
    SaveResult saved = saveRecords(
        device,
        std::vector<CloudRecord>(first, first + qsizetype(std::min(batchSize, records.size() - start))),
        policy);
    result.saved.insert(result.saved.end(), saved.saved.begin(), saved.saved.end());
    result.errors.insert(saved.errors);
    if (!saved.error) continue;
    if (!result.error) result.error = saved.error;
    if (saved.error->code() == CloudError::QuotaExceeded) break;
  }
  return result;
}

// The modification date each row was sent with, so that a row changed again while
// its record was on the way stays out of step.
using SentDates = QHash<CloudRecordID, std::optional<QDateTime>>;

// The server holds requests back for a while. A restore whose upload it holds back
// long is reported, so that the user knows why the restored data is slow to arrive.
void reportThrottling(const CloudError& error) {
  const int code = error.code();
  if (code != CloudError::ServiceUnavailable && code != CloudError::RequestRateLimited &&
      code != CloudError::ZoneBusy)
    return;
  if (const std::optional<double>& wait = error.retryAfterSeconds();
      wait && *wait > 30 && SyncManager::shared().restoreInProgress())
    NotificationCenter::defaultCenter().post(QStringLiteral("databaseRestoreInterrupted"), *wait);
  if (Settings::shared().defaultEnableLogging())
    StorageCommon::log(QStringLiteral("Server error while uploading data: ") + error.localizedDescription());
}

// Writes the article's texts that the record does not hold yet; a text the article
// does not hold leaves the record's. Answers whether the record changed.
bool putTexts(CloudRecord& record, const std::optional<QString>& reader, const std::optional<QString>& poster,
              const std::optional<QString>& content) {
  bool changed = false;
  auto put = [&](const QString& key, const std::optional<QString>& text) {
    if (!text) return;
    const QVariant held = record.objectForKey(key);
    if (held.typeId() == QMetaType::QString && held.toString() == *text) return;
    record.setObject(*text, key);
    changed = true;
  };
  put(QStringLiteral("reader"), reader);
  put(QStringLiteral("poster"), poster);
  put(QStringLiteral("content"), content);
  return changed;
}

// A read mark refused because another machine changed the feed's record meanwhile.
// When that record holds a read mark at least as late as the feed's, from a change
// at least as late as the feed's last one, the cloud already holds what the feed
// would send: the feed is in step. Otherwise it stays as it is and goes with the
// next feed upload.
void settleChangedReadMark(ManagedObjectContext& context, const CloudRecordID& id,
                           const std::optional<CloudRecord>& serverRecord) {
  if (!serverRecord) return;
  StoreError error;
  const std::vector<ManagedObject*> rows = context.fetch(
      FetchRequest(Channel::entity(), Predicate::fromFormat(QStringLiteral("guid == %@"), {id.recordName()})),
      &error);
  if (rows.size() != 1) return;
  auto* feed = static_cast<Channel*>(rows.front());
  const QVariant read = serverRecord->objectForKey(QStringLiteral("read"));
  const QVariant modified = serverRecord->objectForKey(QStringLiteral("modified"));
  if (!feed->read() || read.typeId() != QMetaType::QDateTime || read.toDateTime() < *feed->read()) return;
  if (feed->modified() &&
      (modified.typeId() != QMetaType::QDateTime || modified.toDateTime() < *feed->modified()))
    return;
  feed->setSync(1);
}

// A feed the user subscribed to again after deleting it (a feed's guid comes from its
// address) keeps its record and articles: the deletion is dropped, not sent.
bool readdedSince(ManagedObjectContext& context, const Tombstone& tombstone) {
  const std::optional<QDateTime> deleted = tombstone.created();
  const Channel* feed = MutationManager::fetchChannel(tombstone.id().value_or(QString()), &context);
  if (!deleted || !feed || !feed->created() || *feed->created() <= *deleted) return false;
  StorageCommon::log(QStringLiteral("Feed %1 has been deleted on %2, but has been re-added on %3")
                         .arg(feed->title().value_or(QString()).left(200), deleted->toString(Qt::ISODate),
                              feed->created()->toString(Qt::ISODate)));
  return true;
}

}  // namespace

std::optional<Error> CloudUploads::uploadFolders() {
  if (std::optional<Error> error = device_.accountError()) return error;
  ManagedObjectContext& context = device_.context();
  std::vector<CloudRecord> records;
  std::vector<CloudRecordID> changedIDs;
  context.performAndWait([&] {
    for (Category* folder :
         fetchRows<Category>(context, Category::entity(), QStringLiteral("system == 0 AND sync == -1")))
      if (folder->guid() && !folder->guid()->isEmpty())
        records.push_back(CloudRecordCoding::newFolderRecord(*folder));
    for (Category* folder :
         fetchRows<Category>(context, Category::entity(), QStringLiteral("system == 0 AND sync == 0")))
      if (folder->guid() && !folder->guid()->isEmpty())
        changedIDs.push_back(CloudNames::folderRecordID(*folder->guid()));
  });
  if (records.empty() && changedIDs.empty()) return std::nullopt;
  postStatus(QStringLiteral("Uploading folder changes…"));
  const FetchResult fetched = fetchRecords(device_, changedIDs);
  if (fetched.error) return CloudSyncDevice::error(*fetched.error);
  context.performAndWait([&] {
    for (const CloudRecordID& id : changedIDs) {
      Category* folder = MutationManager::fetchCategory(id.recordName(), &context);
      if (!folder) continue;
      if (fetched.records.contains(id)) {
        CloudRecord record = fetched.records.value(id);
        CloudRecordCoding::fillFolderRecord(record, *folder);
        records.push_back(record);
      } else if (fetched.errors.value(id, CloudError(0)).code() == CloudError::UnknownItem) {
        // Gone from the server: this folder is made anew; the others go on.
        records.push_back(CloudRecordCoding::newFolderRecord(*folder));
      }
    }
  });
  const SaveResult saved = saveRecords(device_, std::move(records), CloudSavePolicy::ChangedKeys);
  if (saved.error) return CloudSyncDevice::error(*saved.error);
  // A folder whose record holds what it has now is in step; otherwise two machines
  // that renamed it at once would each keep their own name for ever.
  context.performAndWait([&] {
    for (const CloudRecord& record : saved.saved) {
      Category* folder = MutationManager::fetchCategory(record.recordID().recordName(), &context);
      if (!folder) continue;
      CloudRecord now = record;
      CloudRecordCoding::fillFolderRecord(now, *folder);
      if (now.fields() == record.fields()) folder->setSync(1);
    }
    saveOrLog(context, QStringLiteral("the folders' sync states"));
  });
  return std::nullopt;
}

std::optional<Error> CloudUploads::uploadFeeds() {
  if (std::optional<Error> error = device_.accountError()) return error;
  ManagedObjectContext& context = device_.context();
  std::vector<CloudRecord> records;
  std::vector<CloudRecordID> changedIDs;
  SentDates sent;
  // The feeds by record, read once: looking each one up again by guid after the save
  // was a query per feed.
  QHash<CloudRecordID, Channel*> feeds;
  auto feedFor = [&](const CloudRecordID& id) {
    Channel* feed = feeds.value(id);
    return feed && !feed->isDeleted() ? feed : MutationManager::fetchChannel(id.recordName(), &context);
  };
  context.performAndWait([&] {
    const std::vector<Channel*> newFeeds =
        fetchRows<Channel>(context, Channel::entity(), QStringLiteral("system == 0 AND sync == -1"));
    const QSet<Channel*> unrenamed = renameAddressNamedFeeds(context, newFeeds);
    for (Channel* feed : newFeeds) {
      const QString guid = feed->guid().value_or(QString());
      if (guid.isEmpty() || unrenamed.contains(feed)) continue;
      CloudRecord record(CloudNames::channelType, CloudNames::feedRecordID(guid));
      CloudRecordCoding::fillFeedRecord(record, *feed, true);
      sent.insert(record.recordID(), feed->modified());
      feeds.insert(record.recordID(), feed);
      records.push_back(record);
    }
    // A run looks at a batch of changed feeds; the rest wait for the next run.
    for (Channel* feed : fetchRows<Channel>(context, Channel::entity(),
                                            QStringLiteral("system == 0 AND sync == 0"), kFeedBatchSize))
      if (feed->guid() && !feed->guid()->isEmpty()) {
        changedIDs.push_back(CloudNames::feedRecordID(*feed->guid()));
        feeds.insert(changedIDs.back(), feed);
      }
  });
  if (records.empty() && changedIDs.empty()) return std::nullopt;
  postStatus(QStringLiteral("Uploading feed changes…"));
  const FetchResult fetched = fetchRecords(device_, changedIDs);
  if (fetched.error) return CloudSyncDevice::error(*fetched.error);
  context.performAndWait([&] {
    for (const CloudRecordID& id : changedIDs) {
      Channel* feed = feedFor(id);
      if (!feed) continue;
      const bool missing = fetched.errors.value(id, CloudError(0)).code() == CloudError::UnknownItem;
      if (!fetched.records.contains(id) && !missing) continue;
      if (missing && CloudRecordApplication::hasBeenInTheCloud(*feed)) {
        // Another machine deleted the feed: its deletion reaches this machine with the
        // zone download. Made anew, the feed would come back everywhere without the
        // articles the deletion took.
        StorageCommon::log(QStringLiteral("Channel %1 could not be found in the sync database")
                               .arg(feed->title().value_or(QString()).left(200)));
        continue;
      }
      // A feed whose record never reached the cloud gets one now.
      CloudRecord record = missing ? CloudRecord(CloudNames::channelType, id) : fetched.records.value(id);
      // Another machine's later change wins: it is taken here instead of overwritten,
      // but for a title or folder that only this machine changed. A read mark or date
      // of this machine's that is ahead of the record's still goes up, onto the record
      // just taken: they only move forward, whoever changed the rest last, and the
      // feed stays out of step until they are there.
      const QVariant remote = record.objectForKey(QStringLiteral("modified"));
      if (!missing && remote.typeId() == QMetaType::QDateTime && feed->modified() &&
          remote.toDateTime() > *feed->modified()) {
        const bool ahead = isAhead(feed->read(), record, QStringLiteral("read")) ||
                           isAhead(feed->date(), record, QStringLiteral("date"));
        CloudRecordApplication(context).applyFeed(record);
        if (ahead) feed->setSync(0);
        if (feed->sync() != 0) continue;
      } else if (!missing) {
        CloudRecordApplication(context).takeOthersPlacement(*feed, record);
      }
      CloudRecordCoding::fillFeedRecord(record, *feed, missing);
      sent.insert(id, feed->modified());
      records.push_back(record);
    }
  });
  const SaveResult saved =
      saveInBatches(device_, records, kFeedBatchSize, CloudSavePolicy::IfServerRecordUnchanged);
  context.performAndWait([&] {
    for (const CloudRecord& record : saved.saved) {
      Channel* feed = feedFor(record.recordID());
      if (!feed) continue;
      CloudRecordApplication::noteSynced(*feed, CloudRecordApplication::placement(record));
      if (feed->modified() == sent.value(record.recordID())) feed->setSync(1);
    }
    // A record another device changed meanwhile: the feed stays out of step, so the
    // next run sends the change again on the newer record. A new feed's record made
    // elsewhere holds nothing this machine has seen.
    for (auto it = saved.errors.begin(); it != saved.errors.end(); ++it)
      if (it.value().code() == CloudError::ServerRecordChanged)
        if (Channel* feed = feedFor(it.key()))
          if (feed->sync() == -1) {
            feed->setSync(0);
            CloudRecordApplication::forgetSynced(*feed);
          }
    saveOrLog(context, QStringLiteral("the feeds' sync states"));
  });
  if (!saved.saved.empty()) saveArchiveMarker();
  if (saved.error) return CloudSyncDevice::error(*saved.error);
  return std::nullopt;
}

std::optional<Error> CloudUploads::uploadFeedStatus(const QStringList& feedGuids) {
  if (feedGuids.isEmpty()) return std::nullopt;
  if (std::optional<Error> error = device_.accountError()) return error;
  ManagedObjectContext& context = device_.context();
  std::optional<Error> firstError;
  for (qsizetype start = 0; start < feedGuids.size(); start += kFeedBatchSize) {
    std::vector<CloudRecordID> ids;
    for (const QString& guid : feedGuids.mid(start, kFeedBatchSize))
      ids.push_back(CloudNames::feedRecordID(guid));
    const FetchResult fetched = fetchRecords(device_, ids);
    // Nothing of a batch that could not be read is sent; the next batches still go.
    if (fetched.error) {
      if (!firstError) firstError = CloudSyncDevice::error(*fetched.error);
      continue;
    }
    std::vector<CloudRecord> records;
    context.performAndWait([&] {
      for (const CloudRecordID& id : ids) {
        Channel* feed = MutationManager::fetchChannel(id.recordName(), &context);
        if (!feed) continue;
        // A feed whose record is missing is skipped; the others still go.
        if (!fetched.records.contains(id)) {
          if (fetched.errors.value(id, CloudError(0)).code() == CloudError::UnknownItem &&
              Settings::shared().defaultEnableLogging())
            StorageCommon::log(
                QStringLiteral(
                    "Channel %1 will not be updated because it could not be found in the sync database")
                    .arg(feed->title().value_or(QString())));
          continue;
        }
        CloudRecord record = fetched.records.value(id);
        record.setObject(feed->modified() ? QVariant(*feed->modified()) : QVariant(),
                         QStringLiteral("modified"));
        record.setObject(feed->read() ? QVariant(*feed->read()) : QVariant(), QStringLiteral("read"));
        record.setObject(qint64(0), QStringLiteral("lastCount"));
        records.push_back(record);
      }
    });
    const SaveResult saved =
        saveRecords(device_, std::move(records), CloudSavePolicy::IfServerRecordUnchanged);
    if (saved.error) {
      if (!firstError) firstError = CloudSyncDevice::error(*saved.error);
      continue;
    }
    context.performAndWait([&] {
      for (auto it = saved.errors.begin(); it != saved.errors.end(); ++it) {
        if (it.value().code() == CloudError::ServerRecordChanged) {
          settleChangedReadMark(context, it.key(), it.value().serverRecord());
        } else if (Settings::shared().defaultEnableLogging()) {
          StorageCommon::log(QStringLiteral("Error Channels updateRecords %1 in batch %2")
                                 .arg(it.value().localizedDescription())
                                 .arg(start / kFeedBatchSize));
        }
      }
      if (context.hasChanges()) saveOrLog(context, QStringLiteral("the feeds' sync states"));
    });
  }
  return firstError;
}

std::optional<Error> CloudUploads::uploadItemStates(bool standalone) {
  ManagedObjectContext& context = device_.context();
  std::vector<CloudRecordID> ids;
  // The rows the records belong to, so that no article is looked up again per record,
  // with the state each had when listed: the records are built from these away from
  // the store's queue, so that a save of the marks there never holds a request back.
  struct Row {
    Item* item = nullptr;
    CloudRecordCoding::ItemState state;
    // The state is a change of the user's; otherwise the row takes the record's.
    bool changedByUser = false;
    // The texts the user's reading stored (and the text of a post that changes after
    // it came), which reach the other machines with the state.
    std::optional<QString> reader, poster, content;
  };
  QHash<CloudRecordID, Row> rows;
  auto batchAt = [&ids](size_t index) {
    const size_t start = index * kStateBatchSize;
    return std::vector<CloudRecordID>(ids.begin() + qsizetype(start),
                                      ids.begin() + qsizetype(std::min(ids.size(), start + kStateBatchSize)));
  };
  // The first batch's fetch leaves as soon as its names are known, while the rest is listed.
  Pending<FetchResult> fetching;
  context.performAndWait([&] {
    FetchRequest request(Item::entity(), Predicate::fromFormat(QStringLiteral("sync == 0"), {}));
    // Only what names the record and goes into it; of the article's own texts only
    // those of posts, whose text follows the record on the other machines.
    request.propertiesToFetch = {QStringLiteral("guid"),         QStringLiteral("identifier"),
                                 QStringLiteral("read"),         QStringLiteral("starred"),
                                 QStringLiteral("modified"),     QStringLiteral("created"),
                                 QStringLiteral("sync"),         QStringLiteral("reader"),
                                 QStringLiteral("poster"),       QStringLiteral("type"),
                                 QStringLiteral("item_channel")};
    StoreError error;
    QSet<Channel*> feeds;
    for (ManagedObject* object : context.fetch(request, &error)) {
      auto* item = static_cast<Item*>(object);
      Channel* feed = item->itemChannel();
      if (!feed || !feed->guid()) continue;
      if (const std::optional<CloudRecordID> id = CloudNames::itemRecordID(
              *feed->guid(), item->guid().value_or(QString()), item->identifier().value_or(QString()))) {
        ids.push_back(*id);
        const bool post = item->type().value_or(0) >= CloudRecordApplication::kFirstRefreshedType;
        rows.insert(*id, {item, CloudRecordCoding::itemState(*item), CloudRecordApplication::hasUnsentChange(*item),
                          item->reader(), item->poster(), post ? item->content() : std::nullopt});
        feeds.insert(feed);
        if (ids.size() == size_t(kStateBatchSize)) fetching = startFetch(device_, batchAt(0));
      }
    }
    // The feeds whose articles go up are stamped as archived now; the marks' save
    // below keeps the stamp.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (Channel* feed : feeds) feed->setArchived(now);
  });
  if (ids.empty()) return std::nullopt;
  if (std::optional<Error> error = device_.accountError()) return error;
  postStatus(QStringLiteral("Uploading article changes…"));
  if (!fetching) fetching = startFetch(device_, batchAt(0));
  const size_t batches = (ids.size() + kStateBatchSize - 1) / kStateBatchSize;
  // The state of a record a row takes in place of its own.
  auto recordState = [](const CloudRecord& record) {
    return CloudRecordCoding::ItemState{CloudRecordCoding::dateField(record, QStringLiteral("read")),
                                        CloudRecordCoding::dateField(record, QStringLiteral("starred")),
                                        CloudRecordCoding::dateField(record, QStringLiteral("modified"))};
  };
  // A row takes the state its record holds and is in step, unless it changed again
  // since it was listed (that goes with the next upload). A field of another type
  // counts as absent, as it does in a download.
  auto takeState = [](const Row& row, const CloudRecordCoding::ItemState& state) {
    if (!row.item || row.item->isDeleted() || row.item->modified() != row.state.modified) return;
    row.item->setRead(state.read);
    row.item->setStarred(state.starred);
    if (state.modified) row.item->setModified(state.modified);
    row.item->setSync(1);
  };
  // Rows whose record goes up for their texts alone: once it is saved they take its state.
  QHash<CloudRecordID, CloudRecordCoding::ItemState> takingState;
  std::mutex takingStateMutex;
  // The records of a batch with the dates their rows had when listed. `rows` is only
  // read from here on, on either thread.
  auto build = [&](const std::vector<CloudRecordID>& batch, const FetchResult& fetched, SentDates& sent) {
    std::vector<CloudRecord> records;
    std::vector<CloudRecord> holding;    // records whose state the rows take
    std::vector<CloudRecordID> missing;  // records the server does not hold
    for (const CloudRecordID& id : batch) {
      const auto found = fetched.records.constFind(id);
      if (found == fetched.records.cend()) {
        if (fetched.errors.value(id, CloudError(0)).code() == CloudError::UnknownItem) missing.push_back(id);
        continue;  // any other failure: the next run tries again
      }
      const auto row = rows.constFind(id);
      if (row == rows.cend()) continue;
      const std::optional<QDateTime> remote = CloudRecordCoding::dateField(*found, QStringLiteral("modified"));
      const std::optional<QDateTime>& local = row->state.modified;
      if (remote && (!local || *remote > *local) && row->changedByUser)
        continue;  // another device's later change comes with the download
      CloudRecord record = *found;
      const bool textsChanged = putTexts(record, row->reader, row->poster, row->content);
      if (row->changedByUser && (!remote || *local > *remote)) {
        CloudRecordCoding::fillItemState(record, row->state);
        sent.insert(id, local);
        records.push_back(std::move(record));
      } else if (textsChanged) {
        // The record holds the row's state already, or the row holds no change of
        // the user's; its texts go up all the same.
        {
          std::lock_guard lock(takingStateMutex);
          takingState.insert(id, recordState(*found));
        }
        sent.insert(id, local);
        records.push_back(std::move(record));
      } else {
        holding.push_back(*found);
      }
    }
    // An article whose record is gone (or was never made) would otherwise keep its
    // change for ever: its record is made anew from the whole article.
    if (!missing.empty())
      context.performAndWait([&] {
        for (const CloudRecordID& id : missing) {
          Item* item = rows.value(id).item;
          if (!item || item->isDeleted()) continue;
          CloudRecord record(CloudNames::itemType, id);
          CloudRecordCoding::fillItemRecord(record, *item);
          sent.insert(id, item->modified());
          records.push_back(std::move(record));
        }
      });
    if (!holding.empty())
      performOnStore(context, [&rows, &takeState, &recordState, holding = std::move(holding)] {
        for (const CloudRecord& record : holding) takeState(rows.value(record.recordID()), recordState(record));
      });
    return records;
  };
  // A few batches share a save of the store; a mark lost to a crash only sends that
  // state again. The marks (and their saves) go to the store's queue without waiting,
  // so the next requests leave meanwhile; the last one waits for all of them.
  int unsavedBatches = 0;
  auto mark = [&](const SaveResult& saved, const SentDates& sent, bool last) {
    // Noted before any article is marked in step: a download's older copy of a record
    // applied after the mark is left out.
    device_.ownSaves().note(saved.saved);
    std::function<void()> apply = [&context, &rows, &unsavedBatches, &takeState, &takingState,
                                   &takingStateMutex, savedIDs = savedRecordIDs(saved), sent, last] {
      for (const CloudRecordID& id : savedIDs) {
        std::optional<CloudRecordCoding::ItemState> recordHolds;
        {
          std::lock_guard lock(takingStateMutex);
          if (const auto taking = takingState.constFind(id); taking != takingState.cend()) recordHolds = *taking;
        }
        if (recordHolds) {
          takeState(rows.value(id), *recordHolds);
          continue;
        }
        Item* item = rows.value(id).item;
        if (item && item->modified() == sent.value(id)) item->setSync(1);
      }
      if (last || ++unsavedBatches >= kStateBatchesPerSave) {
        saveOrLog(context, QStringLiteral("the articles' sync states"));
        unsavedBatches = 0;
      }
    };
    if (last)
      context.performAndWait(apply);
    else
      performOnStore(context, std::move(apply));
  };
  // Three batches are under way at once: the fetch of the next, the save of this
  // one, and the marks of the one before in the store. The next fetch leaves as soon
  // as this one is in (the batches hold other records), so the server reads it while
  // this batch is built.
  // A request that fails whole leaves its batch unsent for the next run; the other
  // batches still go, and the step answers the first such failure.
  bool anySaved = false;
  std::optional<Error> failure;
  Pending<SaveResult> saving;
  SentDates savingSent, sent;
  for (size_t index = 0; index < batches; ++index) {
    const std::vector<CloudRecordID> batch = batchAt(index);
    const FetchResult fetched = fetching();
    fetching = nullptr;
    if (index + 1 < batches) fetching = startFetch(device_, batchAt(index + 1));
    if (fetched.error) {
      if (!failure) failure = CloudSyncDevice::error(*fetched.error);
      continue;
    }
    sent.clear();
    // This batch's save leaves before the answer to the last one is in: the server
    // takes it up as soon as it is done with that one, and the batches hold other
    // records, so neither save changes what the other finds.
    Pending<SaveResult> started =
        startSave(device_, build(batch, fetched, sent), CloudSavePolicy::IfServerRecordUnchanged);
    if (saving) {
      const SaveResult saved = saving();
      if (saved.error && !failure) failure = CloudSyncDevice::error(*saved.error);
      anySaved = anySaved || !saved.saved.empty();
      mark(saved, savingSent, false);
    }
    saving = std::move(started);
    std::swap(savingSent, sent);
  }
  if (saving) {
    const SaveResult saved = saving();
    if (!saved.error)
      anySaved = anySaved || !saved.saved.empty();
    else if (!failure)
      failure = CloudSyncDevice::error(*saved.error);
    mark(saved, savingSent, true);
  } else {
    mark(SaveResult(), {}, true);
  }
  // An upload of its own (after a change of several articles) wakes the other
  // machines even when their records held the states already.
  if (anySaved || standalone) saveArchiveMarker();
  return failure;
}

std::optional<Error> CloudUploads::uploadArchive() {
  ManagedObjectContext& context = device_.context();
  std::vector<Item*> items;
  QHash<const Item*, std::vector<Media*>> media;
  context.performAndWait([&] {
    // The texts that load only when read, and the media, come with one query each
    // rather than one per article.
    FetchRequest request(Item::entity(), Predicate::fromFormat(QStringLiteral("sync == -1"), {}));
    // The values come a batch at a time below; until then the articles are faults
    // that hold no values (which the first save would only have to let go of again).
    request.fetchBatchSize = kArchiveBatchSize;
    StoreError error;
    for (ManagedObject* object : context.fetch(request, &error)) items.push_back(static_cast<Item*>(object));
    if (items.empty()) return;
    for (ManagedObject* object : context.fetch(FetchRequest(
             Media::entity(), Predicate::fromFormat(QStringLiteral("media_item.sync == -1"), {})))) {
      auto* row = static_cast<Media*>(object);
      if (const Item* owner = row->mediaItem()) media[owner].push_back(row);
    }
  });
  // Each record sent, with its row and the modification date the row had then.
  struct Sent {
    Item* item = nullptr;
    std::optional<QDateTime> modified;
  };
  QHash<CloudRecordID, Sent> sent;
  sent.reserve(qsizetype(items.size()));
  size_t next = 0;
  size_t loadedUntil = 0;
  // The values of the next articles in one query. A save lets go of the values of
  // the articles not sent yet (their texts above all, which would then load one
  // article and one column at a time), so they are read just before they are sent.
  auto load = [&] {
    const size_t end = std::min(items.size(), next + size_t(kArchiveBatchSize));
    QVariantList references;
    references.reserve(qsizetype(end - next));
    for (size_t index = next; index < end; ++index)
      references.append(QVariant::fromValue(ObjectReference::of(*items[index])));
    FetchRequest request(Item::entity(),
                         Predicate::fromFormat(QStringLiteral("SELF IN %@"), {QVariant(references)}));
    request.propertiesToFetch = {
        QStringLiteral("identifier"), QStringLiteral("author"),   QStringLiteral("content"),
        QStringLiteral("date"),       QStringLiteral("guid"),     QStringLiteral("related"),
        QStringLiteral("type"),       QStringLiteral("link"),     QStringLiteral("modified"),
        QStringLiteral("poster"),     QStringLiteral("reader"),   QStringLiteral("read"),
        QStringLiteral("starred"),    QStringLiteral("summary"),  QStringLiteral("sync"),
        QStringLiteral("title"),      QStringLiteral("previous"), QStringLiteral("item_channel")};
    // Only the stored values are wanted (unsaved changes stay as they are): weighing
    // every unsaved article against the list would cost more than the query.
    request.includesPendingChanges = false;
    (void)context.fetch(request);
    loadedUntil = end;
  };
  // The records of the next articles, a batch at a time, on the store's queue.
  auto buildOnStore = [&] {
    std::vector<CloudRecord> batch;
    static const std::vector<Media*> none;
    for (; next < items.size() && batch.size() < size_t(kArchiveBatchSize); ++next) {
      if (next >= loadedUntil) load();
      Item* item = items[next];
      const Channel* feed = item->itemChannel();
      if (!feed || !feed->guid() || feed->system().value_or(false)) continue;
      const std::optional<CloudRecordID> id = CloudNames::itemRecordID(
          *feed->guid(), item->guid().value_or(QString()), item->identifier().value_or(QString()));
      if (!id) continue;
      CloudRecord record(CloudNames::itemType, *id);
      const auto found = media.constFind(item);
      CloudRecordCoding::fillItemRecord(record, *item, found == media.cend() ? &none : &*found);
      sent.insert(*id, Sent{item, item->modified()});
      batch.push_back(std::move(record));
    }
    return batch;
  };
  // Batches are built ahead on the store's queue, so that the next request leaves as
  // soon as the one before is answered, even while the store takes in an answer or
  // saves.
  std::deque<std::future<std::vector<CloudRecord>>> ahead;
  auto buildAhead = [&] {
    auto promise = std::make_shared<std::promise<std::vector<CloudRecord>>>();
    ahead.push_back(promise->get_future());
    performOnStore(context, [&buildOnStore, promise] { promise->set_value(buildOnStore()); });
  };
  auto nextBuilt = [&] {
    std::vector<CloudRecord> built = ahead.front().get();
    ahead.pop_front();
    return built;
  };
  std::vector<CloudRecord> batch;
  context.performAndWait([&] { batch = buildOnStore(); });
  if (batch.empty()) return std::nullopt;
  if (std::optional<Error> error = device_.accountError()) return error;
  postStatus(QStringLiteral("Uploading articles…"));

  // New records only: a record that exists already is never overwritten; its values
  // go through the usual rules instead.
  const CloudSavePolicy policy = CloudSavePolicy::IfServerRecordUnchanged;
  std::optional<Error> firstError;
  bool anySaved = false;
  int unsavedBatches = 0;
  // The store takes in each answer on its queue; nothing here waits for it.
  auto settle = [&](SaveResult saved) {
    anySaved = anySaved || !saved.saved.empty();
    auto work = [&context, &sent, &unsavedBatches, savedIDs = savedRecordIDs(saved),
                 errors = std::move(saved.errors)] {
      for (const CloudRecordID& id : savedIDs) {
        const auto found = sent.constFind(id);
        if (found != sent.cend() && found->item->modified() == found->modified) found->item->setSync(1);
      }
      CloudRecordApplication application(context);
      for (auto it = errors.begin(); it != errors.end(); ++it) {
        if (it.value().code() != CloudError::ServerRecordChanged || !it.value().serverRecord()) continue;
        application.applyItem(*it.value().serverRecord());
        if (Item* item = sent.value(it.key()).item; item && item->sync() == -1)
          item->setSync(0);  // the record exists: its state is compared on the next state upload
      }
      // A save is a transaction of its own; a few batches share one. Marks lost to a
      // crash only send those articles again, which the server answers as changed.
      if (++unsavedBatches >= kBatchesPerSave) {
        saveOrLog(context, QStringLiteral("the uploaded articles"));
        unsavedBatches = 0;
      }
    };
    performOnStore(context, std::move(work));
  };
  std::vector<CloudRecord> sending = batch;
  Pending<SaveResult> saving = startSave(device_, std::move(batch), policy);
  for (int depth = 0; depth < kArchiveBatchesAhead; ++depth) buildAhead();
  while (saving) {
    SaveResult saved = saving();
    saving = nullptr;
    if (saved.error && saved.error->code() == CloudError::LimitExceeded)
      saved = saveInParts(device_, sending, policy);
    else
      resendAlone(device_, sending, saved, policy);
    if (saved.error) {
      reportThrottling(*saved.error);
      if (!firstError) firstError = CloudSyncDevice::error(*saved.error);
      if (saved.error->code() == CloudError::QuotaExceeded) break;
    }
    // The next batch is on its way while the store takes in the answer to this one.
    std::vector<CloudRecord> following = nextBuilt();
    if (!following.empty()) {
      sending = following;
      saving = startSave(device_, std::move(following), policy);
      buildAhead();
    }
    if (!saved.error) settle(std::move(saved));
  }
  // The last step on the store's queue: every build and answer before it is done.
  context.performAndWait([&] {
    if (unsavedBatches > 0) saveOrLog(context, QStringLiteral("the uploaded articles"));
  });
  while (!ahead.empty()) (void)nextBuilt();
  if (anySaved) saveArchiveMarker();
  return firstError;
}

std::optional<Error> CloudUploads::uploadDeletions() {
  ManagedObjectContext& context = device_.context();
  struct Deletion {
    QString table, guid;
  };
  std::vector<Deletion> deletions;
  context.performAndWait([&] {
    FetchRequest request(Tombstone::entity(),
                         Predicate::fromFormat(QStringLiteral("attribute == 'guid' AND id != nil"), {}),
                         {SortDescriptor(QStringLiteral("table"), false)});
    StoreError error;
    for (ManagedObject* object : context.fetch(request, &error)) {
      auto* tombstone = static_cast<Tombstone*>(object);
      const QString table = tombstone->table().value_or(QString());
      const QString id = tombstone->id().value_or(QString());
      if (id.isEmpty() || (table != CloudNames::channelType && table != CloudNames::categoryType)) continue;
      if (table == CloudNames::channelType && readdedSince(context, *tombstone)) {
        context.deleteObject(tombstone);
        continue;
      }
      deletions.push_back({table, id});
    }
    if (context.hasChanges()) saveOrLog(context, QStringLiteral("the deletions of feeds added again"));
  });
  if (deletions.empty()) return std::nullopt;
  if (std::optional<Error> error = device_.accountError()) return error;
  postStatus(QStringLiteral("Syncing deleted data…"));
  CloudMutationServices services(device_);
  std::optional<Error> firstError;
  for (const Deletion& deletion : deletions) {
    std::promise<std::optional<Error>> answer;
    auto done = [&answer](const std::optional<Error>& error) { answer.set_value(error); };
    if (deletion.table == CloudNames::channelType)
      services.deleteFeedRecords(deletion.guid, done);
    else
      services.deleteFolderRecord(deletion.guid, done);
    std::optional<Error> error = answer.get_future().get();
    // A feed without an article zone of its own had nothing more to delete there.
    if (error && error->code == CloudError::ZoneNotFound) error.reset();
    if (error) {
      if (!firstError) firstError = error;
      continue;
    }
    context.performAndWait([&] {
      FetchRequest request(
          Tombstone::entity(),
          Predicate::fromFormat(QStringLiteral("table == %@ AND id == %@"), {deletion.table, deletion.guid}));
      for (ManagedObject* tombstone : context.fetch(request)) context.deleteObject(tombstone);
    });
  }
  context.performAndWait([&] { saveOrLog(context, QStringLiteral("the replayed deletions")); });
  return firstError;
}

void CloudUploads::saveArchiveMarker() {
  CloudRecord marker(CloudNames::systemType, CloudRecordID(CloudNames::archiveMarkerName));
  marker.setObject(QDateTime::currentDateTimeUtc(), QStringLiteral("modified"));
  auto save = std::make_shared<CloudModifyRecordsOperation>(std::vector<CloudRecord>{marker},
                                                            std::vector<CloudRecordID>{});
  // Every device rewrites the same record, whatever it last saw of it.
  save->savePolicy = CloudSavePolicy::AllKeys;
  save->atomic = false;
  device_.run(save);
}

}  // namespace tidewell
