#include "cloud/CloudDownloads.h"

#include "cloud/ChangeTokenStore.h"
#include "cloud/CloudNames.h"
#include "cloud/CloudRecordApplication.h"
#include "cloud/CloudSyncDevice.h"
#include "mutations/MutationManager.h"
#include "platform/clouddb/CloudDatabase.h"
#include "platform/clouddb/CloudFetchDatabaseChangesOperation.h"
#include "platform/clouddb/CloudFetchRecordZoneChangesOperation.h"
#include "platform/clouddb/CloudFetchRecordsOperation.h"
#include "platform/clouddb/CloudModifyRecordsOperation.h"
#include "platform/clouddb/CloudQueryOperation.h"
#include "platform/desktop/UserNotificationCenter.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/runtime/NotificationCenter.h"
#include "refresh/SaveError.h"
#include "refresh/SyncManager.h"
#include "store/AddressFunctions.h"
#include "store/Channel.h"
#include "store/Item.h"
#include "store/LogWriter.h"
#include "store/Settings.h"

#include <QSet>

#include <future>
#include <mutex>
#include <utility>

namespace tidewell {
namespace {

bool isFixedZone(const QString& name) {
  return name == CloudNames::categoryZone || name == CloudNames::channelZone ||
         name == CloudNames::itemZone || name == CloudNames::storageZone ||
         name == QLatin1String("Filter Zone") || name == CloudRecordZoneID::kDefaultZoneName;
}

bool isNetworkError(int code) {
  return code == CloudError::NetworkUnavailable || code == CloudError::NetworkFailure;
}

// Saves records whose articles hold later dates, then marks those articles in step
// when the save went through and out of step when it did not. An article the user
// changed while the save was on its way stays out of step, so that the change still
// goes up.
void pushDates(CloudSyncDevice& device, std::vector<CloudRecord> records) {
  if (records.empty()) return;
  auto save = std::make_shared<CloudModifyRecordsOperation>(std::move(records), std::vector<CloudRecordID>{});
  save->atomic = false;
  struct Outcome {
    CloudRecordID id;
    bool saved;
    QDateTime modified;  // the article's, as the record carries it
  };
  std::vector<Outcome> outcomes;
  std::mutex mutex;
  save->perRecordCompletionBlock = [&](const CloudRecord& record, const std::optional<CloudError>& error) {
    std::lock_guard lock(mutex);
    outcomes.push_back(
        {record.recordID(), !error, record.objectForKey(QStringLiteral("modified")).toDateTime()});
  };
  device.run(save);
  ManagedObjectContext& context = device.context();
  context.performAndWait([&] {
    for (const Outcome& outcome : outcomes) {
      Item* item =
          MutationManager::fetchItem(outcome.id.recordName(), outcome.id.zoneID().zoneName(), &context);
      if (!item) continue;
      if (!outcome.saved)
        item->setSync(0);
      else if (item->modified().value_or(QDateTime()) == outcome.modified)
        item->setSync(1);
    }
    if (const std::optional<StoreError> error = context.save()) {
      StorageCommon::log(QStringLiteral("Could not save the pushed dates: ") + error->message);
      context.rollback();
    }
  });
}

// Takes the notifications of articles read on another machine off the screen.
void removeDeliveredNotifications(const QStringList& identifiers) {
  if (identifiers.isEmpty()) return;
  UserNotificationCenter& center = UserNotificationCenter::defaultCenter();
  for (const QString& identifier : identifiers) center.removeDelivered(identifier);
}

// Saves back the records of deleted folders that feeds not yet in the cloud still
// need. A record another machine made again meanwhile stays as it is.
void putBackFolders(CloudSyncDevice& device, const std::vector<CloudRecord>& records) {
  for (const CloudRecord& record : records) {
    std::promise<std::optional<CloudError>> answer;
    device.database().saveRecord(
        record, [&answer](const std::optional<CloudRecord>&, const std::optional<CloudError>& error) {
          answer.set_value(error);
        });
    const std::optional<CloudError> error = answer.get_future().get();
    if (error && error->code() != CloudError::ServerRecordChanged &&
        Settings::shared().defaultEnableLogging())
      StorageCommon::log(QStringLiteral("handleCategoryDeletion ") + error->localizedDescription());
  }
}

// Applies the records of one zone fetch in pieces, and stores a zone's token only
// after the records before it are in the store.
class ZoneFetch {
 public:
  // A piece ends at the first page that reaches either bound. Every save commits
  // the pages of each index it touched, so fewer, larger pieces cost the store less;
  // the bound on texts keeps a piece of full articles to about a thousand of them in
  // memory, while small records (read marks, say) go two thousand to a save.
  static constexpr size_t kRecordsPerSave = 2000;
  static constexpr qint64 kTextBytesPerSave = 8 << 20;
  using TokenSaver = std::function<void(const CloudRecordZoneID&, const ServerChangeToken&, bool final)>;

