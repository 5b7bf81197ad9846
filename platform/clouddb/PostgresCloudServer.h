#pragma once

#include "platform/clouddb/CloudServer.h"
#include "platform/clouddb/CloudServerSupport.h"
#include "platform/clouddb/PostgresConnection.h"

#include <QHash>
#include <QSet>

#include <atomic>
#include <memory>
#include <mutex>

namespace tidewell {

// The private database kept on a PostgreSQL server that the user runs or rents, so
// that devices on several machines share it. Every device opens its own
// PostgresCloudServer on the same database.
//
// Changes take their numbers from a server-side sequence; a writing transaction
// holds the database's write lock, so numbers are handed out in commit order and
// change tokens never skip a change. Assets live in large objects and travel in
// pieces. Pushes wait in a table for their device and a notice on the device's
// channel wakes it; a device that was cut off collects what waited when it is back.
//
// A lost connection fails the request with NetworkFailure and is made again on the
// next request.
class PostgresCloudServer : public CloudServer {
 public:
  // Connects and prepares the schema. `downloadFolder` receives the files of
  // delivered assets. A server that cannot be reached or refuses the login now
  // still gives a server, which tries again with every request; a database it
  // cannot use (another schema version) gives none.
  static std::shared_ptr<PostgresCloudServer> open(const PostgresServerAddress& address,
                                                   const QString& downloadFolder,
                                                   QString* errorText = nullptr);
  ~PostgresCloudServer() override;

  std::optional<CloudError> checkAccount() override;

  std::vector<ItemOutcome> fetchRecordZones(const std::vector<CloudRecordZoneID>& zoneIDs) override;
  std::vector<CloudRecordZoneID> allRecordZones() override;
  std::vector<ItemOutcome> saveRecordZones(const std::vector<CloudRecordZoneID>& zoneIDs) override;
  std::vector<ItemOutcome> deleteRecordZones(const std::vector<CloudRecordZoneID>& zoneIDs) override;
  DatabaseChangesPage databaseChanges(const ServerChangeToken& since, int limit) override;
  ZoneChangesPage zoneChanges(const CloudRecordZoneID& zoneID, const ServerChangeToken& since, int limit,
                              const std::optional<QStringList>& desiredKeys) override;
  std::vector<RecordFetch> fetchRecords(const std::vector<CloudRecordID>& recordIDs,
                                        const std::optional<QStringList>& desiredKeys) override;
  ModifyOutcome modifyRecords(const std::vector<CloudRecord>& recordsToSave,
                              const std::vector<CloudRecordID>& recordIDsToDelete, CloudSavePolicy policy,
                              bool atomic, const QString& senderDevice) override;
  std::vector<CloudRecordID> matchQuery(const CloudQuery& query, const CloudRecordZoneID& zoneID) override;
  std::vector<ItemOutcome> saveSubscriptions(const std::vector<CloudSubscription>& subscriptions) override;
  std::vector<ItemOutcome> deleteSubscriptions(const QStringList& subscriptionIDs) override;
  std::vector<CloudSubscription> allSubscriptions() override;
  void registerDevice(const QString& deviceID) override;
  void unregisterDevice(const QString& deviceID) override;
  std::vector<QVariantMap> takePushes(const QString& deviceID) override;
  QString pushSignalPath(const QString& deviceID) const override;
  // Also answers true once the device's listening connection was made again, so
  // that the pushes sent meanwhile are collected.
  bool waitForPushes(const QString& deviceID, int timeoutMilliseconds) override;
  void setQuotaLimit(std::optional<qint64> bytes) override;
  void expireChangeTokens() override;
  void markZoneDeletedByUser(const CloudRecordZoneID& zoneID) override;

 private:
  class Transaction;
  struct RecordEvent;
  using ZoneRow = cloudserver::ZoneRow;

  PostgresCloudServer(PostgresServerAddress address, QString downloadFolder);

