#pragma once

#include "platform/clouddb/CloudQuery.h"
#include "platform/clouddb/CloudRecord.h"
#include "platform/clouddb/CloudSavePolicy.h"
#include "platform/clouddb/CloudServer.h"
#include "platform/clouddb/CloudServerSupport.h"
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

class SqliteConnection;

// The private database of one container kept in a folder on this machine: one SQLite file
// "CloudDatabase.sqlite" (WAL, busy timeout) in the container folder, with the
// asset files beside it. Every device (instance of the program) that points at the
// folder opens its own CloudServer on the same file, so processes share the data
// the way two Macs share one iCloud account.
//
// Every change takes the next number of one database-wide sequence; change tokens
// name a point in that sequence. Deleted records and zones leave a deletion entry
// for change fetches; entries older than kDeletionRetentionDays are dropped, and a
// token from before a dropped entry is refused as expired.
//
// Members are safe from any thread; they throw CloudError when the whole request
// fails. Per-item failures come back in the results.
class CloudFolderServer : public CloudServer {
 public:
  static inline const QString kFileName = QStringLiteral("CloudDatabase.sqlite");

  // Makes the container folder (mode 0700) and the database when missing.
  static std::shared_ptr<CloudFolderServer> open(const QString& containerFolder,
                                                 QString* errorText = nullptr);
  ~CloudFolderServer() override;

  QString containerFolder() const { return folder_; }

  // Zones. The default zone always exists and can be neither saved nor deleted.
  std::vector<ItemOutcome> fetchRecordZones(const std::vector<CloudRecordZoneID>& zoneIDs) override;
  std::vector<CloudRecordZoneID> allRecordZones() override;
  // Saving a zone the user deleted brings it back, empty.
  std::vector<ItemOutcome> saveRecordZones(const std::vector<CloudRecordZoneID>& zoneIDs) override;
  std::vector<ItemOutcome> deleteRecordZones(const std::vector<CloudRecordZoneID>& zoneIDs) override;

  DatabaseChangesPage databaseChanges(const ServerChangeToken& since, int limit) override;

  // Throws ZoneNotFound, UserDeletedZone or ChangeTokenExpired for the zone.
  ZoneChangesPage zoneChanges(const CloudRecordZoneID& zoneID, const ServerChangeToken& since, int limit,
                              const std::optional<QStringList>& desiredKeys) override;

  std::vector<RecordFetch> fetchRecords(const std::vector<CloudRecordID>& recordIDs,
                                        const std::optional<QStringList>& desiredKeys) override;

  // Queues the silent pushes of the subscriptions the changes match for every
  // registered device but `senderDevice`.
  ModifyOutcome modifyRecords(const std::vector<CloudRecord>& recordsToSave,
                              const std::vector<CloudRecordID>& recordIDsToDelete, CloudSavePolicy policy,
                              bool atomic, const QString& senderDevice) override;

  // The IDs of the records the query selects, in its order.
  std::vector<CloudRecordID> matchQuery(const CloudQuery& query, const CloudRecordZoneID& zoneID) override;

  std::vector<ItemOutcome> saveSubscriptions(const std::vector<CloudSubscription>& subscriptions) override;
  std::vector<ItemOutcome> deleteSubscriptions(const QStringList& subscriptionIDs) override;
  std::vector<CloudSubscription> allSubscriptions() override;

  // Silent pushes: a registered device receives them; the file pushSignalPath()
  // grows whenever one is queued for it.
  void registerDevice(const QString& deviceID) override;
  void unregisterDevice(const QString& deviceID) override;
  std::vector<QVariantMap> takePushes(const QString& deviceID) override;
  QString pushSignalPath(const QString& deviceID) const override;

  // For tests: the account's storage limit over record fields and assets (none:
  // unlimited); forgetting every deletion entry, so every token issued so far
  // expires; and the user deleting a zone's data in the system settings.
  void setQuotaLimit(std::optional<qint64> bytes) override;
  void expireChangeTokens() override;
  void markZoneDeletedByUser(const CloudRecordZoneID& zoneID) override;

 private:
  class Transaction;
  struct StoredRecord;
  struct AssetIntake;

  CloudFolderServer(QString folder, std::unique_ptr<SqliteConnection> connection);

  void createSchema();
  void execute(const QString& sql, const QVariantList& values = {});
  QVariant scalar(const QString& sql, const QVariantList& values = {});

  qint64 currentSequence();
  qint64 nextSequence();
  qint64 horizon();
  void pruneDeletions();

  ServerChangeToken makeToken(const QString& zoneName, qint64 epoch, qint64 sequence, qint64 baseline) const;
  cloudserver::TokenPosition readToken(const ServerChangeToken& token, const QString& zoneName, qint64 epoch);

  using ZoneRow = cloudserver::ZoneRow;
  std::optional<ZoneRow> zoneRow(const QString& zoneName);
  std::optional<ZoneRow> zoneRow(SqliteConnection& connection, const QString& zoneName);
  std::optional<CloudError> zoneError(const CloudRecordZoneID& zoneID);
  std::optional<CloudError> zoneError(SqliteConnection& connection, const CloudRecordZoneID& zoneID);
  std::optional<ZoneRow> liveZone(const CloudRecordZoneID& zoneID);  // throws the zone's error
  void touchZone(const QString& zoneName, qint64 sequence);
  void removeZoneContents(const QString& zoneName, QSet<QString>& releasedAssets);

  std::optional<StoredRecord> storedRecord(const CloudRecordID& recordID);
  std::optional<StoredRecord> storedRecord(SqliteConnection& connection, const CloudRecordID& recordID);
  // `existingRow`: the row of the stored record the save changes.
  void writeRecord(const CloudRecord& record, qint64 sequence, const std::optional<qint64>& existingRow);
  SaveOutcome saveRecord(const CloudRecord& record, const AssetIntake& intake, std::size_t index,
                         CloudSavePolicy policy, std::vector<cloudserver::RecordEvent>& events,
                         QSet<QString>& written, QSet<QString>& released);
  ItemOutcome deleteRecord(const CloudRecordID& recordID, std::vector<cloudserver::RecordEvent>& events,
                           QSet<QString>& released);
  void checkQuota();

  AssetIntake takeInAssets(const std::vector<CloudRecord>& records);
  CloudRecord deliverable(const CloudRecord& stored, const std::optional<QStringList>& desiredKeys) const;
  QVariant deliverableValue(const QVariant& value) const;
  QString assetPath(const QString& fileName) const;
  void removeAssets(const QSet<QString>& fileNames) const;

  QSet<QString> queuePushes(const std::vector<cloudserver::RecordEvent>& events, const QString& senderDevice);
  void signalDevices(const QSet<QString>& deviceIDs) const;

  // The connection of record fetches, opened when first needed; held under
  // readerMutex_. A fetch then waits for none of this device's saves and reads what
  // was committed when it began, as a fetch from another device always did.
  SqliteConnection* reader();

  const QString folder_;
  mutable std::mutex mutex_;
  std::unique_ptr<SqliteConnection> connection_;
  mutable std::mutex readerMutex_;  // taken after mutex_ where both are held
  std::unique_ptr<SqliteConnection> reader_;
  QByteArray secret_;
};

}  // namespace tidewell