  ZoneFetch(CloudSyncDevice& device, TokenSaver saveToken)
      : device_(device), saveToken_(std::move(saveToken)) {}

  // The per-zone errors; a whole-operation error is answered in `error`.
  QHash<CloudRecordZoneID, CloudError> run(const std::vector<CloudRecordZoneID>& zones,
                                           const QHash<CloudRecordZoneID, ServerChangeToken>& tokens,
                                           std::optional<CloudError>& error) {
    QHash<CloudRecordZoneID, CloudFetchRecordZoneChangesOperation::Configuration> configurations;
    for (const CloudRecordZoneID& zone : zones)
      configurations[zone].previousServerChangeToken = tokens.value(zone);
    auto operation = std::make_shared<CloudFetchRecordZoneChangesOperation>(zones, configurations);
    QHash<CloudRecordZoneID, CloudError> zoneErrors;
    operation->recordChangedBlock = [this](const CloudRecord& record) {
      const qint64 bytes = textBytes(record);
      // An article's fields are read here, while the store's queue applies the
      // piece before: applying them is then all that is left for the queue.
      std::optional<CloudRecordApplication::ItemFields> fields;
      if (record.recordType() == CloudNames::itemType) fields = CloudRecordApplication::itemFields(record);
      std::lock_guard lock(mutex_);
      changes_.push_back({record, record.recordID(), std::move(fields)});
      changedTextBytes_ += bytes;
    };
    operation->recordWithIDWasDeletedBlock = [this](const CloudRecordID& recordID, const QString&) {
      std::lock_guard lock(mutex_);
      changes_.push_back({std::nullopt, recordID, std::nullopt});
    };
    operation->recordZoneChangeTokensUpdatedBlock =
        [this](const CloudRecordZoneID& zone, const ServerChangeToken& token, const QByteArray&) {
          std::lock_guard lock(mutex_);
          // Pages are gathered up to a piece, and the page's token is kept until
          // they are saved.
          pendingTokens_.insert(zone, token);
          if (changes_.size() >= kRecordsPerSave || changedTextBytes_ >= kTextBytesPerSave) flush();
        };
    operation->recordZoneFetchCompletionBlock =
        [this, &zoneErrors](const CloudRecordZoneID& zone, const ServerChangeToken& token, const QByteArray&,
                            bool moreComing, const std::optional<CloudError>& zoneError) {
          std::lock_guard lock(mutex_);
          completedZones_.insert(zone);
          flush();
          // After a zone error the previous token stays: the next run asks again.
          if (zoneError)
            zoneErrors.insert(zone, *zoneError);
          else
            storeToken(zone, token, !moreComing);
          pendingTokens_.remove(zone);
        };
    std::optional<CloudError> partialFailure;
    operation->fetchRecordZoneChangesCompletionBlock =
        [&error, &partialFailure](const std::optional<CloudError>& operationError) {
          if (operationError && operationError->code() != CloudError::PartialFailure) error = operationError;
          if (operationError && operationError->code() == CloudError::PartialFailure)
            partialFailure = operationError;
        };
    device_.run(operation);
    {
      std::lock_guard lock(mutex_);
      flush();
      waitForApplying();
      // A zone the server never finished was not read: it failed, whatever the
      // operation as a whole said, or its changes would count as seen.
      for (const CloudRecordZoneID& zone : zones)
        if (!completedZones_.contains(zone) && !zoneErrors.contains(zone))
          zoneErrors.insert(zone, partialFailure
                                      ? partialFailure->partialErrorForZone(zone).value_or(*partialFailure)
                                      : error.value_or(CloudError(CloudError::InternalError)));
    }
    if (storeFailure_ && !error) error = CloudError(CloudError::InternalError, *storeFailure_);
    pushDates(device_, std::move(datePushes_));
    putBackFolders(device_, foldersToPutBack_);
    removeDeliveredNotifications(readNotifications_);
    if (changed_) device_.storeChanged();
    return zoneErrors;
  }