  // The connection of writes, and of everything else but the reads below.
  PostgresConnection& connection();
  template <typename Work>
  auto withConnection(Work&& work);
  // A second connection for record and change reads, so that a read does not wait
  // for this device's write in progress.
  PostgresConnection& reader();
  template <typename Work>
  auto withReader(Work&& work);

  qint64 nextSequence();
  void pruneDeletions();
  // The newest expired deletion: the statement, and the pruning up to its answer.
  static PostgresConnection::Statement expiredDeletionsStatement();
  void pruneDeletionsUpTo(qint64 newest);
  ServerChangeToken makeToken(const QString& zoneName, qint64 epoch, qint64 sequence, qint64 baseline) const;

  // What a change read needs first; the zone's epoch when a zone is read.
  struct ChangeRead {
    qint64 current = 0, horizon = 0, epoch = 0;
  };
  ChangeRead openChangeRead(PostgresConnection& connection, const std::optional<CloudRecordZoneID>& zoneID);

  std::optional<ZoneRow> zoneRow(PostgresConnection& connection, const QString& zoneName);
  std::optional<CloudError> zoneError(PostgresConnection& connection, const CloudRecordZoneID& zoneID);
  ZoneRow liveZone(PostgresConnection& connection, const CloudRecordZoneID& zoneID);
  void removeZoneContents(const QString& zoneName);

  std::optional<CloudRecord> storedRecord(const CloudRecordID& recordID);
  CloudRecord recordFromRow(const CloudRecordID& recordID, const PostgresResult& rows, int row);
  // The reads and writes of one request's records, gathered so that they cost a few
  // round trips to the server rather than several for every record.
  struct SaveBatch;
  void prepareSaveBatch(SaveBatch& batch, const std::vector<CloudRecord>& records,
                        const QString& senderDevice);
  // The reads of the records named, one per zone; `zones` gets their zones in order.
  static std::vector<PostgresConnection::Statement> storedRecordsStatements(
      const std::vector<CloudRecordID>& recordIDs, std::vector<CloudRecordZoneID>& zones);
  void takeStoredRecords(const PostgresResult& rows, const CloudRecordZoneID& zoneID,
                         QHash<CloudRecordID, CloudRecord>& found);
  void writeRecord(const CloudRecord& record, qint64 sequence, SaveBatch& batch);
  void writeSaveBatch(SaveBatch& batch, std::vector<PostgresConnection::Statement>& writes);
  SaveOutcome saveRecord(const CloudRecord& record, const std::optional<QVariantMap>& sentFields,
                         CloudSavePolicy policy, std::vector<RecordEvent>& events, QSet<quint32>& written,
                         QSet<quint32>& released, SaveBatch& batch);
  ItemOutcome deleteRecord(const CloudRecordID& recordID, std::vector<RecordEvent>& events,
                           QSet<quint32>& released);
  void checkQuota(qint64 limit);

  std::optional<QVariantMap> takeInAssets(const QVariantMap& fields);
  CloudRecord deliverable(PostgresConnection& connection, const CloudRecord& stored,
                          const std::optional<QStringList>& desiredKeys);
  QVariant deliverableValue(PostgresConnection& connection, const QVariant& value);
  void releaseAssets(const QSet<quint32>& oids);

  // Adds the pushes of `events` for the devices to `writes`.
  void queuePushes(const std::vector<RecordEvent>& events, const QStringList& devices,
                   const std::vector<CloudSubscription>& subscriptions,
                   std::vector<PostgresConnection::Statement>& writes);

  const PostgresServerAddress address_;
  const QString downloadFolder_;
  std::mutex mutex_;
  std::unique_ptr<PostgresConnection> connection_;
  std::mutex readerMutex_;
  std::unique_ptr<PostgresConnection> reader_;
  std::atomic<bool> prepared_{false};  // the schema is ready and secret_ set
  QByteArray secret_;
  std::mutex listenerMutex_;
  QHash<QString, std::shared_ptr<PostgresConnection>> listeners_;
};

}  // namespace tidewell
