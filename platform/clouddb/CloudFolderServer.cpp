/*
 * Runs the cloud server on a SQLite file and plain folders inside a container folder, with writes
 * taking the write lock at once so that processes sharing the folder see one database. Most calls
 * take mutex_, open a transaction and work through execute, scalar and eachRow, which turn SQLite
 * failures into InternalError. A global sequence in the meta table stamps every zone and record
 * change, and change tokens are signed positions in that sequence. Asset files are copied into the
 * asset folder on save and copied out again on each delivery; files no stored record names any
 * more are removed after commit.
 */
#include "platform/clouddb/CloudFolderServer.h"

#include "platform/clouddb/CloudFieldCoding.h"
#include "platform/clouddb/CloudQueryNotification.h"
#include "platform/clouddb/CloudRecordKeyValueObject.h"
#include "platform/clouddb/CloudServerSupport.h"
#include "platform/objectstore/SqliteConnection.h"
#include "platform/paths/Paths.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QLoggingCategory>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QUuid>

#include <algorithm>
#include <functional>

namespace tidewell {

using namespace cloudserver;

Q_LOGGING_CATEGORY(cloudServerLog, "tidewell.clouddb.server")

namespace {

const QString kAssetFolderName = QStringLiteral("Assets");
const QString kDownloadFolderName = QStringLiteral("AssetDownloads");
const QString kPushFolderName = QStringLiteral("Pushes");

// Names read back from the shared file choose files in the container; only names
// this server could have made are used.
bool isPlainFileName(const QString& name) {
  // Rejects empty and dot names, any slash and NUL, so a name can only point at a file directly
  // inside its folder.
  return !name.isEmpty() && name != u"." && name != u".." && !name.contains(QLatin1Char('/')) &&
         !name.contains(QChar(0));
}

}  // namespace

// Pairs a record read from the records table with its rowid, so that a later save can update that
// exact row.
struct CloudFolderServer::StoredRecord {
  CloudRecord record;  // fields in server form: assets name files of the asset folder
  qint64 row = 0;      // the row of the records table that holds it
};

// Built by takeInAssets before the write transaction. fields is indexed like recordsToSave, and
// files lists every copy made, so the copies can be removed when the save fails or when nothing
// keeps them.
struct CloudFolderServer::AssetIntake {
  // Per record to save: its fields in server form, or nothing when an asset file
  // could not be read.
  std::vector<std::optional<QVariantMap>> fields;
  QSet<QString> files;
};

// Rolls back on destruction unless commit ran, so any throw between begin and commit leaves the
// database as it was.
class CloudFolderServer::Transaction {
 public:
  // A writing transaction takes the write lock at once, so that two processes never
  // both read and then both try to write.
  Transaction(CloudFolderServer& server, bool write) : Transaction(*server.connection_, write) {}
  Transaction(SqliteConnection& connection, bool write) : connection_(connection) {
    run(write ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
  }
  // Uses connection_.execute directly and ignores its result, because a throw from a destructor
  // would end the program.
  ~Transaction() {
    if (!committed_) connection_.execute(QStringLiteral("ROLLBACK"));
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // committed_ is set only after COMMIT succeeds; if COMMIT throws, the destructor still issues
  // ROLLBACK.
  void commit() {
    run(QStringLiteral("COMMIT"));
    committed_ = true;
  }

 private:
  void run(const QString& sql) {
    if (std::optional<StoreError> error = connection_.execute(sql)) {
      qCWarning(cloudServerLog).noquote() << "Cloud database statement failed:" << error->message;
      // The failure becomes InternalError carrying SQLite's message, and the throw unwinds through
      // the destructor's rollback.
      throw CloudError(CloudError::InternalError, error->message);
    }
  }

  SqliteConnection& connection_;
  bool committed_ = false;
};

namespace {

// Prepares the statement, binds values in order and calls handle for each row. A prepare or step
// failure becomes InternalError, but rows stepped before the failure have already gone through
// handle.
template <typename RowHandler>
void eachRow(SqliteConnection& connection, const QString& sql, const QVariantList& values,
             RowHandler&& handle) {
  StoreError error;
  SqliteStatement statement = connection.prepare(sql, &error);
  if (!statement.isValid()) throw CloudError(CloudError::InternalError, error.message);
  statement.bindAll(values);
  while (statement.step()) handle(statement);
  if (statement.failed()) throw CloudError(CloudError::InternalError, statement.errorText());
}

}  // namespace

// Makes the container, asset, download and push folders with owner-only access, opens the database
// file and limits it to its owner, then builds the schema. Any failure returns null and, when
// errorText is given, puts the reason there.
std::shared_ptr<CloudFolderServer> CloudFolderServer::open(const QString& containerFolder,
                                                           QString* errorText) {
  QString problem;
  for (const QString& folder :
       {containerFolder, containerFolder + u'/' + kAssetFolderName,
        containerFolder + u'/' + kDownloadFolderName, containerFolder + u'/' + kPushFolderName}) {
    if (!Paths::ensureFolder(folder, 0700, &problem)) {
      if (errorText) *errorText = problem;
      return nullptr;
    }
  }
  const QString path = containerFolder + u'/' + kFileName;
  StoreError error;
  std::unique_ptr<SqliteConnection> connection =
      SqliteConnection::open(path, SqliteConnection::Mode::ReadWrite, &error);
  if (!connection) {
    if (errorText) *errorText = error.message;
    return nullptr;
  }
  QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  std::shared_ptr<CloudFolderServer> server(new CloudFolderServer(containerFolder, std::move(connection)));
  try {
    server->createSchema();
  } catch (const CloudError& failure) {
    if (errorText) *errorText = failure.localizedDescription();
    return nullptr;
  }
  return server;
}

CloudFolderServer::CloudFolderServer(QString folder, std::unique_ptr<SqliteConnection> connection)
    : folder_(std::move(folder)), connection_(std::move(connection)) {}

CloudFolderServer::~CloudFolderServer() = default;

void CloudFolderServer::createSchema() {
  std::lock_guard lock(mutex_);
  // WAL journaling lets a reader on another connection keep reading while a writer holds the lock,
  // which the second connection in fetchRecords depends on.
  execute(QStringLiteral("PRAGMA journal_mode = WAL"));
  execute(QStringLiteral("PRAGMA synchronous = NORMAL"));
  Transaction transaction(*this, true);
  for (const char* statement : {
           "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value)",
           "CREATE TABLE IF NOT EXISTS zones (name TEXT PRIMARY KEY, epoch INTEGER NOT NULL, "
           "sequence INTEGER NOT NULL, user_deleted INTEGER NOT NULL DEFAULT 0)",
           "CREATE TABLE IF NOT EXISTS zone_deletions (sequence INTEGER PRIMARY KEY, name TEXT NOT NULL, "
           "purged INTEGER NOT NULL, deleted_at INTEGER NOT NULL)",
           "CREATE TABLE IF NOT EXISTS records (zone TEXT NOT NULL, name TEXT NOT NULL, type TEXT NOT NULL, "
           "fields BLOB NOT NULL, created INTEGER NOT NULL, modified INTEGER NOT NULL, change_tag TEXT NOT "
           "NULL, "
           "sequence INTEGER NOT NULL, size INTEGER NOT NULL, PRIMARY KEY (zone, name))",
           "CREATE INDEX IF NOT EXISTS records_by_change ON records (zone, sequence)",
           "CREATE INDEX IF NOT EXISTS records_by_type ON records (zone, type)",
           "CREATE TABLE IF NOT EXISTS record_deletions (sequence INTEGER PRIMARY KEY, zone TEXT NOT NULL, "
           "name TEXT NOT NULL, type TEXT NOT NULL, deleted_at INTEGER NOT NULL)",
           "CREATE INDEX IF NOT EXISTS record_deletions_by_zone ON record_deletions (zone, sequence)",
           "CREATE TABLE IF NOT EXISTS subscriptions (id TEXT PRIMARY KEY, definition BLOB NOT NULL)",
           "CREATE TABLE IF NOT EXISTS devices (id TEXT PRIMARY KEY, registered INTEGER NOT NULL)",
           "CREATE TABLE IF NOT EXISTS pushes (id INTEGER PRIMARY KEY AUTOINCREMENT, device TEXT NOT NULL, "
           "payload BLOB NOT NULL, created INTEGER NOT NULL)",
           "CREATE INDEX IF NOT EXISTS pushes_by_device ON pushes (device, id)",
       })
    execute(QString::fromLatin1(statement));
  // A new secret is made on every open, but INSERT OR IGNORE stores it only when the meta table
  // has none yet.
  const QByteArray secret = newSecret();
  // INSERT OR IGNORE keeps an existing sequence and horizon, so reopening a container never resets
  // positions that tokens refer to. The default zone row is created once, with epoch 0.
  execute(QStringLiteral("INSERT OR IGNORE INTO meta (key, value) VALUES ('sequence', 0), ('horizon', 0)"));
  execute(QStringLiteral("INSERT OR IGNORE INTO meta (key, value) VALUES ('secret', ?)"), {secret});
  execute(QStringLiteral("INSERT OR IGNORE INTO zones (name, epoch, sequence) VALUES (?, 0, 0)"),
          {CloudRecordZoneID::kDefaultZoneName});
  // Read back instead of using the new secret, so every process that opens the same file signs
  // tokens with the stored key.
  secret_ = scalar(QStringLiteral("SELECT value FROM meta WHERE key = 'secret'")).toByteArray();
  transaction.commit();
}

void CloudFolderServer::execute(const QString& sql, const QVariantList& values) {
  if (std::optional<StoreError> error = connection_->execute(sql, values)) {
    qCWarning(cloudServerLog).noquote() << "Cloud database statement failed:" << error->message;
    throw CloudError(CloudError::InternalError, error->message);
  }
}

// Returns the first column of the first row, or an invalid QVariant when there is no row. Callers
// use that to mean absent, as with the quota or a subscription.
QVariant CloudFolderServer::scalar(const QString& sql, const QVariantList& values) {
  QVariant value;
  eachRow(*connection_, sql, values, [&](const SqliteStatement& row) {
    if (!value.isValid()) value = row.value(0);
  });
  return value;
}

// ---- Sequence and change tokens ----

qint64 CloudFolderServer::currentSequence() {
  return scalar(QStringLiteral("SELECT value FROM meta WHERE key = 'sequence'")).toLongLong();
}

// Increments the sequence, then reads it back inside the caller's transaction. Each change gets a
// value one above the last, for example 41 and then 42.
qint64 CloudFolderServer::nextSequence() {
  execute(QStringLiteral("UPDATE meta SET value = value + 1 WHERE key = 'sequence'"));
  return currentSequence();
}

// Deletion rows at or below the horizon have been pruned, so positions older than it cannot be
// answered from the deletion tables.
qint64 CloudFolderServer::horizon() {
  return scalar(QStringLiteral("SELECT value FROM meta WHERE key = 'horizon'")).toLongLong();
}

void CloudFolderServer::pruneDeletions() {
  // Deletions older than kDeletionRetentionDays are candidates, and the cut is the newest sequence
  // among them, taken across both tables.
  const QVariantList cutoff{nowMilliseconds() - kDeletionRetentionDays * kMillisecondsPerDay};
  const qint64 newest = std::max(
      scalar(QStringLiteral("SELECT COALESCE(MAX(sequence), 0) FROM record_deletions WHERE deleted_at < ?"),
             cutoff)
          .toLongLong(),
      scalar(QStringLiteral("SELECT COALESCE(MAX(sequence), 0) FROM zone_deletions WHERE deleted_at < ?"),
             cutoff)
          .toLongLong());
  // Both tables are cut at the same sequence and the horizon moves up to it; MAX keeps it from
  // moving back. Example: record deletions up to 120 and zone deletions up to 95 are old. Both
  // tables lose every row at or below 120, and the horizon becomes 120 unless it is already
  // higher.
  if (newest == 0) return;
  execute(QStringLiteral("DELETE FROM record_deletions WHERE sequence <= ?"), {newest});
  execute(QStringLiteral("DELETE FROM zone_deletions WHERE sequence <= ?"), {newest});
  execute(QStringLiteral("UPDATE meta SET value = MAX(value, ?) WHERE key = 'horizon'"), {newest});
}

ServerChangeToken CloudFolderServer::makeToken(const QString& zoneName, qint64 epoch, qint64 sequence,
                                               qint64 baseline) const {
  // The zone name, the epoch and the secret read from meta go into the token, with the sequence
  // and the baseline as its position.
  return cloudserver::makeToken(secret_, zoneName, epoch, TokenPosition{sequence, baseline});
}

TokenPosition CloudFolderServer::readToken(const ServerChangeToken& token, const QString& zoneName,
                                           qint64 epoch) {
  // Decodes a token against this zone and epoch, given the current sequence. The horizon is passed
  // as a callable rather than as a value.
  return cloudserver::continuationOf(secret_, token, zoneName, epoch, currentSequence(), [this] { return horizon(); });
}

// ---- Zones ----

std::optional<CloudFolderServer::ZoneRow> CloudFolderServer::zoneRow(const QString& zoneName) {
  return zoneRow(*connection_, zoneName);
}

std::optional<CloudFolderServer::ZoneRow> CloudFolderServer::zoneRow(SqliteConnection& connection,
                                                                     const QString& zoneName) {
  std::optional<ZoneRow> row;
  eachRow(connection, QStringLiteral("SELECT epoch, user_deleted FROM zones WHERE name = ?"), {zoneName},
          [&](const SqliteStatement& statement) {
            // userDeleted is the user_deleted column read as a boolean; a zone with no row gives
            // nothing.
            row = ZoneRow{statement.integer(0), statement.integer(1) != 0};
          });
  return row;
}

std::optional<CloudError> CloudFolderServer::zoneError(const CloudRecordZoneID& zoneID) {
  return zoneError(*connection_, zoneID);
}

std::optional<CloudError> CloudFolderServer::zoneError(SqliteConnection& connection,
                                                       const CloudRecordZoneID& zoneID) {
  // A zone of another owner is reported as ZoneNotFound before the table is consulted.
  if (!isCurrentUser(zoneID)) return CloudError(CloudError::ZoneNotFound);
  return cloudserver::zoneError(zoneRow(connection, zoneID.zoneName()));
}

std::optional<CloudFolderServer::ZoneRow> CloudFolderServer::liveZone(const CloudRecordZoneID& zoneID) {
  // Throws the zone's error, so a caller inside a transaction rolls back through the throw; when
  // there is no error, the zone's row is returned.
  if (std::optional<CloudError> error = zoneError(zoneID)) throw *error;
  return zoneRow(zoneID.zoneName());
}

void CloudFolderServer::touchZone(const QString& zoneName, qint64 sequence) {
  // A zone's sequence is its latest change; databaseChanges reports zones whose sequence is newer
  // than the token.
  execute(QStringLiteral("UPDATE zones SET sequence = ? WHERE name = ?"), {sequence, zoneName});
}

// Asset names are collected before the rows go, so the files can be removed after commit; fields
// that fail to decode give no names. The zone's record deletion history is dropped as well.
void CloudFolderServer::removeZoneContents(const QString& zoneName, QSet<QString>& releasedAssets) {
  eachRow(*connection_, QStringLiteral("SELECT fields FROM records WHERE zone = ?"), {zoneName},
          [&](const SqliteStatement& row) {
            if (std::optional<QVariantMap> fields = CloudFieldCoding::decode(row.bytes(0)))
              releasedAssets.unite(assetNames(*fields));
          });
  execute(QStringLiteral("DELETE FROM records WHERE zone = ?"), {zoneName});
  execute(QStringLiteral("DELETE FROM record_deletions WHERE zone = ?"), {zoneName});
}

std::vector<CloudFolderServer::ItemOutcome> CloudFolderServer::fetchRecordZones(
    const std::vector<CloudRecordZoneID>& zoneIDs) {
  std::lock_guard lock(mutex_);
  // A read transaction, so every zone is checked against the same snapshot.
  Transaction transaction(*this, false);
  std::vector<ItemOutcome> outcomes;
  for (const CloudRecordZoneID& zoneID : zoneIDs) outcomes.push_back({zoneError(zoneID)});
  transaction.commit();
  return outcomes;
}

std::vector<CloudRecordZoneID> CloudFolderServer::allRecordZones() {
  std::lock_guard lock(mutex_);
  std::vector<CloudRecordZoneID> zones;
  // Lists zones not deleted by the user, the default zone included, sorted by name.
  eachRow(*connection_, QStringLiteral("SELECT name FROM zones WHERE user_deleted = 0 ORDER BY name"), {},
          [&](const SqliteStatement& row) { zones.emplace_back(row.text(0)); });
  return zones;
}

std::vector<CloudFolderServer::ItemOutcome> CloudFolderServer::saveRecordZones(
    const std::vector<CloudRecordZoneID>& zoneIDs) {
  std::lock_guard lock(mutex_);
  Transaction transaction(*this, true);
  std::vector<ItemOutcome> outcomes;
  for (const CloudRecordZoneID& zoneID : zoneIDs) {
    // The default zone, an empty name or another owner's zone gives InvalidArguments. Saving a
    // zone that exists and is live changes nothing and still succeeds.
    if (zoneID.isDefaultZone() || zoneID.zoneName().isEmpty() || !isCurrentUser(zoneID)) {
      outcomes.push_back({CloudError(CloudError::InvalidArguments)});
      continue;
    }
    const std::optional<ZoneRow> row = zoneRow(zoneID.zoneName());
    // A new or user-deleted zone gets a fresh sequence as both its epoch and its sequence, and its
    // user_deleted flag is cleared. Tokens made under its old epoch carry a different epoch from
    // the new one.
    if (!row || row->userDeleted) {
      const qint64 sequence = nextSequence();
      execute(QStringLiteral(
                  "INSERT OR REPLACE INTO zones (name, epoch, sequence, user_deleted) VALUES (?, ?, ?, 0)"),
              {zoneID.zoneName(), sequence, sequence});
    }
    outcomes.push_back({});
  }
  transaction.commit();
  return outcomes;
}

std::vector<CloudFolderServer::ItemOutcome> CloudFolderServer::deleteRecordZones(
    const std::vector<CloudRecordZoneID>& zoneIDs) {
  std::lock_guard lock(mutex_);
  QSet<QString> releasedAssets;
  std::vector<ItemOutcome> outcomes;
  {
    Transaction transaction(*this, true);
    // Pruning runs in the same write transaction, before the new deletions are added.
    pruneDeletions();
    for (const CloudRecordZoneID& zoneID : zoneIDs) {
      if (zoneID.isDefaultZone() || !isCurrentUser(zoneID)) {
        outcomes.push_back({CloudError(CloudError::InvalidArguments)});
        continue;
      }
      // A zone row of any state, user-deleted included, can be deleted; only a missing row is
      // ZoneNotFound.
      if (!zoneRow(zoneID.zoneName())) {
        outcomes.push_back({CloudError(CloudError::ZoneNotFound)});
        continue;
      }
      removeZoneContents(zoneID.zoneName(), releasedAssets);
      execute(QStringLiteral("DELETE FROM zones WHERE name = ?"), {zoneID.zoneName()});
      // Logged with purged 0, which databaseChanges reports as Deleted (kind 1 + purged).
      execute(QStringLiteral(
                  "INSERT INTO zone_deletions (sequence, name, purged, deleted_at) VALUES (?, ?, 0, ?)"),
              {nextSequence(), zoneID.zoneName(), nowMilliseconds()});
      outcomes.push_back({});
    }
    transaction.commit();
  }
  // Files are removed only after the transaction has committed and closed, so a rollback never
  // loses files that surviving records still name.
  removeAssets(releasedAssets);
  return outcomes;
}

// Marks a zone as deleted by the user: the row stays with user_deleted set and its records go. The
// deletion is logged with purged 1, which databaseChanges reports as Purged.
void CloudFolderServer::markZoneDeletedByUser(const CloudRecordZoneID& zoneID) {
  std::lock_guard lock(mutex_);
  QSet<QString> releasedAssets;
  {
    Transaction transaction(*this, true);
    // Returning here leaves the transaction uncommitted, so it rolls back with nothing changed and
    // no assets to remove.
    if (zoneID.isDefaultZone() || !zoneRow(zoneID.zoneName())) return;
    removeZoneContents(zoneID.zoneName(), releasedAssets);
    execute(QStringLiteral("UPDATE zones SET user_deleted = 1 WHERE name = ?"), {zoneID.zoneName()});
    execute(
        QStringLiteral("INSERT INTO zone_deletions (sequence, name, purged, deleted_at) VALUES (?, ?, 1, ?)"),
        {nextSequence(), zoneID.zoneName(), nowMilliseconds()});
    transaction.commit();
  }
  removeAssets(releasedAssets);
}

// ---- Change fetches ----

CloudFolderServer::DatabaseChangesPage CloudFolderServer::databaseChanges(const ServerChangeToken& since,
                                                                          int limit) {
  std::lock_guard lock(mutex_);
  Transaction transaction(*this, false);
  // Database-wide tokens use an empty zone name and epoch 0.
  const TokenPosition from = readToken(since, QString(), 0);
  DatabaseChangesPage page;
  qint64 lastSequence = from.sequence;
  int rows = 0;
  // Zones with a newer sequence come out as Changed (kind 0), and zone deletions after the
  // deletion position as Deleted or Purged (1 + purged), merged in sequence order; the default
  // zone is left out. One row beyond the limit is asked for only to learn whether more are coming.
  eachRow(*connection_,
          QStringLiteral(
              "SELECT sequence, name, 0 FROM zones WHERE sequence > ?1 AND user_deleted = 0 AND name != ?3 "
              "UNION ALL SELECT sequence, name, 1 + purged FROM zone_deletions WHERE sequence > ?2 "
              "ORDER BY 1 LIMIT ?4"),
          {from.sequence, from.deletionsAfter(), CloudRecordZoneID::kDefaultZoneName, limit + 1},
          [&](const SqliteStatement& row) {
            // Rows beyond the limit are counted but not kept, so rows > limit means more exist.
            if (++rows > limit) return;
            lastSequence = row.integer(0);
            page.changes.push_back({DatabaseChange::Kind(row.integer(2)), CloudRecordZoneID(row.text(1))});
          });
  page.moreComing = rows > limit;
  const qint64 current = currentSequence();
  // With more coming, the token points at the last reported change and keeps the old baseline;
  // otherwise it moves to the current sequence, which also becomes the baseline. Example: from 10
  // with limit 2 and changes at 12, 15 and 18, the first page reports 12 and 15 with the token at
  // 15; the next reports 18 and ends at the current sequence.
  page.token = page.moreComing ? makeToken(QString(), 0, lastSequence, from.baseline)
                               : makeToken(QString(), 0, current, current);
  transaction.commit();
  return page;
}

CloudFolderServer::ZoneChangesPage CloudFolderServer::zoneChanges(
    const CloudRecordZoneID& zoneID, const ServerChangeToken& since, int limit,
    const std::optional<QStringList>& desiredKeys) {
  std::lock_guard lock(mutex_);
  Transaction transaction(*this, false);
  // liveZone throws when the zone has an error, and the fetch operation records that as this
  // zone's failure.
  const qint64 epoch = liveZone(zoneID)->epoch;
  const TokenPosition from = readToken(since, zoneID.zoneName(), epoch);
  ZoneChangesPage page;
  qint64 lastSequence = from.sequence;
  int rows = 0;
  // Records changed after the position and deletions after the deletion position come in one list
  // ordered by sequence. A deletion row has 1 in the last column and no fields.
  eachRow(*connection_,
          QStringLiteral("SELECT sequence, name, type, fields, created, modified, change_tag, 0 FROM records "
                         "WHERE zone = ?1 AND sequence > ?2 "
                         "UNION ALL SELECT sequence, name, type, NULL, 0, 0, '', 1 FROM record_deletions "
                         "WHERE zone = ?1 AND sequence > ?3 ORDER BY 1 LIMIT ?4"),
          {zoneID.zoneName(), from.sequence, from.deletionsAfter(), limit + 1},
          [&](const SqliteStatement& row) {
            if (++rows > limit) return;
            lastSequence = row.integer(0);
            ZoneChange change;
            if (row.integer(7) != 0) {
              change.deletedRecordID = CloudRecordID(row.text(1), zoneID);
              change.deletedRecordType = row.text(2);
            } else {
              CloudRecord record(row.text(2), CloudRecordID(row.text(1), zoneID));
              // Fields that cannot be decoded become an empty map instead of failing the page.
              record.fields_ = CloudFieldCoding::decode(row.bytes(3)).value_or(QVariantMap());
              record.creationDate_ = dateFromMilliseconds(row.integer(4));
              record.modificationDate_ = dateFromMilliseconds(row.integer(5));
              record.recordChangeTag_ = row.text(6);
              // deliverable applies desiredKeys and gives the receiver its own copies of the asset
              // files.
              change.record = deliverable(record, desiredKeys);
            }
            page.changes.push_back(std::move(change));
          });
  page.moreComing = rows > limit;
  const qint64 current = currentSequence();
  page.token = page.moreComing ? makeToken(zoneID.zoneName(), epoch, lastSequence, from.baseline)
                               : makeToken(zoneID.zoneName(), epoch, current, current);
  transaction.commit();
  return page;
}

// ---- Records ----

std::optional<CloudFolderServer::StoredRecord> CloudFolderServer::storedRecord(
    const CloudRecordID& recordID) {
  return storedRecord(*connection_, recordID);
}

std::optional<CloudFolderServer::StoredRecord> CloudFolderServer::storedRecord(
    SqliteConnection& connection, const CloudRecordID& recordID) {
  std::optional<StoredRecord> stored;
  eachRow(connection,
          QStringLiteral("SELECT type, fields, created, modified, change_tag, rowid FROM records "
                         "WHERE zone = ? AND name = ?"),
          {recordID.zoneID().zoneName(), recordID.recordName()}, [&](const SqliteStatement& row) {
            CloudRecord record(row.text(0), recordID);
            std::optional<QVariantMap> fields = CloudFieldCoding::decode(row.bytes(1));
            if (!fields)
              qCWarning(cloudServerLog).noquote()
                  << "Unreadable fields of the record" << recordID.recordName();
            // Unreadable fields are logged and read as empty, so the record can still be fetched,
            // overwritten or deleted.
            record.fields_ = fields.value_or(QVariantMap());
            record.creationDate_ = dateFromMilliseconds(row.integer(2));
            record.modificationDate_ = dateFromMilliseconds(row.integer(3));
            record.recordChangeTag_ = row.text(4);
            stored = StoredRecord{std::move(record), row.integer(5)};
          });
  return stored;
}

void CloudFolderServer::writeRecord(const CloudRecord& record, qint64 sequence,
                                    const std::optional<qint64>& existingRow) {
  const QByteArray fields = CloudFieldCoding::encode(record.fields_);
  // The size counts the encoded fields plus each asset file's size on disk; checkQuota sums these
  // sizes.
  qint64 size = fields.size();
  for (const QString& asset : assetNames(record.fields_)) size += QFileInfo(assetPath(asset)).size();
  // A record that is there is changed in place, found by its row: a replacement would
  // take it out of every index and put it back. A save keeps a record's type and
  // creation date, so they are not written, and its entry by type stays as it is.
  if (existingRow)
    execute(QStringLiteral("UPDATE records SET fields = ?, modified = ?, change_tag = ?, sequence = ?, "
                           "size = ? WHERE rowid = ?"),
            {fields, record.modificationDate_.toMSecsSinceEpoch(), record.recordChangeTag_, sequence, size,
             *existingRow});
  else
    execute(QStringLiteral(
                "INSERT OR REPLACE INTO records (zone, name, type, fields, created, modified, change_tag, "
                "sequence, size) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {record.recordID().zoneID().zoneName(), record.recordID().recordName(), record.recordType(),
             fields, record.creationDate_.toMSecsSinceEpoch(), record.modificationDate_.toMSecsSinceEpoch(),
             record.recordChangeTag_, sequence, size});
  // The zone's sequence follows each write, so databaseChanges reports the zone as changed.
  touchZone(record.recordID().zoneID().zoneName(), sequence);
}

SqliteConnection* CloudFolderServer::reader() {
  // Opened on first use and kept. When opening fails, null is returned and the next call tries
  // again.
  if (!reader_) {
    StoreError error;
    reader_ = SqliteConnection::open(folder_ + u'/' + kFileName, SqliteConnection::Mode::ReadWrite, &error);
    if (!reader_) qCWarning(cloudServerLog).noquote() << "No second connection for reads:" << error.message;
  }
  return reader_.get();
}

std::vector<CloudFolderServer::RecordFetch> CloudFolderServer::fetchRecords(
    const std::vector<CloudRecordID>& recordIDs, const std::optional<QStringList>& desiredKeys) {
  // readerMutex_ serializes reads on the second connection and is what removeAssets waits for.
  // mutex_ is taken only in the fallback, so a read need not wait for a save in progress.
  std::unique_lock readLock(readerMutex_);
  std::unique_lock lock(mutex_, std::defer_lock);
  SqliteConnection* connection = reader();
  if (!connection) {
    // Without a connection of its own the read waits for the saves like anything else.
    readLock.unlock();
    lock.lock();
    connection = connection_.get();
  }
  // One read transaction gives every ID the same snapshot.
  Transaction transaction(*connection, false);
  std::vector<RecordFetch> fetches;
  for (const CloudRecordID& recordID : recordIDs) {
    // Each ID gets, in request order, its zone's error, the record, or UnknownItem.
    if (std::optional<CloudError> error = zoneError(*connection, recordID.zoneID())) {
      fetches.push_back({std::nullopt, error});
    } else if (std::optional<StoredRecord> stored = storedRecord(*connection, recordID)) {
      fetches.push_back({deliverable(stored->record, desiredKeys), std::nullopt});
    } else {
      fetches.push_back({std::nullopt, CloudError(CloudError::UnknownItem)});
    }
  }
  transaction.commit();
  return fetches;
}

CloudFolderServer::ModifyOutcome CloudFolderServer::modifyRecords(
    const std::vector<CloudRecord>& recordsToSave, const std::vector<CloudRecordID>& recordIDsToDelete,
    CloudSavePolicy policy, bool atomic, const QString& senderDevice) {
  std::lock_guard lock(mutex_);
  // Asset copies are made under mutex_ but before the write transaction; every way out of this
  // method removes the copies that no saved record keeps.
  const AssetIntake intake = takeInAssets(recordsToSave);
  ModifyOutcome outcome;
  QSet<QString> written;
  QSet<QString> released;
  QSet<QString> devicesToSignal;
  try {
    Transaction transaction(*this, true);
    pruneDeletions();
    std::vector<RecordEvent> events;
    for (std::size_t index = 0; index < recordsToSave.size(); ++index)
      outcome.saves.push_back(
          saveRecord(recordsToSave[index], intake, index, policy, events, written, released));
    for (const CloudRecordID& recordID : recordIDsToDelete)
      outcome.deletes.push_back(deleteRecord(recordID, events, released));
    // In an atomic request any single failure turns every outcome into a batch failure. Returning
    // without commit rolls back all writes, and every copied asset is removed.
    if (atomic && CloudServerRecords::failBatchIfAnyFailed(outcome)) {
      removeAssets(intake.files);
      return outcome;  // the transaction rolls back
    }
    // The quota is checked after all writes but before commit, so an overflow throws QuotaExceeded
    // and the whole request rolls back.
    checkQuota();
    devicesToSignal = queuePushes(events, senderDevice);
    transaction.commit();
  } catch (const CloudError&) {
    // The transaction has already rolled back as it left scope, so every asset copy made for this
    // request goes before the error is rethrown.
    removeAssets(intake.files);
    throw;
  }
  // After commit the files to remove are the replaced records' assets plus the new copies, minus
  // whatever a saved record now names. Example: a record held A and is saved with a new copy B, so
  // released is {A}, intake is {B} and written is {B}, and only A is removed.
  removeAssets((released + intake.files) - written);
  // Devices are signalled only after commit, so a device that wakes finds its pushes stored.
  signalDevices(devicesToSignal);
  return outcome;
}

CloudFolderServer::SaveOutcome CloudFolderServer::saveRecord(
    const CloudRecord& record, const AssetIntake& intake, std::size_t index, CloudSavePolicy policy,
    std::vector<RecordEvent>& events, QSet<QString>& written, QSet<QString>& released) {
  const CloudRecordID& recordID = record.recordID();
  // An empty type or name, or an asset that could not be copied, is InvalidArguments for this
  // record alone.
  if (record.recordType().isEmpty() || recordID.recordName().isEmpty() || !intake.fields[index])
    return {record, CloudError(CloudError::InvalidArguments)};
  if (std::optional<CloudError> error = zoneError(recordID.zoneID())) return {record, error};
  const QVariantMap& sentFields = *intake.fields[index];
  const std::optional<StoredRecord> existing = storedRecord(recordID);
  const QDateTime now = QDateTime::currentDateTimeUtc();

  // planSave works out, from the policy and the stored copy, either the record to store or the
  // error to answer with; the lambda lets it turn a stored record into a deliverable one.
  CloudServerRecords::SavePlan plan = CloudServerRecords::planSave(
      record, sentFields, existing ? std::optional<CloudRecord>(existing->record) : std::nullopt, policy, now,
      [this](const CloudRecord& current) { return deliverable(current, std::nullopt); });
  if (!plan.stored) return {record, plan.error};
  CloudRecord& stored = *plan.stored;
  // The old record's assets are marked released; any the new fields still name are taken back out
  // through written at the end.
  if (existing) released.unite(assetNames(existing->record.fields_));
  const qint64 sequence = nextSequence();
  CloudRecord saved = CloudServerRecords::finishSave(record, stored, sequence, now);
  // Updates the old row when there was one; otherwise inserts a new row.
  writeRecord(stored, sequence, existing ? std::optional<qint64>(existing->row) : std::nullopt);
  written.unite(assetNames(stored.fields_));
  events.push_back(
      {existing ? CloudQueryNotification::RecordUpdated : CloudQueryNotification::RecordCreated, stored});
  return {saved, std::nullopt};
}

CloudFolderServer::ItemOutcome CloudFolderServer::deleteRecord(const CloudRecordID& recordID,
                                                               std::vector<RecordEvent>& events,
                                                               QSet<QString>& released) {
  if (std::optional<CloudError> error = zoneError(recordID.zoneID())) return {error};
  const std::optional<StoredRecord> existing = storedRecord(recordID);
  if (!existing) return {CloudError(CloudError::UnknownItem)};
  // A deletion gets its own sequence. The record row is replaced by a deletion row holding its
  // type, so zone fetches report it, and the zone's sequence moves with it.
  const qint64 sequence = nextSequence();
  execute(QStringLiteral("DELETE FROM records WHERE zone = ? AND name = ?"),
          {recordID.zoneID().zoneName(), recordID.recordName()});
  execute(QStringLiteral(
              "INSERT INTO record_deletions (sequence, zone, name, type, deleted_at) VALUES (?, ?, ?, ?, ?)"),
          {sequence, recordID.zoneID().zoneName(), recordID.recordName(), existing->record.recordType(),
           nowMilliseconds()});
  touchZone(recordID.zoneID().zoneName(), sequence);
  released.unite(assetNames(existing->record.fields_));
  events.push_back({CloudQueryNotification::RecordDeleted, existing->record});
  return {};
}

void CloudFolderServer::checkQuota() {
  // No quota row means no limit. The sum covers the records of every zone.
  const QVariant limit = scalar(QStringLiteral("SELECT value FROM meta WHERE key = 'quota'"));
  if (!limit.isValid()) return;
  const qint64 used = scalar(QStringLiteral("SELECT COALESCE(SUM(size), 0) FROM records")).toLongLong();
  if (used > limit.toLongLong()) throw CloudError(CloudError::QuotaExceeded);
}

std::vector<CloudRecordID> CloudFolderServer::matchQuery(const CloudQuery& query,
                                                         const CloudRecordZoneID& zoneID) {
  std::lock_guard lock(mutex_);
  // An invalid predicate is rejected before anything is read; a null predicate matches every
  // record of the type.
  if (!query.predicate.isNull() && !query.predicate.isValid())
    throw CloudError(CloudError::InvalidArguments, query.predicate.errorText());
  Transaction transaction(*this, false);
  // Called only for its throw when the zone has an error.
  liveZone(zoneID);
  std::vector<CloudRecord> matches;
  eachRow(
      *connection_,
      QStringLiteral(
          "SELECT name, fields, created, modified FROM records WHERE zone = ? AND type = ? ORDER BY name"),
      {zoneID.zoneName(), query.recordType}, [&](const SqliteStatement& row) {
        CloudRecord record =
            CloudServerRecords::queryRow(query.recordType, CloudRecordID(row.text(0), zoneID), row.bytes(1),
                                         row.integer(2), row.integer(3));
        const CloudRecordKeyValueObject object(record);
        // Each row is tested against a key-value view of the record, in name order, before
        // inQueryOrder puts the matches in the query's order.
        if (query.predicate.isNull() || query.predicate.evaluate(&object))
          matches.push_back(std::move(record));
      });
  transaction.commit();
  return CloudServerRecords::inQueryOrder(query, std::move(matches));
}

// ---- Assets ----

CloudFolderServer::AssetIntake CloudFolderServer::takeInAssets(const std::vector<CloudRecord>& records) {
  // Each asset file is copied under a new random name, so two saves of the same file never share a
  // copy. If any asset of a record cannot be copied, the record gets nothing, which saveRecord
  // answers with InvalidArguments; its other copies are still listed in files for removal.
  AssetIntake intake;
  for (const CloudRecord& record : records) {
    // Fields without an asset are kept as they came; only asset values need copies.
    if (!CloudServerRecords::holdsAssets(record.fields())) {
      intake.fields.push_back(record.fields());
      continue;
    }
    bool readable = true;
    // Copies the file of one asset value into the container, giving its server form.
    const CloudServerRecords::AssetMap takeIn = [&](const QVariant& value) -> QVariant {
      const QString source = value.value<CloudAsset>().filePath();
      const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces);
      if (!QFileInfo(source).isFile() || !QFile::copy(source, assetPath(name))) {
        qCWarning(cloudServerLog).noquote() << "Could not read the asset file" << source;
        // Fails the whole record, but the rest of its fields are still mapped.
        readable = false;
        return value;
      }
      intake.files.insert(name);
      return QVariant::fromValue(CloudAsset(name));
    };
    QVariantMap fields;
    for (auto field = record.fields().cbegin(); field != record.fields().cend(); ++field)
      fields.insert(field.key(), CloudServerRecords::mapAssets(field.value(), takeIn));
    intake.fields.push_back(readable ? std::optional<QVariantMap>(fields) : std::nullopt);
  }
  return intake;
}

CloudRecord CloudFolderServer::deliverable(const CloudRecord& stored,
                                           const std::optional<QStringList>& desiredKeys) const {
  return CloudServerRecords::deliverable(stored, desiredKeys,
                                         [this](const QVariant& asset) { return deliverableValue(asset); });
}

// Each delivery gets a copy of its asset files, which the receiver may move or
// delete without touching the server's.
QVariant CloudFolderServer::deliverableValue(const QVariant& value) const {
  // The name comes from the stored fields; only a plain file name is copied. When the copy fails,
  // an invalid value takes the asset's place.
  const QString name = value.value<CloudAsset>().filePath();
  const QString copy =
      folder_ + u'/' + kDownloadFolderName + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces);
  if (!isPlainFileName(name) || !QFile::copy(assetPath(name), copy)) {
    qCWarning(cloudServerLog).noquote() << "The asset file" << name << "is missing from the container";
    return {};
  }
  return QVariant::fromValue(CloudAsset(copy));
}

QString CloudFolderServer::assetPath(const QString& fileName) const {
  return folder_ + u'/' + kAssetFolderName + u'/' + fileName;
}

void CloudFolderServer::removeAssets(const QSet<QString>& fileNames) const {
  if (fileNames.isEmpty()) return;
  // A read under way may name these files still; it copies them before they go.
  std::lock_guard lock(readerMutex_);
  for (const QString& name : fileNames)
    if (isPlainFileName(name)) QFile::remove(assetPath(name));
}

// ---- Subscriptions and pushes ----

std::vector<CloudFolderServer::ItemOutcome> CloudFolderServer::saveSubscriptions(
    const std::vector<CloudSubscription>& subscriptions) {
  std::lock_guard lock(mutex_);
  Transaction transaction(*this, true);
  std::vector<ItemOutcome> outcomes;
  for (const CloudSubscription& subscription : subscriptions) {
    // A null predicate is allowed and means every record of the type.
    const bool predicateUsable = subscription.predicate.isNull() || subscription.predicate.isValid();
    if (subscription.subscriptionID.isEmpty() || subscription.recordType.isEmpty() || !predicateUsable) {
      outcomes.push_back({CloudError(CloudError::InvalidArguments)});
      continue;
    }
    // Saving an existing ID replaces its definition.
    execute(QStringLiteral("INSERT OR REPLACE INTO subscriptions (id, definition) VALUES (?, ?)"),
            {subscription.subscriptionID, encodeSubscription(subscription)});
    outcomes.push_back({});
  }
  transaction.commit();
  return outcomes;
}

std::vector<CloudFolderServer::ItemOutcome> CloudFolderServer::deleteSubscriptions(
    const QStringList& subscriptionIDs) {
  std::lock_guard lock(mutex_);
  Transaction transaction(*this, true);
  std::vector<ItemOutcome> outcomes;
  for (const QString& subscriptionID : subscriptionIDs) {
    // scalar gives an invalid variant when no row matches, which here means UnknownItem.
    if (!scalar(QStringLiteral("SELECT 1 FROM subscriptions WHERE id = ?"), {subscriptionID}).isValid()) {
      outcomes.push_back({CloudError(CloudError::UnknownItem)});
      continue;
    }
    execute(QStringLiteral("DELETE FROM subscriptions WHERE id = ?"), {subscriptionID});
    outcomes.push_back({});
  }
  transaction.commit();
  return outcomes;
}

std::vector<CloudSubscription> CloudFolderServer::allSubscriptions() {
  std::lock_guard lock(mutex_);
  std::vector<CloudSubscription> subscriptions;
  eachRow(*connection_, QStringLiteral("SELECT definition FROM subscriptions ORDER BY id"), {},
          [&](const SqliteStatement& row) {
            if (std::optional<CloudSubscription> subscription = decodeSubscription(row.bytes(0)))
              subscriptions.push_back(std::move(*subscription));
          });
  return subscriptions;
}

QSet<QString> CloudFolderServer::queuePushes(const std::vector<RecordEvent>& events,
                                             const QString& senderDevice) {
  // Nothing is queued without events or without devices other than the sender; the sender never
  // gets its own pushes.
  if (events.empty()) return {};
  QStringList devices;
  eachRow(*connection_, QStringLiteral("SELECT id FROM devices WHERE id != ?"), {senderDevice},
          [&](const SqliteStatement& row) { devices.append(row.text(0)); });
  if (devices.isEmpty()) return {};
  std::vector<CloudSubscription> subscriptions;
  eachRow(*connection_, QStringLiteral("SELECT definition FROM subscriptions ORDER BY id"), {},
          [&](const SqliteStatement& row) {
            if (std::optional<CloudSubscription> subscription = decodeSubscription(row.bytes(0)))
              subscriptions.push_back(std::move(*subscription));
          });
  const qint64 now = nowMilliseconds();
  QSet<QString> signalled;
  // Each payload is queued once for every other device; pushPayloads decides which payloads the
  // events and subscriptions give.
  for (const QByteArray& payload : pushPayloads(events, subscriptions)) {
    for (const QString& device : devices) {
      execute(QStringLiteral("INSERT INTO pushes (device, payload, created) VALUES (?, ?, ?)"),
              {device, payload, now});
      signalled.insert(device);
    }
  }
  // Pushes older than kPushLifetimeMilliseconds are dropped for all devices each time pushes are
  // queued.
  execute(QStringLiteral("DELETE FROM pushes WHERE created < ?"), {now - kPushLifetimeMilliseconds});
  return signalled;
}

void CloudFolderServer::registerDevice(const QString& deviceID) {
  // Only identifiers that pass isDeviceIdentifier are used, because the ID also names a file in
  // the push folder.
  if (!isDeviceIdentifier(deviceID)) return;
  std::lock_guard lock(mutex_);
  execute(QStringLiteral("INSERT OR REPLACE INTO devices (id, registered) VALUES (?, ?)"),
          {deviceID, nowMilliseconds()});
  // Creates the signal file if it is missing; signalDevices appends only to files that exist.
  QFile signal(pushSignalPath(deviceID));
  if (signal.open(QIODevice::WriteOnly | QIODevice::Append))
    signal.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void CloudFolderServer::unregisterDevice(const QString& deviceID) {
  if (!isDeviceIdentifier(deviceID)) return;
  std::lock_guard lock(mutex_);
  Transaction transaction(*this, true);
  execute(QStringLiteral("DELETE FROM devices WHERE id = ?"), {deviceID});
  execute(QStringLiteral("DELETE FROM pushes WHERE device = ?"), {deviceID});
  transaction.commit();
  // With the file gone, later pushes do not signal this device, because signalDevices never
  // creates the file again.
  QFile::remove(pushSignalPath(deviceID));
}

std::vector<QVariantMap> CloudFolderServer::takePushes(const QString& deviceID) {
  std::lock_guard lock(mutex_);
  Transaction transaction(*this, true);
  std::vector<QVariantMap> pushes;
  qint64 last = 0;
  eachRow(*connection_, QStringLiteral("SELECT id, payload FROM pushes WHERE device = ? ORDER BY id"),
          {deviceID}, [&](const SqliteStatement& row) {
            last = row.integer(0);
            if (std::optional<QVariantMap> userInfo = decodePushPayload(row.bytes(1)))
              pushes.push_back(std::move(*userInfo));
          });
  // Deletes up to the last id read, payloads that did not decode included, so they are not read
  // again.
  if (last > 0) execute(QStringLiteral("DELETE FROM pushes WHERE device = ? AND id <= ?"), {deviceID, last});
  transaction.commit();
  return pushes;
}

QString CloudFolderServer::pushSignalPath(const QString& deviceID) const {
  return folder_ + u'/' + kPushFolderName + u'/' + deviceID;
}

void CloudFolderServer::signalDevices(const QSet<QString>& deviceIDs) const {
  for (const QString& deviceID : deviceIDs) {
    if (!isDeviceIdentifier(deviceID)) continue;
    // Only a device that is listening has its file; a gone one is not brought back.
    QFile signal(pushSignalPath(deviceID));
    if (!signal.exists() || !signal.open(QIODevice::WriteOnly | QIODevice::Append)) continue;
    // Appending one newline changes the file, which is the signal to anyone watching it.
    signal.write("\n", 1);
  }
}

// ---- Test controls ----

void CloudFolderServer::setQuotaLimit(std::optional<qint64> bytes) {
  std::lock_guard lock(mutex_);
  // A quota row holds the limit in bytes; deleting the row removes the limit.
  if (bytes)
    execute(QStringLiteral("INSERT OR REPLACE INTO meta (key, value) VALUES ('quota', ?)"), {*bytes});
  else
    execute(QStringLiteral("DELETE FROM meta WHERE key = 'quota'"));
}

void CloudFolderServer::expireChangeTokens() {
  std::lock_guard lock(mutex_);
  Transaction transaction(*this, true);
  // Advances the sequence, clears both deletion tables and sets the horizon to the new sequence,
  // so every token issued before now points below the horizon.
  const qint64 sequence = nextSequence();
  execute(QStringLiteral("DELETE FROM record_deletions"));
  execute(QStringLiteral("DELETE FROM zone_deletions"));
  execute(QStringLiteral("UPDATE meta SET value = ? WHERE key = 'horizon'"), {sequence});
  transaction.commit();
}

}  // namespace tidewell