 private:
  // Hands the records gathered so far to the store's queue, and the tokens that
  // follow them; the server goes on with the next page meanwhile. One piece waits
  // in memory at most, so a large download never piles up.
  void flush() {
    // The piece applied before is freed only once the next one is on the store's
    // queue: freeing two thousand records here first kept the store waiting.
    const Piece applied = waitForApplying();
    if (changes_.empty() && pendingTokens_.isEmpty()) return;
    auto done = std::make_shared<std::promise<Piece>>();
    applying_ = done->get_future();
    auto piece = std::make_shared<Piece>(std::move(changes_));
    std::function<void()> apply = [this, piece, tokens = std::move(pendingTokens_), done] {
      applyChanges(*piece);
      // Only now are the records before these tokens in the store. After a piece the
      // store could not keep, no token of this fetch moves: the next run asks for
      // those records again.
      if (!storeFailure_)
        for (auto it = tokens.begin(); it != tokens.end(); ++it)
          if (!it.value().isNull()) saveToken_(it.key(), it.value(), false);
      // The records go back to be freed by the thread that waits for them: freeing
      // a thousand records is work the store's queue need not do.
      done->set_value(std::move(*piece));
    };
    // Called on the store's own queue, the piece is applied at once: waiting for a
    // block queued behind the caller would never end.
    if (device_.context().isOnQueue())
      apply();
    else
      device_.context().perform(std::move(apply));
    changes_.clear();
    changedTextBytes_ = 0;
    pendingTokens_.clear();
  }

  // What the record's texts and data occupy in memory.
  static qint64 textBytes(const CloudRecord& record) {
    qint64 bytes = 0;
    for (const QVariant& value : record.fields()) {
      if (value.typeId() == QMetaType::QString)
        bytes += qint64(sizeof(QChar)) * value.toString().size();
      else if (value.typeId() == QMetaType::QByteArray)
        bytes += value.toByteArray().size();
    }
    return bytes;
  }

  struct Change;
  using Piece = std::vector<Change>;

  // The piece the store's queue applied, handed back to be freed.
  Piece waitForApplying() {
    if (!applying_.valid()) return {};
    try {
      return applying_.get();
    } catch (const std::future_error&) {
      // The store went away with the piece unapplied; its token was not stored.
      return {};
    }
  }

  void applyChanges(const Piece& changes) {
    if (changes.empty()) return;
    ManagedObjectContext& context = device_.context();
    {
      CloudRecordApplication application(context);
      application.setOwnSaves(&device_.ownSaves());
      application.takeKnownFeeds(knownFeeds_);
      std::vector<const CloudRecord*> records;
      for (const Change& change : changes)
        if (change.record) records.push_back(&*change.record);
      application.prepareItems(records);
      // In the order the server reports them: a record deleted and made again ends made.
      for (const Change& change : changes) {
        const CloudRecordID& recordID = change.recordID;
        if (!change.record) {
          if (recordID.zoneID().zoneName() == CloudNames::categoryZone)
            application.deleteFolder(recordID.recordName());
          else if (recordID.zoneID().zoneName() == CloudNames::channelZone)
            application.deleteFeed(recordID.recordName());
          continue;
        }
        const CloudRecord& record = *change.record;
        if (record.recordType() == CloudNames::categoryType)
          application.applyFolder(record);
        else if (record.recordType() == CloudNames::channelType)
          application.applyFeed(record);
        else if (record.recordType() == CloudNames::itemType)
          application.applyItem(record, *change.itemFields);
        else
          StorageCommon::log(QStringLiteral("Skipped a record of the unknown type ") +
                             record.recordType().left(40));
      }
      for (CloudRecord& record : application.takeDatePushes()) datePushes_.push_back(std::move(record));
      const bool storeChanges = context.hasChanges();
      if (const std::optional<StoreError> saveError = context.save()) {
        const QString message = QStringLiteral("Could not save downloaded records: ") + saveError->message;
        StorageCommon::log(message);
        context.rollback();
        knownFeeds_ = {};
        if (!storeFailure_) storeFailure_ = message;
      } else {
        // Only what the records changed here is announced: a piece this machine held
        // already asks the windows and the counters for nothing.
        changed_ = changed_ || storeChanges;
        knownFeeds_ = application.knownFeeds();
        readNotifications_ += application.takeReadNotifications();
        for (CloudRecord& record : application.takeFoldersToPutBack())
          foldersToPutBack_.push_back(std::move(record));
      }
    }
  }

