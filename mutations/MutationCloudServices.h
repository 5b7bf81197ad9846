#pragma once

#include "mutations/MutationManagerOperationType.h"
#include "platform/runtime/Error.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace tidewell {

class SyncOperation;

// What the local changes hand to iCloud sync. That subsystem builds on this one, so
// the local changes cannot name its operations; it installs itself here at launch.
// Until it does, every local change is complete on its own and a change that would
// go to iCloud at once waits for the next sync pass instead: a deletion leaves its
// tombstone, a new feed or folder keeps `sync` -1.
//
// Every completion runs exactly once, on any thread.
class MutationCloudServices {
 public:
  // The cloud error codes these callers branch on.
  static constexpr int kUnknownItem = 11;
  static constexpr int kServerRecordChanged = 14;
  static constexpr int kZoneNotFound = 26;

  struct FolderRecord {
    QString guid;
    std::optional<QString> title;
    qint64 position = 0;
    std::optional<QDateTime> created;
    std::optional<QDateTime> modified;
  };

  // The fields of a new feed's Channel record; `categoryGuid` names its folder.
  struct FeedRecord {
    QString guid;
    QString url;
    std::optional<QString> title, website, icon, summary, type;
    std::optional<qint64> position, authentication;
    std::optional<QDateTime> modified;
    QString categoryGuid;
    QByteArray config;
  };

  using Completion = std::function<void(const std::optional<Error>& error)>;
  using AccountCompletion = std::function<void(const std::optional<Error>& error, bool available)>;
  using FolderFeedsCompletion = std::function<void(const std::optional<Error>& error, bool feedsFound)>;
  using FolderRecordCompletion =
      std::function<void(const std::optional<Error>& error, const std::optional<FolderRecord>& record)>;

  virtual ~MutationCloudServices() = default;

  // The installed services, or null.
  static MutationCloudServices* installed();
  // Not owned; lives as long as the process, or until another (or null) is installed.
  static void install(MutationCloudServices* services);
  // The services when a change should go to iCloud now: "defaultUseCloudKit" on,
  // services installed and the network there. Null otherwise.
  static MutationCloudServices* reachable();

  // Whether the network can be used now.
  virtual bool isConnected() const;

  // Uploads the local changes queue on the sync queue right after an edit; each
  // answers a new operation, or null when there is nothing to queue.
  virtual std::shared_ptr<SyncOperation> makeCategoryUpload() = 0;
  virtual std::shared_ptr<SyncOperation> makeChannelUpload() = 0;
  virtual std::shared_ptr<SyncOperation> makeItemsUpload() = 0;
  virtual std::shared_ptr<SyncOperation> makeItemStatusUpload(const QString& itemGuid,
                                                              const QString& itemIdentifier,
                                                              const QString& channelGuid,
                                                              MutationManagerOperationType type) = 0;
  virtual std::shared_ptr<SyncOperation> makeFeedsStatusUpload(const QStringList& channelGuids) = 0;
  virtual std::shared_ptr<SyncOperation> makeArchiveUpload() = 0;

  // The resyncs from iCloud; null when this cloud cannot make them.
  // One feed rebuilt from its records.
  virtual std::shared_ptr<SyncOperation> makeFeedResync(const QString& channelGuid);
  // Everything cleared and downloaded again; without `performSync` only cleared.
  virtual std::shared_ptr<SyncOperation> makeResyncAll(bool performSync, bool initiatedByPurging);

  // The record work the local changes wait for.
  virtual void accountStatus(AccountCompletion completion) = 0;
  // Writes the folder's record; an existing record answers kServerRecordChanged.
  virtual void saveFolderRecord(const FolderRecord& folder, Completion completion) = 0;
  // Writes the folder's record when iCloud lacks it, then the feed's record.
  virtual void saveNewFeedRecord(const FeedRecord& feed, const FolderRecord& folder,
                                 Completion completion) = 0;
  // Whether a feed record in iCloud still names the folder.
  virtual void findFeedsInFolder(const QString& categoryGuid, FolderFeedsCompletion completion) = 0;
  virtual void fetchFolderRecord(const QString& categoryGuid, FolderRecordCompletion completion) = 0;
  // A record already gone counts as deleted.
  virtual void deleteFolderRecord(const QString& categoryGuid, Completion completion) = 0;
  // The feed's record and all its article records. A record already gone counts as
  // deleted; a missing article zone answers kZoneNotFound. Answers once, after every
  // batch of deletions has ended (see FeedDeletionBatches).
  virtual void deleteFeedRecords(const QString& channelGuid, Completion completion) = 0;
};

}  // namespace tidewell
