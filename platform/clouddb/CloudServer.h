#pragma once

#include "platform/clouddb/CloudError.h"
#include "platform/clouddb/CloudQuery.h"
#include "platform/clouddb/CloudRecord.h"
#include "platform/clouddb/CloudSavePolicy.h"
#include "platform/clouddb/CloudSubscription.h"
#include "platform/clouddb/ServerChangeToken.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tidewell {

// The private database of one container as the server holds it, whichever server
// that is: a container folder on this machine (CloudFolderServer) or a PostgreSQL
// server (PostgresCloudServer). Every device (instance of the program) opens its
// own CloudServer on the same data, so devices share it the way two Macs share one
// iCloud account.
//
// Members are safe from any thread; they throw CloudError when the whole request
// fails. Per-item failures come back in the results.
class CloudServer {
 public:
  // Deletion entries older than this are dropped; a token from before a dropped
  // entry is refused as expired.
  static constexpr int kDeletionRetentionDays = 30;

  // The container-folder server (see CloudFolderServer::open).
  static std::shared_ptr<CloudServer> open(const QString& containerFolder, QString* errorText = nullptr);
  CloudServer() = default;
  virtual ~CloudServer() = default;
  CloudServer(const CloudServer&) = delete;
  CloudServer& operator=(const CloudServer&) = delete;

  // Zones. The default zone always exists and can be neither saved nor deleted.
  struct ItemOutcome {
    std::optional<CloudError> error;
  };
  virtual std::vector<ItemOutcome> fetchRecordZones(const std::vector<CloudRecordZoneID>& zoneIDs) = 0;
  virtual std::vector<CloudRecordZoneID> allRecordZones() = 0;
  // Saving a zone the user deleted brings it back, empty.
  virtual std::vector<ItemOutcome> saveRecordZones(const std::vector<CloudRecordZoneID>& zoneIDs) = 0;
  virtual std::vector<ItemOutcome> deleteRecordZones(const std::vector<CloudRecordZoneID>& zoneIDs) = 0;

  struct DatabaseChange {
    enum Kind { Changed, Deleted, Purged };
    Kind kind = Changed;
    CloudRecordZoneID zoneID;
  };
  struct DatabaseChangesPage {
    std::vector<DatabaseChange> changes;
    ServerChangeToken token;
    bool moreComing = false;
  };
  virtual DatabaseChangesPage databaseChanges(const ServerChangeToken& since, int limit) = 0;

  struct ZoneChange {
    std::optional<CloudRecord> record;  // absent for a deletion
    CloudRecordID deletedRecordID;
    QString deletedRecordType;
  };
  struct ZoneChangesPage {
    std::vector<ZoneChange> changes;
    ServerChangeToken token;
    bool moreComing = false;
  };
  // Throws ZoneNotFound, UserDeletedZone or ChangeTokenExpired for the zone.
  virtual ZoneChangesPage zoneChanges(const CloudRecordZoneID& zoneID, const ServerChangeToken& since,
                                      int limit, const std::optional<QStringList>& desiredKeys) = 0;

  struct RecordFetch {
    std::optional<CloudRecord> record;
    std::optional<CloudError> error;
  };
  virtual std::vector<RecordFetch> fetchRecords(const std::vector<CloudRecordID>& recordIDs,
                                                const std::optional<QStringList>& desiredKeys) = 0;

  struct SaveOutcome {
    CloudRecord record;  // as saved: dates and change tag set, no changed keys
    std::optional<CloudError> error;
  };
  struct ModifyOutcome {
    std::vector<SaveOutcome> saves;
    std::vector<ItemOutcome> deletes;
  };
  // Queues the silent pushes of the subscriptions the changes match for every
  // registered device but `senderDevice`.
  virtual ModifyOutcome modifyRecords(const std::vector<CloudRecord>& recordsToSave,
                                      const std::vector<CloudRecordID>& recordIDsToDelete,
                                      CloudSavePolicy policy, bool atomic, const QString& senderDevice) = 0;

  // The IDs of the records the query selects, in its order.
  virtual std::vector<CloudRecordID> matchQuery(const CloudQuery& query, const CloudRecordZoneID& zoneID) = 0;

  virtual std::vector<ItemOutcome> saveSubscriptions(const std::vector<CloudSubscription>& subscriptions) = 0;
  virtual std::vector<ItemOutcome> deleteSubscriptions(const QStringList& subscriptionIDs) = 0;
  virtual std::vector<CloudSubscription> allSubscriptions() = 0;

  // Silent pushes: a registered device receives them, even those sent while it was
  // away from the server. waitForPushes() blocks until pushes may have come for the
  // device or the time is up; it answers at once (false) on a server that signals
  // through pushSignalPath() instead, a file that grows whenever a push is queued.
  virtual void registerDevice(const QString& deviceID) = 0;
  virtual void unregisterDevice(const QString& deviceID) = 0;
  virtual std::vector<QVariantMap> takePushes(const QString& deviceID) = 0;
  virtual QString pushSignalPath(const QString& deviceID) const = 0;
  virtual bool waitForPushes(const QString& deviceID, int timeoutMilliseconds);

  // Whether this device can use the account now: nothing when it can, otherwise
  // why not (NotAuthenticated for a refused login, a network error for a server
  // that cannot be reached).
  virtual std::optional<CloudError> checkAccount();

  // For tests: the account's storage limit over record fields and assets (none:
  // unlimited); forgetting every deletion entry, so every token issued so far
  // expires; and the user deleting a zone's data in the system settings.
  virtual void setQuotaLimit(std::optional<qint64> bytes) = 0;
  virtual void expireChangeTokens() = 0;
  virtual void markZoneDeletedByUser(const CloudRecordZoneID& zoneID) = 0;
};

}  // namespace tidewell