  void storeToken(const CloudRecordZoneID& zone, const ServerChangeToken& token, bool final) {
    if (token.isNull()) return;
    // On the store's queue, after every piece handed to it before.
    device_.context().performAndWait([&] {
      if (!storeFailure_) saveToken_(zone, token, final);
    });
  }

  CloudSyncDevice& device_;
  TokenSaver saveToken_;
  // Why a piece could not be saved; set and read on the store's queue (and read by
  // run() once the last piece is done).
  std::optional<QString> storeFailure_;
  std::mutex mutex_;
  struct Change {
    std::optional<CloudRecord> record;  // none: deleted
    CloudRecordID recordID;
    std::optional<CloudRecordApplication::ItemFields> itemFields;  // of an article record
  };
  std::vector<Change> changes_;
  qint64 changedTextBytes_ = 0;  // of the records in changes_
  QHash<CloudRecordZoneID, ServerChangeToken> pendingTokens_;
  std::vector<CloudRecord> datePushes_;
  // Kept by the store: read and written on the store's queue, used by run() at the end.
  QStringList readNotifications_;
  std::vector<CloudRecord> foldersToPutBack_;
  QSet<CloudRecordZoneID> completedZones_;  // whose fetch the server finished
  bool changed_ = false;
  std::future<Piece> applying_;                    // the piece the store's queue works on
  CloudRecordApplication::KnownFeeds knownFeeds_;  // read and written on the store's queue
};

std::optional<Error> zoneFailure(const CloudError& error) {
  return CloudSyncDevice::error(error);
}

// The cursor of the last query that had more pages, shared by every query run.
struct QueryCursor {
  std::mutex mutex;
  std::optional<CloudQueryCursor> cursor;
  QString zoneName;
};
QueryCursor& lastCursor() {
  static QueryCursor cursor;
  return cursor;
}

}  // namespace

std::optional<Error> CloudDownloads::downloadZone(const QString& zoneName) {
  const CloudRecordZoneID zone = CloudNames::zone(zoneName);
  ManagedObjectContext& context = device_.context();
  // The zone is read again from its beginning once after its token expired, and the
  // folder and feed zones once more after the user deleted them (they may have been
  // made anew).
  bool expired = false, restarted = false;
  for (;;) {
    ServerChangeToken token;
    // Only a final token allows an incremental fetch; otherwise the zone is read whole.
    if (!expired && !restarted)
      context.performAndWait([&] { token = ChangeTokenStore(context).serverToken(zoneName, true); });
    ZoneFetch fetch(device_,
                    [&context](const CloudRecordZoneID& id, const ServerChangeToken& newToken, bool final) {
                      ChangeTokenStore(context).save(id.zoneName(), newToken, final);
                    });
    std::optional<CloudError> error;
    const QHash<CloudRecordZoneID, CloudError> zoneErrors = fetch.run({zone}, {{zone, token}}, error);
    if (error) return zoneFailure(*error);
    if (!zoneErrors.contains(zone)) return std::nullopt;
    const CloudError zoneError = zoneErrors.value(zone, CloudError(CloudError::InternalError));
    if (zoneError.code() == CloudError::ChangeTokenExpired && !expired) {
      expired = true;
      continue;
    }
    if (zoneError.code() == CloudError::UserDeletedZone &&
        (zoneName == CloudNames::categoryZone || zoneName == CloudNames::channelZone) && !restarted) {
      restarted = true;
      continue;
    }
    if (zoneError.code() == CloudError::UserDeletedZone && zoneName == CloudNames::channelZone &&
        !Settings::shared().syncChannelZonePurgeConfirmed()) {
      StorageCommon::log(QStringLiteral("User deleted zone detected: ") + zoneError.localizedDescription());
      NotificationCenter::defaultCenter().post(SyncManager::userDeletedCloudContainer, false);
    }
    return zoneFailure(zoneError);
  }
}

std::optional<Error> CloudDownloads::downloadCategoryZone() {
  return downloadZone(CloudNames::categoryZone);
}
std::optional<Error> CloudDownloads::downloadChannelZone() {
  return downloadZone(CloudNames::channelZone);
}
std::optional<Error> CloudDownloads::downloadItemZone() {
  return downloadZone(CloudNames::itemZone);
}

std::optional<Error> CloudDownloads::downloadFeedZones(const QStringList& feedGuids) {
  feedZoneBatches_ = 0;
  ManagedObjectContext& context = device_.context();
  // A feed zone's token is kept on its feed.
  const ZoneFetch::TokenSaver saveToken = [&context](const CloudRecordZoneID& zone,
                                                     const ServerChangeToken& token, bool final) {
    Channel* feed = MutationManager::fetchChannel(zone.zoneName(), &context);
    if (!feed) return;
    const std::optional<ChangeToken> previous = feed->changeToken();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    feed->setChangeToken(ChangeToken{token.data(), previous ? previous->created : now,
                                     previous ? std::optional<QDateTime>(now) : std::nullopt, final});
    if (const std::optional<StoreError> error = context.save())
      StorageCommon::log(QStringLiteral("saveChangeToken(_:serverChangeToken:final:)\n") + error->message);
  };
  std::optional<Error> firstError;
  for (qsizetype start = 0; start < feedGuids.size(); start += kZonesPerDownload) {
    const QStringList batch = feedGuids.mid(start, kZonesPerDownload);
    std::vector<CloudRecordZoneID> zones;
    QHash<CloudRecordZoneID, ServerChangeToken> tokens;
    context.performAndWait([&] {
      for (const QString& guid : batch) {
        const CloudRecordZoneID zone(guid);
        zones.push_back(zone);
        if (Channel* feed = MutationManager::fetchChannel(guid, &context))
          if (const std::optional<ChangeToken> token = feed->changeToken(); token && token->final)
            tokens.insert(zone, ServerChangeToken::fromData(token->data));
      }
    });
    ++feedZoneBatches_;
    std::optional<CloudError> error;
    QHash<CloudRecordZoneID, CloudError> zoneErrors = ZoneFetch(device_, saveToken).run(zones, tokens, error);
    // Zones whose token expired are read again from their beginning in this run; each
    // keeps its old token until that read stores a new one.
    std::vector<CloudRecordZoneID> expired;
    for (auto it = zoneErrors.begin(); it != zoneErrors.end();) {
      if (it.value().code() != CloudError::ChangeTokenExpired) {
        ++it;
        continue;
      }
      expired.push_back(it.key());
      it = zoneErrors.erase(it);
    }
    if (!error && !expired.empty()) zoneErrors.insert(ZoneFetch(device_, saveToken).run(expired, {}, error));
    if (error) {
      if (!firstError) firstError = zoneFailure(*error);
      continue;
    }
    if (!firstError && !zoneErrors.isEmpty()) firstError = zoneFailure(zoneErrors.begin().value());
  }
  return firstError;
}

QStringList CloudDownloads::unfinishedFeedZones() {
  QStringList guids;
  ManagedObjectContext& context = device_.context();
  context.performAndWait([&] {
    StoreError error;
    const std::vector<ManagedObject*> feeds = context.fetch(
        FetchRequest(Channel::entity(), Predicate::fromFormat(QStringLiteral("system == 0"), {})), &error);
    for (ManagedObject* object : feeds) {
      const auto* feed = static_cast<Channel*>(object);
      const QString guid = feed->guid().value_or(QString());
      if (!StorageCommon::isAddressLike(guid)) continue;
      const std::optional<ChangeToken> token = feed->changeToken();
      if (!token || !token->final) guids << guid;
    }
  });
  return guids;
}

std::optional<Error> CloudDownloads::downloadZones() {
  if (std::optional<Error> error = device_.accountError()) return error;
  ManagedObjectContext& context = device_.context();
  QSet<QString> changed, deleted, purged;
  ServerChangeToken newToken;
  std::optional<CloudError> fetchError;
  for (int attempt = 0; attempt < 2; ++attempt) {
    ServerChangeToken previous;
    if (attempt == 0)
      context.performAndWait(
          [&] { previous = ChangeTokenStore(context).serverToken(CloudNames::serverZone); });
    changed.clear(), deleted.clear(), purged.clear();
    fetchError.reset();
    auto fetch = std::make_shared<CloudFetchDatabaseChangesOperation>(previous);
    std::mutex mutex;
    fetch->recordZoneWithIDChangedBlock = [&](const CloudRecordZoneID& zone) {
      std::lock_guard lock(mutex);
      changed.insert(zone.zoneName());
    };
    fetch->recordZoneWithIDWasDeletedBlock = [&](const CloudRecordZoneID& zone) {
      std::lock_guard lock(mutex);
      deleted.insert(zone.zoneName());
    };
    fetch->recordZoneWithIDWasPurgedBlock = [&](const CloudRecordZoneID& zone) {
      std::lock_guard lock(mutex);
      purged.insert(zone.zoneName());
    };
    fetch->fetchDatabaseChangesCompletionBlock = [&](const ServerChangeToken& token, bool,
                                                     const std::optional<CloudError>& error) {
      std::lock_guard lock(mutex);
      newToken = token;
      fetchError = error;
    };
    device_.run(fetch);
    if (!fetchError || fetchError->code() != CloudError::ChangeTokenExpired) break;
  }
  if (fetchError && isNetworkError(fetchError->code())) return std::nullopt;

  if ((purged.contains(CloudNames::channelZone) || deleted.contains(CloudNames::channelZone)) &&
      !Settings::shared().syncChannelZonePurgeConfirmed()) {
    StorageCommon::log(purged.contains(CloudNames::channelZone)
                           ? QStringLiteral("Channel Zone purge detected")
                           : QStringLiteral("Channel Zone data reset detected"));
    NotificationCenter::defaultCenter().post(SyncManager::userDeletedCloudContainer, false);
    return std::nullopt;
  }

  // Feeds whose own zone is gone go with it.
  bool feedsDeleted = false;
  context.performAndWait([&] {
    CloudRecordApplication application(context);
    for (const QString& zone : deleted + purged) {
      if (isFixedZone(zone) || !MutationManager::fetchChannel(zone, &context)) continue;
      application.deleteFeed(zone);
      StorageCommon::log(QStringLiteral("Deleted a feed whose zone was deleted"));
      feedsDeleted = true;
    }
    if (feedsDeleted && context.save()) context.rollback();
  });
  if (feedsDeleted) NotificationCenter::defaultCenter().post(QStringLiteral("feedsDeleted"));

  // Every zone that changed or was never read to the end.
  bool categoryDue = changed.contains(CloudNames::categoryZone);
  bool channelDue = changed.contains(CloudNames::channelZone);
  bool itemDue = changed.contains(CloudNames::itemZone);
  context.performAndWait([&] {
    ChangeTokenStore tokens(context);
    categoryDue = categoryDue || !tokens.load(CloudNames::categoryZone, true);
    channelDue = channelDue || !tokens.load(CloudNames::channelZone, true);
    itemDue = itemDue || !tokens.load(CloudNames::itemZone, true);
  });

  std::optional<Error> firstError = fetchError ? zoneFailure(*fetchError) : std::optional<Error>();
  auto keep = [&firstError](std::optional<Error> error) {
    if (error && !firstError) firstError = std::move(error);
  };
  if (categoryDue) keep(downloadCategoryZone());
  if (channelDue) {
    // A download that was cut off is first completed by a query; one that never
    // began reads the zone from its beginning anyway.
    bool channelCutOff = false;
    context.performAndWait([&] {
      ChangeTokenStore tokens(context);
      channelCutOff =
          tokens.load(CloudNames::channelZone).has_value() && !tokens.load(CloudNames::channelZone, true);
    });
    if (channelCutOff) keep(downloadChannelQuery());
    keep(downloadChannelZone());
  }
  if (itemDue) {
    bool itemCutOff = false;
    context.performAndWait([&] {
      ChangeTokenStore tokens(context);
      itemCutOff = tokens.load(CloudNames::itemZone).has_value() && !tokens.load(CloudNames::itemZone, true);
    });
    if (itemCutOff) keep(downloadItemQuery(CloudNames::itemZone));
    keep(downloadItemZone());
  }

  QStringList feedZones;
  context.performAndWait([&] {
    for (const QString& zone : changed)
      if (!isFixedZone(zone) && StorageCommon::isAddressLike(zone) &&
          MutationManager::fetchChannel(zone, &context))
        feedZones << zone;
  });
  for (const QString& guid : unfinishedFeedZones())
    if (!feedZones.contains(guid)) feedZones << guid;
  if (!feedZones.isEmpty()) keep(downloadFeedZones(feedZones));

  // The database token moves only when every download it called for succeeded, so a
  // failed zone is asked for again next time.
  if (!firstError && !newToken.isNull())
    context.performAndWait([&] { ChangeTokenStore(context).save(CloudNames::serverZone, newToken, true); });
  return firstError;
}

std::optional<Error> CloudDownloads::downloadChannelQuery() {
  if (std::optional<Error> error = device_.accountError()) return error;
  ManagedObjectContext& context = device_.context();
  bool feedsChanged = false;
  const std::optional<CloudError> queryError = device_.runQuery(
      CloudQuery(CloudNames::channelType, Predicate::truePredicate()),
      CloudNames::zone(CloudNames::channelZone), std::nullopt, [&](std::vector<CloudRecord>& records) {
        context.performAndWait([&] {
          CloudRecordApplication application(context);
          for (const CloudRecord& record : records)
            if (application.applyFeed(record)) feedsChanged = true;
        });
        return true;
      });
  if (queryError) return zoneFailure(*queryError);
  std::optional<Error> failure;
  bool saved = false;
  context.performAndWait([&] {
    if (!context.hasChanges()) return;
    if (const std::optional<StoreError> error = context.save()) {
      StorageCommon::log(QStringLiteral("Could not save queried feeds: ") + error->message);
      context.rollback();
      failure = saveError(*error);
      return;
    }
    saved = true;
  });
  // A run that changed nothing asks the windows and the counters for nothing.
  if (saved && feedsChanged) device_.storeChanged();
  return failure;
}

std::optional<Error> CloudDownloads::downloadItemQuery(const QString& zoneName, int maxPages) {
  if (std::optional<Error> error = device_.accountError()) return error;
  const std::optional<QDateTime> lastSync = Settings::shared().defaultLastSyncDate();
  CloudQuery query(
      CloudNames::itemType,
      lastSync ? Predicate::fromFormat(QStringLiteral("modificationDate > %@"), {lastSync->addSecs(-3600)})
               : Predicate::truePredicate());
  query.sortDescriptors = {SortDescriptor(QStringLiteral("channelUrl"))};
  std::optional<CloudQueryCursor> cursor;
  {
    QueryCursor& last = lastCursor();
    std::lock_guard lock(last.mutex);
    if (last.zoneName == zoneName) cursor = last.cursor;
  }
  ManagedObjectContext& context = device_.context();
  // Of the articles applied since the last save.
  QStringList readNotifications;
  auto save = [&] {
    context.performAndWait([&] {
      if (!context.hasChanges()) return;
      ++querySaves_;
      if (const std::optional<StoreError> error = context.save()) {
        StorageCommon::log(QStringLiteral("Could not save queried articles: ") + error->message);
        context.rollback();
        readNotifications.clear();
      }
    });
    removeDeliveredNotifications(std::exchange(readNotifications, {}));
  };
  querySaves_ = 0;
  // Continuation pages of this zone since the last save: a long first download
  // reaches the store in pieces rather than page by page.
  int counter = 0;
  for (int page = 0; maxPages == 0 || page < maxPages; ++page) {
    const bool continuation = cursor.has_value();
    auto operation = continuation ? std::make_shared<CloudQueryOperation>(*cursor)
                                  : std::make_shared<CloudQueryOperation>(query);
    operation->zoneID = CloudNames::zone(zoneName);
    std::vector<CloudRecord> records;
    std::optional<CloudError> queryError;
    std::optional<CloudQueryCursor> next;
    operation->recordFetchedBlock = [&records](const CloudRecord& record) { records.push_back(record); };
    operation->queryCompletionBlock = [&](const std::optional<CloudQueryCursor>& nextCursor,
                                          const std::optional<CloudError>& error) {
      next = nextCursor;
      queryError = error;
    };
    device_.run(operation);
    QueryCursor& last = lastCursor();
    if (queryError) {
      // A continuation that failed is not tried again: the next query starts over.
      // What was applied stays in the context for its next save.
      if (continuation) {
        std::lock_guard lock(last.mutex);
        last.cursor.reset();
        last.zoneName.clear();
      }
      return zoneFailure(*queryError);
    }
    context.performAndWait([&] {
      CloudRecordApplication application(context);
      application.setOwnSaves(&device_.ownSaves());
      std::vector<const CloudRecord*> pointers;
      for (const CloudRecord& record : records) pointers.push_back(&record);
      application.prepareItems(pointers);
      for (const CloudRecord& record : records) application.applyItem(record);
      readNotifications += application.takeReadNotifications();
    });
    if (!next) {
      {
        std::lock_guard lock(last.mutex);
        last.cursor.reset();
        last.zoneName.clear();
      }
      save();
      return std::nullopt;
    }
    bool saveNow = false;
    {
      std::lock_guard lock(last.mutex);
      if (last.zoneName == zoneName) {
        if (++counter >= kContinuationPagesPerSave) {
          saveNow = true;
          counter = 0;
        }
      } else {
        counter = 0;
      }
      last.cursor = next;
      last.zoneName = zoneName;
    }
    if (saveNow) save();
    cursor = next;
  }
  save();  // stopped before the last page: the cursor stays for the next query
  return std::nullopt;
}

std::optional<Error> CloudDownloads::readItemRecord(const CloudRecordID& recordID) {
  if (recordID.recordName().isEmpty() || recordID.recordName().toUtf8().size() >= 256 ||
      recordID.zoneID().zoneName().toUtf8().size() >= 256) {
    StorageCommon::log(QStringLiteral("Ignored a push naming an invalid article record"));
    return std::nullopt;
  }
  auto fetch = std::make_shared<CloudFetchRecordsOperation>(std::vector<CloudRecordID>{recordID});
  std::optional<CloudRecord> fetched;
  std::optional<CloudError> fetchError;
  fetch->fetchRecordsCompletionBlock = [&](const QHash<CloudRecordID, CloudRecord>& records,
                                           const std::optional<CloudError>& error) {
    if (records.contains(recordID)) fetched = records.value(recordID);
    fetchError = error;
  };
  device_.run(fetch);
  if (!fetched) {
    // A push naming a record that is not there is only logged.
    const std::optional<CloudError> itemError =
        fetchError ? fetchError->partialErrorForRecord(recordID) : std::nullopt;
    if (itemError &&
        (itemError->code() == CloudError::UnknownItem || itemError->code() == CloudError::ZoneNotFound ||
         itemError->code() == CloudError::UserDeletedZone)) {
      StorageCommon::log(QStringLiteral("A pushed article record is not in the sync database"));
      return std::nullopt;
    }
    return fetchError ? zoneFailure(*fetchError) : std::nullopt;
  }
  if (fetched->recordType() != CloudNames::itemType) return std::nullopt;
  ManagedObjectContext& context = device_.context();
  std::vector<CloudRecord> datePushes;
  QStringList readNotifications;
  bool changed = false;
  std::optional<Error> failure;
  context.performAndWait([&] {
    CloudRecordApplication application(context);
    application.setOwnSaves(&device_.ownSaves());
    if (application.applyItem(*fetched) && context.hasChanges()) {
      if (const std::optional<StoreError> error = context.save()) {
        StorageCommon::log(QStringLiteral("Could not save an article record: ") + error->message);
        context.rollback();
        failure = saveError(*error);
      } else {
        changed = true;
        readNotifications = application.takeReadNotifications();
      }
    }
    datePushes = application.takeDatePushes();
  });
  pushDates(device_, std::move(datePushes));
  removeDeliveredNotifications(readNotifications);
  if (changed) device_.storeChanged();
  return failure;
}

}  // namespace tidewell
