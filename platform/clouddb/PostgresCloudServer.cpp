/*
 * Keeps the cloud database on a PostgreSQL server: zones, records whose assets live as large
 * objects, change fetches answered with signed tokens, query subscriptions and per-device push
 * queues. Writing requests share one connection under `mutex_` and take the advisory write lock
 * inside their transaction, while fetches use a second connection under `readerMutex_` with a
 * repeatable-read snapshot, so a read never waits for a write. A save request reads all it needs
 * in one round trip (`prepareSaveBatch`), plans each record with `CloudServerRecords`, collects
 * the rows in a `SaveBatch` and sends them together with the pushes and the commit. Every change
 * takes a number from the server's change sequence, which is written to `meta` and to the zone's
 * row and is what change tokens point at. `connection()` prepares the schema and reads the token
 * secret, so it runs before `reader()` hands out a connection.
 */
#include "platform/clouddb/PostgresCloudServer.h"

#include "platform/clouddb/CloudAsset.h"
#include "platform/clouddb/CloudFieldCoding.h"
#include "platform/clouddb/CloudRecordKeyValueObject.h"
#include "platform/clouddb/CloudServerSupport.h"
#include "platform/paths/Paths.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QUuid>

#include <algorithm>
#include <deque>
#include <functional>
#include <future>
#include <system_error>

namespace tidewell {

using namespace cloudserver;

// Used for the warnings about unreadable record fields and asset files.
Q_LOGGING_CATEGORY(postgresServerLog, "tidewell.clouddb.postgres")

namespace {

// Every writing transaction takes this lock first, so change numbers are taken and
// committed in one order and a reader's token never passes a change still to come.
constexpr qint64 kWriteLock = 0x54575752;  // "TWWR"
// `pushChannel` appends the device ID to this, without hyphens.
const QString kPushChannelPrefix = QStringLiteral("tidewell_push_");
// A request of at least this many records codes their fields on another thread.
constexpr std::size_t kRecordsCodedAside = 32;

// A zone's row, and what its answer says.
const char* const kZoneRow = "SELECT epoch, user_deleted FROM zones WHERE name = $1";
// Only the first row is read: no row means the zone is unknown, and `user_deleted` counts as set
// when it reads back as any nonzero integer.
std::optional<ZoneRow> zoneRowFrom(const PostgresResult& result) {
  if (result.rows() == 0) return std::nullopt;
  return ZoneRow{result.integer(0, 0), result.integer(0, 1) != 0};
}

// For a device "ab-12" the channel is "tidewell_push_ab12".
QString pushChannel(const QString& deviceID) {
  return kPushChannelPrefix + QString(deviceID).remove(QLatin1Char('-'));
}

// Asset values in server form name a large object by its number.
std::optional<quint32> assetObject(const QString& name) {
  // Parses the whole name as an unsigned number: "123" gives 123, while "0" or a file path gives
  // nothing, so asset values still in the sender's form name no large object.
  bool ok = false;
  const quint32 oid = name.toUInt(&ok);
  return ok && oid != 0 ? std::optional<quint32>(oid) : std::nullopt;
}

// Several fields naming the same large object give one entry, so it is counted and released once.
QSet<quint32> assetObjects(const QVariantMap& fields) {
  QSet<quint32> oids;
  for (const QString& name : assetNames(fields))
    if (std::optional<quint32> oid = assetObject(name)) oids.insert(*oid);
  return oids;
}

// Writes the set as a PostgreSQL array literal, e.g. {5, 9} as "{5,9}" and an empty set as "{}";
// the order does not matter to `= ANY`.
QString oidArray(const QSet<quint32>& oids) {
  QStringList numbers;
  for (quint32 oid : oids) numbers.append(QString::number(oid));
  return u'{' + numbers.join(u',') + u'}';
}

}  // namespace

// Adds no members; `queuePushes` copies its events back to the plain type for `pushPayloads`.
struct PostgresCloudServer::RecordEvent : cloudserver::RecordEvent {};

// Rolls back on destruction unless `commit` ran, so any throw or early return inside a request
// undoes all of its statements.
class PostgresCloudServer::Transaction {
 public:
  // For a transaction whose BEGIN goes out with the first statements of the request.
  enum OpenedByCaller { Opened };
  // The caller puts BEGIN at the head of its first batch of statements, saving a round trip.
  Transaction(PostgresConnection& connection, OpenedByCaller) : connection_(connection) {}
  // BEGIN and the lock go in one round trip; `pg_advisory_xact_lock` holds until the transaction
  // commits or rolls back, so other writers wait until this one's changes are visible.
  Transaction(PostgresConnection& connection, bool write) : connection_(connection) {
    if (write) {
      connection_.executeTogether({{"BEGIN", {}}, {"SELECT pg_advisory_xact_lock($1)", {kWriteLock}}});
    } else {
      // One snapshot for the whole read, as SQLite gives the folder server.
      connection_.execute("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    }
  }
  // A lost connection has nothing to roll back; errors from ROLLBACK are swallowed because a
  // destructor that throws during unwinding ends the program.
  ~Transaction() {
    if (committed_ || !connection_.isConnected()) return;
    try {
      connection_.execute("ROLLBACK");
    } catch (const CloudError&) {
    }
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // `writes` go in the same round trip as the commit.
  void commit(std::vector<PostgresConnection::Statement> writes = {}) {
    // COMMIT goes last in the batch, so the writes and the commit share one round trip;
    // `committed_` is set only once `executeTogether` returns, so a throw leaves the destructor to
    // roll back.
    writes.push_back({"COMMIT", {}});
    connection_.executeTogether(writes);
    committed_ = true;
  }

 private:
  PostgresConnection& connection_;
  bool committed_ = false;
};

// Fails with no server only when the download folder cannot be made or the connection fails with
// InternalError; any other connection error still returns the server, with `errorText` set.
std::shared_ptr<PostgresCloudServer> PostgresCloudServer::open(const PostgresServerAddress& address,
                                                               const QString& downloadFolder,
                                                               QString* errorText) {
  QString problem;
  // The download folder gets mode 0700 because delivered asset files are written there.
  if (!Paths::ensureFolder(downloadFolder, 0700, &problem)) {
    if (errorText) *errorText = problem;
    return nullptr;
  }
  std::shared_ptr<PostgresCloudServer> server(new PostgresCloudServer(address, downloadFolder));
  try {
    std::lock_guard lock(server->mutex_);
    server->connection();
  } catch (const CloudError& failure) {
    if (errorText) *errorText = failure.localizedDescription();
    // A server that is away now may be back later, and a login may be mended in
    // the settings: requests try the connection again.
    if (failure.code() == CloudError::InternalError) return nullptr;
  }
  return server;
}

PostgresCloudServer::PostgresCloudServer(PostgresServerAddress address, QString downloadFolder)
    : address_(std::move(address)), downloadFolder_(std::move(downloadFolder)) {}

PostgresCloudServer::~PostgresCloudServer() = default;

// Each new connection prepares the schema and seeds `meta` and the default zone before it is used,
// holding the write lock so two servers preparing at once do not race.
PostgresConnection& PostgresCloudServer::connection() {
  // A connection the server closed while idle (a restart) is replaced before use, so
  // the first request after the server is back does not fail for it.
  if (connection_ && connection_->isStillConnected()) return *connection_;
  connection_.reset();
  std::unique_ptr<PostgresConnection> fresh = PostgresConnection::connect(address_);
  fresh->prepareSchema();
  fresh->execute("BEGIN");
  fresh->execute("SELECT pg_advisory_xact_lock($1)", {kWriteLock});
  // ON CONFLICT DO NOTHING keeps the values already stored, so a fresh secret is stored only for a
  // new database and is otherwise discarded.
  fresh->execute(
      "INSERT INTO meta (key, value) VALUES ('sequence', '0'), ('horizon', '0'), ('secret', $1) "
      "ON CONFLICT (key) DO NOTHING",
      {QString::fromLatin1(newSecret().toBase64())});
  fresh->execute("INSERT INTO zones (name, epoch, sequence) VALUES ($1, 0, 0) ON CONFLICT (name) DO NOTHING",
                 {CloudRecordZoneID::kDefaultZoneName});
  // The secret is read back rather than the one just made, so every connection and every server
  // signs with the stored one.
  const QByteArray secret =
      QByteArray::fromBase64(fresh->scalar("SELECT value FROM meta WHERE key = 'secret'").toByteArray());
  // Committing ends the lock taken above; a throw before it leaves `connection_` empty, so the
  // next request tries again.
  fresh->execute("COMMIT");
  // Reads use the secret without this lock once the database is prepared, so it is
  // set once; the server never changes it.
  if (!prepared_.load()) {
    secret_ = secret;
    prepared_.store(true);
  }
  connection_ = std::move(fresh);
  return *connection_;
}

// Called with `readerMutex_` held; the reader takes `mutex_` only while preparing the database,
// because its change reads sign tokens with `secret_`.
PostgresConnection& PostgresCloudServer::reader() {
  if (reader_ && reader_->isStillConnected()) return *reader_;
  reader_.reset();
  if (!prepared_.load()) {
    std::lock_guard lock(mutex_);
    connection();
  }
  // The reader connection skips `prepareSchema`: the write connection has done it.
  reader_ = PostgresConnection::connect(address_);
  return *reader_;
}

namespace {

// Runs one request on `held`; a connection found lost is dropped, so the next
// request makes a new one.
template <typename Open, typename Work>
auto runRequest(std::unique_ptr<PostgresConnection>& held, Open&& open, Work&& work) {
  // Only network errors drop the connection; others leave it in place, because the server is still
  // reachable.
  try {
    return work(open());
  } catch (const CloudError& error) {
    if (error.code() == CloudError::NetworkFailure || error.code() == CloudError::NetworkUnavailable)
      held.reset();
    throw;
  }
}

}  // namespace

template <typename Work>
auto PostgresCloudServer::withConnection(Work&& work) {
  // `mutex_` is held for the whole request, so helpers that use `connection_` directly
  // (`nextSequence`, `storedRecord`, `releaseAssets` and others) act on the connection `work` was
  // given.
  std::lock_guard lock(mutex_);
  return runRequest(
      connection_, [this]() -> PostgresConnection& { return connection(); }, std::forward<Work>(work));
}

// A read waits for no write of this device: it sees what was committed when it began.
template <typename Work>
auto PostgresCloudServer::withReader(Work&& work) {
  std::lock_guard lock(readerMutex_);
  return runRequest(
      reader_, [this]() -> PostgresConnection& { return reader(); }, std::forward<Work>(work));
}

// A round trip that reports the connection's failure as a value instead of throwing it.
std::optional<CloudError> PostgresCloudServer::checkAccount() {
  try {
    withConnection([](PostgresConnection& connection) { return connection.scalar("SELECT 1"); });
    return std::nullopt;
  } catch (const CloudError& error) {
    return error;
  }
}

// ---- Sequence and change tokens ----

qint64 PostgresCloudServer::nextSequence() {
  // Must run inside a writing transaction: the number is stored as the server's current change
  // number, which `openChangeRead` reads as the point a complete fetch reaches.
  const qint64 sequence = connection_->nextChangeNumber();
  connection_->execute("UPDATE meta SET value = $1 WHERE key = 'sequence'", {sequence});
  return sequence;
}

// Gives the newest change number among zone and record deletions older than the retention, or 0
// when none are that old; e.g. with deletions at 40 (expired) and 55 (recent) it gives 40.
PostgresConnection::Statement PostgresCloudServer::expiredDeletionsStatement() {
  return {
      "SELECT GREATEST((SELECT COALESCE(MAX(sequence), 0) FROM record_deletions WHERE deleted_at "
      "< $1), (SELECT COALESCE(MAX(sequence), 0) FROM zone_deletions WHERE deleted_at < $1))",
      {nowMilliseconds() - kDeletionRetentionDays * kMillisecondsPerDay},
      true};
}

void PostgresCloudServer::pruneDeletions() {
  const PostgresConnection::Statement expired = expiredDeletionsStatement();
  // Runs inside a writing transaction, like `pruneDeletionsUpTo`.
  pruneDeletionsUpTo(connection_->scalar(expired.sql, expired.values).toLongLong());
}

// 0 means nothing expired and costs no round trip. The horizon only moves forward (GREATEST), so a
// token that reaches back before it stays expired.
void PostgresCloudServer::pruneDeletionsUpTo(qint64 newest) {
  if (newest == 0) return;
  connection_->executeTogether(
      {{"DELETE FROM record_deletions WHERE sequence <= $1", {newest}},
       {"DELETE FROM zone_deletions WHERE sequence <= $1", {newest}},
       {"UPDATE meta SET value = GREATEST(value::bigint, $1::bigint)::text WHERE key = 'horizon'",
        {newest}}});
}

ServerChangeToken PostgresCloudServer::makeToken(const QString& zoneName, qint64 epoch, qint64 sequence,
                                                 qint64 baseline) const {
  // The secret is set by `connection()` before any request reaches here.
  return cloudserver::makeToken(secret_, zoneName, epoch, TokenPosition{sequence, baseline});
}

// A change read opens its snapshot and reads the server's change number, the
// deletion horizon and the zone asked for in one round trip. The snapshot holds for
// the whole read, so the change number is the same at its end.
PostgresCloudServer::ChangeRead PostgresCloudServer::openChangeRead(
    PostgresConnection& connection, const std::optional<CloudRecordZoneID>& zoneID) {
  // Zones of other users are refused before any statement goes out.
  if (zoneID && !isCurrentUser(*zoneID)) throw CloudError(CloudError::ZoneNotFound);
  // The answers come back in this order: 0 BEGIN, 1 the change number, 2 the horizon, 3 the
  // planner setting (`true` makes it last only for this transaction), 4 the zone row.
  std::vector<PostgresConnection::Statement> statements{
      {"BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", {}},
      {"SELECT value FROM meta WHERE key = 'sequence'", {}},
      {"SELECT value FROM meta WHERE key = 'horizon'", {}},
      // A page is read in change order from the indexes and stops at its end. Right
      // after a first sync wrote thousands of records the server has no statistics
      // of them yet and would rather gather every later change and sort it, for
      // every page.
      {"SELECT set_config('enable_bitmapscan', 'off', true)", {}}};
  if (zoneID) statements.push_back({kZoneRow, {zoneID->zoneName()}});
  const std::vector<PostgresResult> results = connection.executeTogether(statements);
  ChangeRead read;
  // A missing `meta` row reads as 0.
  read.current = results[1].rows() > 0 ? results[1].text(0, 0).toLongLong() : 0;
  read.horizon = results[2].rows() > 0 ? results[2].text(0, 0).toLongLong() : 0;
  if (zoneID) {
    // Index 4, after the planner setting; an unknown or user-deleted zone throws its error here.
    const std::optional<ZoneRow> row = zoneRowFrom(results[4]);
    if (std::optional<CloudError> error = cloudserver::zoneError(row)) throw *error;
    read.epoch = row->epoch;
  }
  return read;
}

// ---- Zones ----

std::optional<PostgresCloudServer::ZoneRow> PostgresCloudServer::zoneRow(PostgresConnection& connection,
                                                                         const QString& zoneName) {
  return zoneRowFrom(connection.execute(kZoneRow, {zoneName}));
}

std::optional<CloudError> PostgresCloudServer::zoneError(PostgresConnection& connection,
                                                         const CloudRecordZoneID& zoneID) {
  // The user check comes first so no query is made for another user's zone.
  if (!isCurrentUser(zoneID)) return CloudError(CloudError::ZoneNotFound);
  return cloudserver::zoneError(zoneRow(connection, zoneID.zoneName()));
}

// `zoneError` has already reported an unknown zone, so the row read again here exists.
PostgresCloudServer::ZoneRow PostgresCloudServer::liveZone(PostgresConnection& connection,
                                                           const CloudRecordZoneID& zoneID) {
  if (std::optional<CloudError> error = zoneError(connection, zoneID)) throw *error;
  return *zoneRow(connection, zoneID.zoneName());
}

// Collects the large objects of every record before their rows go, so they can be released; fields
// that cannot be decoded add none. The zone's record deletions go too, so a zone made anew under
// the same name shows none of them.
void PostgresCloudServer::removeZoneContents(const QString& zoneName) {
  QSet<quint32> released;
  const PostgresResult rows = connection_->execute("SELECT fields FROM records WHERE zone = $1", {zoneName});
  for (int row = 0; row < rows.rows(); ++row)
    if (std::optional<QVariantMap> fields = CloudFieldCoding::decode(rows.bytes(row, 0)))
      released.unite(assetObjects(*fields));
  connection_->execute("DELETE FROM records WHERE zone = $1", {zoneName});
  connection_->execute("DELETE FROM record_deletions WHERE zone = $1", {zoneName});
  releaseAssets(released);
}

// A read-only snapshot on the write connection, giving one outcome per ID in the order asked.
std::vector<CloudServer::ItemOutcome> PostgresCloudServer::fetchRecordZones(
    const std::vector<CloudRecordZoneID>& zoneIDs) {
  return withConnection([&](PostgresConnection& connection) {
    Transaction transaction(connection, false);
    std::vector<ItemOutcome> outcomes;
    for (const CloudRecordZoneID& zoneID : zoneIDs) outcomes.push_back({zoneError(connection, zoneID)});
    transaction.commit();
    return outcomes;
  });
}

// "C" collation orders names by bytes, whatever the database's locale; zones the user deleted are
// left out.
std::vector<CloudRecordZoneID> PostgresCloudServer::allRecordZones() {
  return withConnection([&](PostgresConnection& connection) {
    std::vector<CloudRecordZoneID> zones;
    const PostgresResult rows =
        connection.execute("SELECT name FROM zones WHERE NOT user_deleted ORDER BY name COLLATE \"C\"");
    for (int row = 0; row < rows.rows(); ++row) zones.emplace_back(rows.text(row, 0));
    return zones;
  });
}

// Saving a live zone changes nothing and succeeds. A new or user-deleted zone takes a fresh change
// number as both epoch and sequence: tokens of its earlier life carry the old epoch and are
// refused.
std::vector<CloudServer::ItemOutcome> PostgresCloudServer::saveRecordZones(
    const std::vector<CloudRecordZoneID>& zoneIDs) {
  return withConnection([&](PostgresConnection& connection) {
    Transaction transaction(connection, true);
    std::vector<ItemOutcome> outcomes;
    for (const CloudRecordZoneID& zoneID : zoneIDs) {
      // The default zone is never saved: `connection()` creates it.
      if (zoneID.isDefaultZone() || zoneID.zoneName().isEmpty() || !isCurrentUser(zoneID)) {
        outcomes.push_back({CloudError(CloudError::InvalidArguments)});
        continue;
      }
      const std::optional<ZoneRow> row = zoneRow(connection, zoneID.zoneName());
      if (!row || row->userDeleted) {
        const qint64 sequence = nextSequence();
        connection.execute(
            "INSERT INTO zones (name, epoch, sequence, user_deleted) VALUES ($1, $2, $2, FALSE) "
            "ON CONFLICT (name) DO UPDATE SET epoch = $2, sequence = $2, user_deleted = FALSE",
            {zoneID.zoneName(), sequence});
      }
      outcomes.push_back({});
    }
    transaction.commit();
    return outcomes;
  });
}

// Prunes expired deletions first, so the deletions it records are not among those removed at once.
std::vector<CloudServer::ItemOutcome> PostgresCloudServer::deleteRecordZones(
    const std::vector<CloudRecordZoneID>& zoneIDs) {
  return withConnection([&](PostgresConnection& connection) {
    Transaction transaction(connection, true);
    pruneDeletions();
    std::vector<ItemOutcome> outcomes;
    for (const CloudRecordZoneID& zoneID : zoneIDs) {
      if (zoneID.isDefaultZone() || !isCurrentUser(zoneID)) {
        outcomes.push_back({CloudError(CloudError::InvalidArguments)});
        continue;
      }
      // A zone deleted by its user still has a row and is deleted here too.
      if (!zoneRow(connection, zoneID.zoneName())) {
        outcomes.push_back({CloudError(CloudError::ZoneNotFound)});
        continue;
      }
      removeZoneContents(zoneID.zoneName());
      connection.execute("DELETE FROM zones WHERE name = $1", {zoneID.zoneName()});
      // `purged` FALSE tells `databaseChanges` to report this as kind 1, while a zone deleted by
      // its user is reported as kind 2.
      connection.execute(
          "INSERT INTO zone_deletions (sequence, name, purged, deleted_at) VALUES ($1, $2, FALSE, $3)",
          {nextSequence(), zoneID.zoneName(), nowMilliseconds()});
      outcomes.push_back({});
    }
    transaction.commit();
    return outcomes;
  });
}

// Keeps the zone's row with `user_deleted` set, so later requests get the zone's error; the
// default zone and unknown zones return early and the transaction rolls back with nothing done.
void PostgresCloudServer::markZoneDeletedByUser(const CloudRecordZoneID& zoneID) {
  withConnection([&](PostgresConnection& connection) {
    Transaction transaction(connection, true);
    if (zoneID.isDefaultZone() || !zoneRow(connection, zoneID.zoneName())) return;
    removeZoneContents(zoneID.zoneName());
    connection.execute("UPDATE zones SET user_deleted = TRUE WHERE name = $1", {zoneID.zoneName()});
    connection.execute(
        "INSERT INTO zone_deletions (sequence, name, purged, deleted_at) VALUES ($1, $2, TRUE, $3)",
        {nextSequence(), zoneID.zoneName(), nowMilliseconds()});
    transaction.commit();
  });
}

// ---- Change fetches ----

CloudServer::DatabaseChangesPage PostgresCloudServer::databaseChanges(const ServerChangeToken& since,
                                                                      int limit) {
  // Uses the reader connection; the snapshot's BEGIN goes with `openChangeRead`.
  return withReader([&](PostgresConnection& connection) {
    Transaction transaction(connection, Transaction::Opened);
    const ChangeRead read = openChangeRead(connection, std::nullopt);
    // The database token uses an empty zone name and epoch 0, and the horizon is the one read in
    // the snapshot.
    const TokenPosition from =
        cloudserver::continuationOf(secret_, since, QString(), 0, read.current, [&] { return read.horizon; });
    // Live zones changed after the token (kind 0), apart from the default zone, and zone deletions
    // after `deletionsAfter` (kind 1 or 2, by `purged`), merged by change number; reading `limit +
    // 1` rows tells whether more follow without a count.
    const PostgresResult rows = connection.execute(
        "SELECT sequence, name, 0 FROM zones WHERE sequence > $1 AND NOT user_deleted AND name <> $3 "
        "UNION ALL SELECT sequence, name, CASE WHEN purged THEN 2 ELSE 1 END FROM zone_deletions "
        "WHERE sequence > $2 ORDER BY 1 LIMIT $4",
        {from.sequence, from.deletionsAfter(), CloudRecordZoneID::kDefaultZoneName, limit + 1});
    DatabaseChangesPage page;
    qint64 lastSequence = from.sequence;
    // With limit 100 and 101 rows: 100 changes, `moreComing` set, and the token at the last one's
    // number keeping the baseline; with fewer rows the token jumps to the snapshot's current
    // number.
    for (int row = 0; row < std::min(rows.rows(), limit); ++row) {
      lastSequence = rows.integer(row, 0);
      page.changes.push_back(
          {DatabaseChange::Kind(rows.integer(row, 2)), CloudRecordZoneID(rows.text(row, 1))});
    }
    page.moreComing = rows.rows() > limit;
    // A finished fetch also sets the baseline to the current number, so deletions up to now are
    // never reported to it.
    page.token = page.moreComing ? makeToken(QString(), 0, lastSequence, from.baseline)
                                 : makeToken(QString(), 0, read.current, read.current);
    transaction.commit();
    return page;
  });
}

// The same paging as `databaseChanges` but for one zone's records; each side of the union is
// limited and ordered on its own so it can stop early in change order before the two are merged.
CloudServer::ZoneChangesPage PostgresCloudServer::zoneChanges(const CloudRecordZoneID& zoneID,
                                                              const ServerChangeToken& since, int limit,
                                                              const std::optional<QStringList>& desiredKeys) {
  return withReader([&](PostgresConnection& connection) {
    Transaction transaction(connection, Transaction::Opened);
    const ChangeRead read = openChangeRead(connection, zoneID);
    const qint64 epoch = read.epoch;
    const TokenPosition from = cloudserver::continuationOf(secret_, since, zoneID.zoneName(), epoch,
                                                           read.current, [&] { return read.horizon; });
    const PostgresResult rows = connection.execute(
        "(SELECT sequence, name, type, fields, created, modified, change_tag, 0 FROM records "
        "WHERE zone = $1 AND sequence > $2 ORDER BY sequence LIMIT $4) "
        "UNION ALL (SELECT sequence, name, type, NULL, 0, 0, '', 1 FROM record_deletions "
        "WHERE zone = $1 AND sequence > $3 ORDER BY sequence LIMIT $4) ORDER BY 1 LIMIT $4",
        {zoneID.zoneName(), from.sequence, from.deletionsAfter(), limit + 1});
    ZoneChangesPage page;
    qint64 lastSequence = from.sequence;
    for (int row = 0; row < std::min(rows.rows(), limit); ++row) {
      lastSequence = rows.integer(row, 0);
      ZoneChange change;
      // Column 7 is 1 for rows from `record_deletions`, which carry no fields or dates.
      if (rows.integer(row, 7) != 0) {
        change.deletedRecordID = CloudRecordID(rows.text(row, 1), zoneID);
        change.deletedRecordType = rows.text(row, 2);
      } else {
        CloudRecord record(rows.text(row, 2), CloudRecordID(rows.text(row, 1), zoneID));
        // Fields that cannot be decoded are delivered as an empty map.
        record.fields_ = CloudFieldCoding::decode(rows.bytes(row, 3)).value_or(QVariantMap());
        record.creationDate_ = dateFromMilliseconds(rows.integer(row, 4));
        record.modificationDate_ = dateFromMilliseconds(rows.integer(row, 5));
        record.recordChangeTag_ = rows.text(row, 6);
        // Assets are copied out to files of their own and the keys are cut to those desired.
        change.record = deliverable(connection, record, desiredKeys);
      }
      page.changes.push_back(std::move(change));
    }
    page.moreComing = rows.rows() > limit;
    // The token signs in the zone's epoch, so it stops being accepted once the zone is deleted and
    // made again.
    page.token = page.moreComing ? makeToken(zoneID.zoneName(), epoch, lastSequence, from.baseline)
                                 : makeToken(zoneID.zoneName(), epoch, read.current, read.current);
    transaction.commit();
    return page;
  });
}

// ---- Records ----

CloudRecord PostgresCloudServer::recordFromRow(const CloudRecordID& recordID, const PostgresResult& rows,
                                               int row) {
  // Expects the columns type, fields, created, modified and change tag in that order, as
  // `kStoredRecord` and the batched reads give them.
  CloudRecord record(rows.text(row, 0), recordID);
  std::optional<QVariantMap> fields = CloudFieldCoding::decode(rows.bytes(row, 1));
  if (!fields)
    qCWarning(postgresServerLog).noquote() << "Unreadable fields of the record" << recordID.recordName();
  record.fields_ = fields.value_or(QVariantMap());
  record.creationDate_ = dateFromMilliseconds(rows.integer(row, 2));
  record.modificationDate_ = dateFromMilliseconds(rows.integer(row, 3));
  record.recordChangeTag_ = rows.text(row, 4);
  return record;
}

namespace {
const char* const kStoredRecord =
    "SELECT type, fields, created, modified, change_tag FROM records WHERE zone = $1 AND name = $2";
}  // namespace

// Reads through `connection_`, so it sees the writes of the current transaction already sent.
std::optional<CloudRecord> PostgresCloudServer::storedRecord(const CloudRecordID& recordID) {
  const PostgresResult rows =
      connection_->execute(kStoredRecord, {recordID.zoneID().zoneName(), recordID.recordName()});
  if (rows.rows() == 0) return std::nullopt;
  return recordFromRow(recordID, rows, 0);
}

// One statement per zone reads all the records of that zone asked for, each by its
// key: a join the server could plan otherwise would read the whole zone while it
// has no statistics of a table that just grew.
std::vector<PostgresConnection::Statement> PostgresCloudServer::storedRecordsStatements(
    const std::vector<CloudRecordID>& recordIDs, std::vector<CloudRecordZoneID>& zones) {
  // Zones are listed in the order they first appear, which is the order of the statements and so
  // of their answers; the caller reads the answers back with the same `zones`.
  QHash<QString, PostgresArray> namesByZone;
  for (const CloudRecordID& recordID : recordIDs) {
    auto names = namesByZone.find(recordID.zoneID().zoneName());
    if (names == namesByZone.end()) {
      names = namesByZone.insert(recordID.zoneID().zoneName(), PostgresArray(PostgresArray::Element::Text));
      zones.push_back(recordID.zoneID());
    }
    names->append(recordID.recordName());
  }
  std::vector<PostgresConnection::Statement> statements;
  // One row per name found, with the name in column 5 to match it; names not on the server give no
  // row.
  for (const CloudRecordZoneID& zoneID : zones)
    statements.push_back(
        {"SELECT stored.type, stored.fields, stored.created, stored.modified, stored.change_tag, wanted.name "
         "FROM unnest($2::text[]) AS wanted(name) CROSS JOIN LATERAL (SELECT type, fields, created, "
         "modified, change_tag FROM records WHERE zone = $1 AND name = wanted.name LIMIT 1) AS stored",
         {zoneID.zoneName(), namesByZone.constFind(zoneID.zoneName())->value()},
         true});
  return statements;
}

// A name asked for twice gives the same record twice, and the hash keeps one.
void PostgresCloudServer::takeStoredRecords(const PostgresResult& rows, const CloudRecordZoneID& zoneID,
                                            QHash<CloudRecordID, CloudRecord>& found) {
  for (int row = 0; row < rows.rows(); ++row) {
    const CloudRecordID recordID(rows.text(row, 5), zoneID);
    found.insert(recordID, recordFromRow(recordID, rows, row));
  }
}

// The state of one save request, filled by `prepareSaveBatch`, changed by each `saveRecord` and
// turned into statements by `writeSaveBatch`.
struct PostgresCloudServer::SaveBatch {
  QHash<CloudRecordZoneID, std::optional<CloudError>> zoneErrors;
  // What the server holds of each record, as this request changes it.
  QHash<CloudRecordID, std::optional<CloudRecord>> stored;
  // One number per record sent, taken in the batched read; `saveRecord` uses them in order and
  // falls back to `nextChangeNumber` once they run out.
  std::deque<qint64> sequences;  // change numbers taken ahead for the records
  // The record being saved, as sent, and its fields coded for the server.
  const QVariantMap* sentFields = nullptr;
  const QByteArray* sentCoded = nullptr;
  // The rows to write, one per record: a record saved twice in one request is
  // written once, as its last save left it.
  struct Row {
    QString zone, name, type;
    QByteArray fields;
    qint64 created = 0, modified = 0;
    QString changeTag;
    qint64 sequence = 0, size = 0;
    // Chooses between a plain insert and an upsert in `writeSaveBatch`.
    bool onServer = false;  // the server held the record when the request began
  };
  std::vector<Row> rows;
  // Every record found on the server, including those in zones that turned out unusable.
  QSet<CloudRecordID> onServer;
  // The index into `rows` of the row written for each record.
  QHash<CloudRecordID, std::size_t> rowOfRecord;
  // The highest change number written in each zone.
  QHash<QString, qint64> zoneSequences;
  qint64 lastSequence = 0;
  // Read with the records, for the end of the request.
  QVariant quotaLimit;
  QStringList otherDevices;
  std::vector<CloudSubscription> subscriptions;
};

// One round trip begins the request's transaction, takes the write lock and reads
// all the request needs before it writes: the deletions that expired, the zones,
// what the server holds of the records, their change numbers, the quota and who is
// to hear of the changes.
void PostgresCloudServer::prepareSaveBatch(SaveBatch& batch, const std::vector<CloudRecord>& records,
                                           const QString& senderDevice) {
  // A zone of another user gets ZoneNotFound at once; every other zone is asked for once, and each
  // record of a usable zone is read once even when sent twice.
  std::vector<CloudRecordZoneID> zones;
  std::vector<CloudRecordID> wanted;
  for (const CloudRecord& record : records) {
    const CloudRecordZoneID& zoneID = record.recordID().zoneID();
    if (!isCurrentUser(zoneID)) {
      batch.zoneErrors.insert(zoneID, CloudError(CloudError::ZoneNotFound));
    } else if (!batch.zoneErrors.contains(zoneID)) {
      batch.zoneErrors.insert(zoneID, std::nullopt);
      zones.push_back(zoneID);
    }
    if (!batch.zoneErrors.value(zoneID) && !batch.stored.contains(record.recordID())) {
      batch.stored.insert(record.recordID(), std::nullopt);
      wanted.push_back(record.recordID());
    }
  }
  // The same statements go with every request: the server parses and plans them once
  // per connection.
  std::vector<PostgresConnection::Statement> reads{
      {"BEGIN", {}},
      {"SELECT pg_advisory_xact_lock($1)", {kWriteLock}, true},
      expiredDeletionsStatement(),
      {"SELECT value FROM meta WHERE key = 'quota'", {}, true},
      {"SELECT id FROM devices WHERE id <> $1", {senderDevice}, true},
      {"SELECT definition FROM subscriptions ORDER BY id COLLATE \"C\"", {}, true}};
  for (const CloudRecordZoneID& zoneID : zones) reads.push_back({kZoneRow, {zoneID.zoneName()}, true});
  // As many numbers as records sent, duplicates and records that will fail included; numbers not
  // used are left as gaps in the sequence.
  if (!wanted.empty())
    reads.push_back(
        {"SELECT nextval('change_sequence') FROM generate_series(1, $1)", {qint64(records.size())}, true});
  // The records last: their answer is the only long one.
  std::vector<CloudRecordZoneID> storedZones;
  for (PostgresConnection::Statement& statement : storedRecordsStatements(wanted, storedZones))
    reads.push_back(std::move(statement));
  const std::vector<PostgresResult> results = connection_->executeTogether(reads);

  // Starts past the answers of BEGIN and the lock.
  std::size_t next = 2;
  const qint64 expired = results[next].isNull(0, 0) ? 0 : results[next].integer(0, 0);
  ++next;
  // The quota is stored as text; a missing or null row leaves `quotaLimit` invalid.
  if (results[next].rows() > 0 && !results[next].isNull(0, 0)) batch.quotaLimit = results[next].text(0, 0);
  ++next;
  for (int row = 0; row < results[next].rows(); ++row) batch.otherDevices.append(results[next].text(row, 0));
  ++next;
  for (int row = 0; row < results[next].rows(); ++row)
    if (std::optional<CloudSubscription> subscription = decodeSubscription(results[next].bytes(row, 0)))
      batch.subscriptions.push_back(std::move(*subscription));
  ++next;
  // Replaces each zone's placeholder with its real error: unknown or deleted by the user.
  for (const CloudRecordZoneID& zoneID : zones)
    batch.zoneErrors.insert(zoneID, cloudserver::zoneError(zoneRowFrom(results[next++])));
  if (!wanted.empty()) {
    const PostgresResult& numbers = results[next++];
    for (int row = 0; row < numbers.rows(); ++row) batch.sequences.push_back(numbers.integer(row, 0));
  }
  QHash<CloudRecordID, CloudRecord> found;
  for (const CloudRecordZoneID& zoneID : storedZones) takeStoredRecords(results[next++], zoneID, found);
  // Records of unusable zones are not put in `stored`; their saves fail on the zone's error first.
  for (auto record = found.begin(); record != found.end(); ++record) {
    batch.onServer.insert(record.key());
    if (!batch.zoneErrors.value(record.key().zoneID())) batch.stored.insert(record.key(), std::move(*record));
  }
  // Prunes only after the reads, within the transaction and under the lock it took.
  pruneDeletionsUpTo(expired);
}

// Reuses the coded bytes when the stored fields still share their data with the sent ones, that is
// when the plan kept the sent map unchanged; any change to the map detaches it and it is coded
// again.
void PostgresCloudServer::writeRecord(const CloudRecord& record, qint64 sequence, SaveBatch& batch) {
  // A record stored as it was sent has its fields coded already.
  const QByteArray fields = batch.sentFields && batch.sentCoded && record.fields_.isSharedWith(*batch.sentFields)
                                ? *batch.sentCoded
                                : CloudFieldCoding::encode(record.fields_);
  // A row's size is its coded fields plus its assets' sizes, e.g. 200 bytes of fields and a
  // 3000-byte asset give 3200; `checkQuota` sums these sizes.
  const QSet<quint32> assets = assetObjects(record.fields_);
  const qint64 assetSize =
      assets.isEmpty() ? 0
                       : connection_
                             ->scalar("SELECT COALESCE(SUM(size), 0) FROM assets WHERE oid = ANY($1::oid[])",
                                      {oidArray(assets)})
                             .toLongLong();
  const QString& zone = record.recordID().zoneID().zoneName();
  SaveBatch::Row row{zone,
                     record.recordID().recordName(),
                     record.recordType(),
                     fields,
                     record.creationDate_.toMSecsSinceEpoch(),
                     record.modificationDate_.toMSecsSinceEpoch(),
                     record.recordChangeTag_,
                     sequence,
                     fields.size() + assetSize,
                     batch.onServer.contains(record.recordID())};
  // A record saved twice in one request keeps a single row, overwritten here; its `onServer` still
  // tells what the server held when the request began.
  const auto written = batch.rowOfRecord.constFind(record.recordID());
  if (written != batch.rowOfRecord.cend()) {
    batch.rows[*written] = std::move(row);
  } else {
    batch.rowOfRecord.insert(record.recordID(), batch.rows.size());
    batch.rows.push_back(std::move(row));
  }
  batch.zoneSequences.insert(zone, std::max(batch.zoneSequences.value(zone), sequence));
  batch.lastSequence = std::max(batch.lastSequence, sequence);
}

// Sends the rows as column arrays expanded by `unnest`: one statement for records new to the
// server and one upsert for those it held, each skipped when empty.
void PostgresCloudServer::writeSaveBatch(SaveBatch& batch,
                                         std::vector<PostgresConnection::Statement>& writes) {
  // The records new to the server are inserted; those it holds are replaced, each
  // found by its key whatever the server knows of the table's size. No other writer
  // runs meanwhile (they all take the write lock), so a record that was not there
  // when the request read it is not there now.
  for (const bool replacing : {false, true}) {
    PostgresArray zones(PostgresArray::Element::Text), names(PostgresArray::Element::Text),
        types(PostgresArray::Element::Text), fields(PostgresArray::Element::Bytea),
        created(PostgresArray::Element::Int8), modified(PostgresArray::Element::Int8),
        changeTags(PostgresArray::Element::Text), sequences(PostgresArray::Element::Int8),
        sizes(PostgresArray::Element::Int8);
    for (const SaveBatch::Row& row : batch.rows) {
      if (row.onServer != replacing) continue;
      zones.append(row.zone);
      names.append(row.name);
      types.append(row.type);
      fields.append(row.fields);
      created.append(row.created);
      modified.append(row.modified);
      changeTags.append(row.changeTag);
      sequences.append(row.sequence);
      sizes.append(row.size);
    }
    if (zones.size() == 0) continue;
    writes.push_back(
        {replacing
             ? "INSERT INTO records (zone, name, type, fields, created, modified, change_tag, sequence, "
               "size) "
               "SELECT * FROM unnest($1::text[], $2::text[], $3::text[], $4::bytea[], $5::bigint[], "
               "$6::bigint[], $7::text[], $8::bigint[], $9::bigint[]) "
               "ON CONFLICT (zone, name) DO UPDATE SET type = EXCLUDED.type, fields = EXCLUDED.fields, "
               "created = EXCLUDED.created, modified = EXCLUDED.modified, change_tag = EXCLUDED.change_tag, "
               "sequence = EXCLUDED.sequence, size = EXCLUDED.size"
             : "INSERT INTO records (zone, name, type, fields, created, modified, change_tag, sequence, "
               "size) "
               "SELECT * FROM unnest($1::text[], $2::text[], $3::text[], $4::bytea[], $5::bigint[], "
               "$6::bigint[], $7::text[], $8::bigint[], $9::bigint[])",
         {zones.value(), names.value(), types.value(), fields.value(), created.value(), modified.value(),
          changeTags.value(), sequences.value(), sizes.value()},
         true});
  }
  // Nothing was written when `lastSequence` is 0. One statement moves each changed zone's sequence
  // and the server's change number to the highest used.
  if (batch.lastSequence > 0) {
    PostgresArray zones(PostgresArray::Element::Text), sequences(PostgresArray::Element::Int8);
    for (auto it = batch.zoneSequences.cbegin(); it != batch.zoneSequences.cend(); ++it) {
      zones.append(it.key());
      sequences.append(it.value());
    }
    writes.push_back(
        {"WITH changed AS (UPDATE zones SET sequence = changes.sequence FROM unnest($1::text[], "
         "$2::bigint[]) "
         "AS changes(name, sequence) WHERE zones.name = changes.name) "
         "UPDATE meta SET value = $3 WHERE key = 'sequence'",
         {zones.value(), sequences.value(), batch.lastSequence},
         true});
  }
  // Cleared so a later call does not write the same rows again.
  batch.rows.clear();
  batch.rowOfRecord.clear();
  batch.zoneSequences.clear();
  batch.lastSequence = 0;
}

// Reads through the reader's snapshot; each ID gets an outcome in the order asked, duplicates
// included: the zone's error, else the record, else UnknownItem.
std::vector<CloudServer::RecordFetch> PostgresCloudServer::fetchRecords(
    const std::vector<CloudRecordID>& recordIDs, const std::optional<QStringList>& desiredKeys) {
  return withReader([&](PostgresConnection& connection) {
    Transaction transaction(connection, Transaction::Opened);
    // One round trip opens the snapshot and reads each zone once and the records of
    // each zone together.
    QHash<CloudRecordZoneID, std::optional<CloudError>> zoneErrors;
    std::vector<CloudRecordZoneID> zones;
    std::vector<CloudRecordID> wanted;
    for (const CloudRecordID& recordID : recordIDs) {
      const CloudRecordZoneID& zoneID = recordID.zoneID();
      if (!zoneErrors.contains(zoneID)) {
        zoneErrors.insert(zoneID, isCurrentUser(zoneID)
                                      ? std::nullopt
                                      : std::optional(CloudError(CloudError::ZoneNotFound)));
        // Only zones of the current user are asked for; the others already have their error.
        if (!zoneErrors.value(zoneID)) zones.push_back(zoneID);
      }
      if (!zoneErrors.value(zoneID)) wanted.push_back(recordID);
    }
    // Index 0 is the BEGIN, so the zone rows start at 1, followed by the records of each zone.
    std::vector<PostgresConnection::Statement> reads{{"BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", {}}};
    for (const CloudRecordZoneID& zoneID : zones) reads.push_back({kZoneRow, {zoneID.zoneName()}});
    std::vector<CloudRecordZoneID> storedZones;
    for (PostgresConnection::Statement& statement : storedRecordsStatements(wanted, storedZones))
      reads.push_back(std::move(statement));
    const std::vector<PostgresResult> results = connection.executeTogether(reads);
    std::size_t next = 1;
    for (const CloudRecordZoneID& zoneID : zones)
      zoneErrors.insert(zoneID, cloudserver::zoneError(zoneRowFrom(results[next++])));
    QHash<CloudRecordID, CloudRecord> stored;
    for (const CloudRecordZoneID& zoneID : storedZones) takeStoredRecords(results[next++], zoneID, stored);
    std::vector<RecordFetch> fetches;
    for (const CloudRecordID& recordID : recordIDs) {
      const auto record = stored.constFind(recordID);
      if (std::optional<CloudError> error = zoneErrors.value(recordID.zoneID())) {
        fetches.push_back({std::nullopt, error});
      } else if (record != stored.cend()) {
        fetches.push_back({deliverable(connection, *record, desiredKeys), std::nullopt});
      } else {
        fetches.push_back({std::nullopt, CloudError(CloudError::UnknownItem)});
      }
    }
    transaction.commit();
    return fetches;
  });
}

// The steps run in this order: fields coded aside, the batched reads, every save planned, the save
// rows written, the deletions, the atomic check, assets released, the quota checked and the pushes
// queued with the commit.
CloudServer::ModifyOutcome PostgresCloudServer::modifyRecords(
    const std::vector<CloudRecord>& recordsToSave, const std::vector<CloudRecordID>& recordIDsToDelete,
    CloudSavePolicy policy, bool atomic, const QString& senderDevice) {
  return withConnection([&](PostgresConnection& connection) {
    // Asset uploads belong to the transaction: a failed or rolled-back save leaves
    // no large object behind. It begins with the request's reads.
    Transaction transaction(connection, Transaction::Opened);
    ModifyOutcome outcome;
    QSet<quint32> written;
    QSet<quint32> released;
    std::vector<RecordEvent> events;
    SaveBatch batch;
    // The sent fields are coded for the server on another thread while the request's
    // reads go to the server and back; most records are stored as they were sent.
    std::future<std::vector<QByteArray>> coding;
    // Below 32 records the thread costs more than coding the fields in line.
    if (recordsToSave.size() >= kRecordsCodedAside) {
      try {
        // A future from `std::async` waits for its thread when destroyed, so `recordsToSave`
        // outlives the coding even when the reads throw.
        coding = std::async(std::launch::async, [&recordsToSave] {
          std::vector<QByteArray> coded;
          coded.reserve(recordsToSave.size());
          for (const CloudRecord& record : recordsToSave)
            coded.push_back(CloudFieldCoding::encode(record.fields()));
          return coded;
        });
      } catch (const std::system_error&) {
        // No thread to spare: the fields are coded as each record is written.
      }
    }
    prepareSaveBatch(batch, recordsToSave, senderDevice);
    // Waits for the coding to finish; empty when no thread could be started.
    const std::vector<QByteArray> coded = coding.valid() ? coding.get() : std::vector<QByteArray>();
    for (std::size_t index = 0; index < recordsToSave.size(); ++index) {
      const CloudRecord& record = recordsToSave[index];
      if (!coded.empty()) {
        batch.sentFields = &record.fields();
        batch.sentCoded = &coded[index];
      }
      outcome.saves.push_back(
          saveRecord(record, takeInAssets(record.fields()), policy, events, written, released, batch));
    }
    batch.sentFields = nullptr;
    batch.sentCoded = nullptr;
    // The writes wait to go with the commit, unless something must read them first.
    std::vector<PostgresConnection::Statement> writes;
    writeSaveBatch(batch, writes);
    auto sendWrites = [&] {
      if (writes.empty()) return;
      connection.executeTogether(writes);
      writes.clear();
    };
    // `deleteRecord` reads the records table, so the saved rows must be on the server before it
    // runs.
    if (!recordIDsToDelete.empty()) sendWrites();
    for (const CloudRecordID& recordID : recordIDsToDelete)
      outcome.deletes.push_back(deleteRecord(recordID, events, released));
    // Returning without commit lets the transaction roll back, undoing rows and large objects
    // alike.
    if (atomic && CloudServerRecords::failBatchIfAnyFailed(outcome)) {
      return outcome;  // the transaction rolls back
    }
    // Frees only objects no stored record still names: a record that held objects 7 and 8 and now
    // keeps 7 frees 8.
    releaseAssets(released - written);
    // `checkQuota` sums the records table, so all writes go first; an exceeded quota throws and
    // rolls the request back.
    if (batch.quotaLimit.isValid()) {
      sendWrites();
      checkQuota(batch.quotaLimit.toLongLong());
    }
    queuePushes(events, batch.otherDevices, batch.subscriptions, writes);
    transaction.commit(std::move(writes));
    return outcome;
  });
}

// Fails with InvalidArguments for a missing type or name, or when an asset file could not be read,
// and with the zone's error for an unusable zone.
CloudServer::SaveOutcome PostgresCloudServer::saveRecord(
    const CloudRecord& record, const std::optional<QVariantMap>& sentFieldsIn, CloudSavePolicy policy,
    std::vector<RecordEvent>& events, QSet<quint32>& written, QSet<quint32>& released, SaveBatch& batch) {
  const CloudRecordID& recordID = record.recordID();
  if (record.recordType().isEmpty() || recordID.recordName().isEmpty() || !sentFieldsIn)
    return {record, CloudError(CloudError::InvalidArguments)};
  if (std::optional<CloudError> error = batch.zoneErrors.value(recordID.zoneID())) return {record, error};
  const QVariantMap& sentFields = *sentFieldsIn;
  // Comes from the batch, so a second save of the same record in one request sees the first one's
  // result.
  const std::optional<CloudRecord> existing = batch.stored.value(recordID);
  const QDateTime now = QDateTime::currentDateTimeUtc();

  // `planSave` applies the save policy; for a ServerRecordChanged error the server's record is
  // delivered with its assets as files.
  CloudServerRecords::SavePlan plan = CloudServerRecords::planSave(
      record, sentFields, existing, policy, now,
      [this](const CloudRecord& current) { return deliverable(*connection_, current, std::nullopt); });
  if (!plan.stored) return {record, plan.error};
  CloudRecord& stored = *plan.stored;
  // The replaced version's assets are marked for release; `modifyRecords` keeps those the new
  // versions still name.
  if (existing) released.unite(assetObjects(existing->fields_));
  qint64 sequence = 0;
  if (batch.sequences.empty()) {
    sequence = connection_->nextChangeNumber();
  } else {
    sequence = batch.sequences.front();
    batch.sequences.pop_front();
  }
  // `saved` is what the caller gets back; `stored` gets its change number and tag for the row.
  CloudRecord saved = CloudServerRecords::finishSave(record, stored, sequence, now);
  writeRecord(stored, sequence, batch);
  // Later saves of the same record in this request plan against this version.
  batch.stored.insert(recordID, stored);
  written.unite(assetObjects(stored.fields_));
  // Pushes go only to other devices; with none, the request makes none.
  if (!batch.otherDevices.isEmpty())
    events.push_back(
        {{existing ? CloudQueryNotification::RecordUpdated : CloudQueryNotification::RecordCreated, stored}});
  return {saved, std::nullopt};
}

// Works on the server directly instead of through the batch: checks the zone, reads the record and
// writes its deletion, the zone's sequence and the server's change number, each with its own
// statement.
CloudServer::ItemOutcome PostgresCloudServer::deleteRecord(const CloudRecordID& recordID,
                                                           std::vector<RecordEvent>& events,
                                                           QSet<quint32>& released) {
  if (std::optional<CloudError> error = zoneError(*connection_, recordID.zoneID())) return {error};
  const std::optional<CloudRecord> existing = storedRecord(recordID);
  if (!existing) return {CloudError(CloudError::UnknownItem)};
  const qint64 sequence = nextSequence();
  const QString& zone = recordID.zoneID().zoneName();
  connection_->execute("DELETE FROM records WHERE zone = $1 AND name = $2", {zone, recordID.recordName()});
  connection_->execute(
      "INSERT INTO record_deletions (sequence, zone, name, type, deleted_at) VALUES ($1, $2, $3, $4, $5)",
      {sequence, zone, recordID.recordName(), existing->recordType(), nowMilliseconds()});
  connection_->execute("UPDATE zones SET sequence = $1 WHERE name = $2", {sequence, zone});
  released.unite(assetObjects(existing->fields_));
  // Deletions always add an event; `queuePushes` makes no push when no other device is registered.
  events.push_back({{CloudQueryNotification::RecordDeleted, *existing}});
  return {};
}

// Only a total above the limit fails; a total equal to it is allowed.
void PostgresCloudServer::checkQuota(qint64 limit) {
  const qint64 used = connection_->scalar("SELECT COALESCE(SUM(size), 0) FROM records").toLongLong();
  if (used > limit) throw CloudError(CloudError::QuotaExceeded);
}

// The predicate is checked before any connection is used; a null predicate matches every record of
// the type.
std::vector<CloudRecordID> PostgresCloudServer::matchQuery(const CloudQuery& query,
                                                           const CloudRecordZoneID& zoneID) {
  if (!query.predicate.isNull() && !query.predicate.isValid())
    throw CloudError(CloudError::InvalidArguments, query.predicate.errorText());
  std::vector<CloudRecord> matches = withReader([&](PostgresConnection& connection) {
    Transaction transaction(connection, false);
    // Throws the zone's error for an unusable zone, before any record is read.
    liveZone(connection, zoneID);
    std::vector<CloudRecord> found;
    // Every record of the type is read in bytewise name order and the predicate is evaluated here,
    // not by the database.
    const PostgresResult rows = connection.execute(
        "SELECT name, fields, created, modified FROM records WHERE zone = $1 AND type = $2 "
        "ORDER BY name COLLATE \"C\"",
        {zoneID.zoneName(), query.recordType});
    for (int row = 0; row < rows.rows(); ++row) {
      CloudRecord record =
          CloudServerRecords::queryRow(query.recordType, CloudRecordID(rows.text(row, 0), zoneID),
                                       rows.bytes(row, 1), rows.integer(row, 2), rows.integer(row, 3));
      const CloudRecordKeyValueObject object(record);
      if (query.predicate.isNull() || query.predicate.evaluate(&object)) found.push_back(std::move(record));
    }
    transaction.commit();
    return found;
  });
  // The order of the query's sort is applied to the matches after the read.
  return CloudServerRecords::inQueryOrder(query, std::move(matches));
}

// ---- Assets ----

std::optional<QVariantMap> PostgresCloudServer::takeInAssets(const QVariantMap& fields) {
  // Fields without assets are returned as they are, which lets `writeRecord` reuse their sent
  // coding.
  if (!CloudServerRecords::holdsAssets(fields)) return fields;
  bool readable = true;
  // Streams the file of one asset value into a large object, giving its server form.
  const CloudServerRecords::AssetMap takeIn = [&](const QVariant& value) -> QVariant {
    QFile source(value.value<CloudAsset>().filePath());
    // A missing or unreadable file marks the fields as unusable, but the other asset values are
    // still mapped.
    if (!QFileInfo(source.fileName()).isFile() || !source.open(QIODevice::ReadOnly)) {
      qCWarning(postgresServerLog).noquote() << "Could not read the asset file" << source.fileName();
      readable = false;
      return value;
    }
    const quint32 oid = connection_->writeLargeObject(source);
    // The size kept here is added to each row's size for the quota.
    connection_->execute("INSERT INTO assets (oid, size) VALUES ($1, $2)", {oid, source.size()});
    return QVariant::fromValue(CloudAsset(QString::number(oid)));
  };
  QVariantMap taken;
  for (auto field = fields.cbegin(); field != fields.cend(); ++field)
    taken.insert(field.key(), CloudServerRecords::mapAssets(field.value(), takeIn));
  return readable ? std::optional<QVariantMap>(taken) : std::nullopt;
}

CloudRecord PostgresCloudServer::deliverable(PostgresConnection& connection, const CloudRecord& stored,
                                             const std::optional<QStringList>& desiredKeys) {
  return CloudServerRecords::deliverable(
      stored, desiredKeys, [&](const QVariant& asset) { return deliverableValue(connection, asset); });
}

// Each delivery gets a file of its own, streamed from the large object.
QVariant PostgresCloudServer::deliverableValue(PostgresConnection& connection, const QVariant& value) {
  // The name parses to a large object only for assets in server form; the file gets a new UUID
  // name so no two deliveries share a file.
  const std::optional<quint32> oid = assetObject(value.value<CloudAsset>().filePath());
  QFile copy(downloadFolder_ + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces));
  if (!oid || !copy.open(QIODevice::WriteOnly)) {
    qCWarning(postgresServerLog).noquote() << "An asset could not be delivered";
    return {};
  }
  try {
    connection.readLargeObject(*oid, copy);
  } catch (const CloudError& error) {
    // The partial file goes. A network failure is thrown on so the request fails and its
    // connection is dropped; any other failure drops only this value, as an invalid result does.
    copy.remove();
    if (error.code() == CloudError::NetworkFailure) throw;
    qCWarning(postgresServerLog).noquote() << "The asset" << *oid << "is missing on the server";
    return {};
  }
  return QVariant::fromValue(CloudAsset(copy.fileName()));
}

// A large object is removed only when its `assets` row existed, since RETURNING gives no value for
// an unknown object, so releasing one twice does nothing the second time.
void PostgresCloudServer::releaseAssets(const QSet<quint32>& oids) {
  for (quint32 oid : oids) {
    if (!connection_->scalar("DELETE FROM assets WHERE oid = $1 RETURNING oid", {oid}).isValid()) continue;
    connection_->removeLargeObject(oid);
  }
}

// ---- Subscriptions and pushes ----

std::vector<CloudServer::ItemOutcome> PostgresCloudServer::saveSubscriptions(
    const std::vector<CloudSubscription>& subscriptions) {
  // Validates each subscription on its own; an ID already saved has its definition replaced.
  return withConnection([&](PostgresConnection& connection) {
    Transaction transaction(connection, true);
    std::vector<ItemOutcome> outcomes;
    for (const CloudSubscription& subscription : subscriptions) {
      const bool predicateUsable = subscription.predicate.isNull() || subscription.predicate.isValid();
      if (subscription.subscriptionID.isEmpty() || subscription.recordType.isEmpty() || !predicateUsable) {
        outcomes.push_back({CloudError(CloudError::InvalidArguments)});
        continue;
      }
      connection.execute(
          "INSERT INTO subscriptions (id, definition) VALUES ($1, $2) "
          "ON CONFLICT (id) DO UPDATE SET definition = $2",
          {subscription.subscriptionID, encodeSubscription(subscription)});
      outcomes.push_back({});
    }
    transaction.commit();
    return outcomes;
  });
}

// An unknown ID gives UnknownItem; the others are still deleted in the same transaction.
std::vector<CloudServer::ItemOutcome> PostgresCloudServer::deleteSubscriptions(
    const QStringList& subscriptionIDs) {
  return withConnection([&](PostgresConnection& connection) {
    Transaction transaction(connection, true);
    std::vector<ItemOutcome> outcomes;
    for (const QString& subscriptionID : subscriptionIDs) {
      if (!connection.scalar("DELETE FROM subscriptions WHERE id = $1 RETURNING id", {subscriptionID})
               .isValid())
        outcomes.push_back({CloudError(CloudError::UnknownItem)});
      else
        outcomes.push_back({});
    }
    transaction.commit();
    return outcomes;
  });
}

// Undecodable definitions are skipped; the order by ID is the one `prepareSaveBatch` reads them
// in, so pushes are made in the same order.
std::vector<CloudSubscription> PostgresCloudServer::allSubscriptions() {
  return withConnection([&](PostgresConnection& connection) {
    std::vector<CloudSubscription> subscriptions;
    const PostgresResult rows =
        connection.execute("SELECT definition FROM subscriptions ORDER BY id COLLATE \"C\"");
    for (int row = 0; row < rows.rows(); ++row)
      if (std::optional<CloudSubscription> subscription = decodeSubscription(rows.bytes(row, 0)))
        subscriptions.push_back(std::move(*subscription));
    return subscriptions;
  });
}

// The notices go out when the transaction commits, never for a change rolled back.
void PostgresCloudServer::queuePushes(const std::vector<RecordEvent>& events, const QStringList& devices,
                                      const std::vector<CloudSubscription>& subscriptions,
                                      std::vector<PostgresConnection::Statement>& writes) {
  // With no events or no other devices there is nothing to queue, and old pushes are not pruned
  // either.
  if (events.empty() || devices.isEmpty()) return;
  std::vector<cloudserver::RecordEvent> plainEvents(events.begin(), events.end());
  const qint64 now = nowMilliseconds();
  QSet<QString> signalled;
  PostgresArray pushDevices(PostgresArray::Element::Text), payloads(PostgresArray::Element::Bytea);
  // Each payload goes to every device before the next one, so every device gets the pushes in the
  // same order.
  for (const QByteArray& payload : pushPayloads(plainEvents, subscriptions)) {
    for (const QString& device : devices) {
      pushDevices.append(device);
      payloads.append(payload);
      signalled.insert(device);
    }
  }
  // The pushes take their numbers in the order they were made: a device collects
  // them in that order.
  if (pushDevices.size() > 0)
    writes.push_back(
        {"INSERT INTO pushes (device, payload, created) SELECT device, payload, $3 FROM "
         "unnest($1::text[], $2::bytea[]) WITH ORDINALITY AS made(device, payload, position) ORDER BY "
         "position",
         {pushDevices.value(), payloads.value(), now},
         true});
  // Pushes older than a day are removed, whatever device they were for.
  writes.push_back({"DELETE FROM pushes WHERE created < $1", {now - kPushLifetimeMilliseconds}, true});
  // PostgreSQL sends a notice only when the transaction commits, once per device however many
  // pushes it got; the notice carries nothing, since the pushes wait in the table.
  for (const QString& device : signalled)
    if (isDeviceIdentifier(device))
      writes.push_back({"SELECT pg_notify($1, $2)", {pushChannel(device), QString()}, true});
}

// IDs that are not device identifiers are ignored; registering again only updates the time.
void PostgresCloudServer::registerDevice(const QString& deviceID) {
  if (!isDeviceIdentifier(deviceID)) return;
  withConnection([&](PostgresConnection& connection) {
    connection.execute(
        "INSERT INTO devices (id, registered) VALUES ($1, $2) ON CONFLICT (id) DO UPDATE SET registered = $2",
        {deviceID, nowMilliseconds()});
  });
}

// The listener is forgotten first, so a later wait makes a new one; its pending pushes are deleted
// with the device.
void PostgresCloudServer::unregisterDevice(const QString& deviceID) {
  if (!isDeviceIdentifier(deviceID)) return;
  {
    std::lock_guard lock(listenerMutex_);
    listeners_.remove(deviceID);
  }
  withConnection([&](PostgresConnection& connection) {
    Transaction transaction(connection, true);
    connection.execute("DELETE FROM devices WHERE id = $1", {deviceID});
    connection.execute("DELETE FROM pushes WHERE device = $1", {deviceID});
    transaction.commit();
  });
}

// Deleting and returning in one statement hands each push out once; RETURNING gives no order, so
// they are sorted by their numbers. Payloads that cannot be decoded are dropped but still deleted.
std::vector<QVariantMap> PostgresCloudServer::takePushes(const QString& deviceID) {
  return withConnection([&](PostgresConnection& connection) {
    Transaction transaction(connection, true);
    std::vector<QVariantMap> pushes;
    const PostgresResult rows =
        connection.execute("DELETE FROM pushes WHERE device = $1 RETURNING id, payload", {deviceID});
    std::vector<std::pair<qint64, QByteArray>> taken;
    for (int row = 0; row < rows.rows(); ++row) taken.emplace_back(rows.integer(row, 0), rows.bytes(row, 1));
    // In the order they were sent, which is the order of their numbers.
    std::sort(taken.begin(), taken.end(),
              [](const auto& left, const auto& right) { return left.first < right.first; });
    for (const auto& push : taken)
      if (std::optional<QVariantMap> userInfo = decodePushPayload(push.second))
        pushes.push_back(std::move(*userInfo));
    transaction.commit();
    return pushes;
  });
}

// No file signals pushes here; devices wait on a channel with `waitForPushes`.
QString PostgresCloudServer::pushSignalPath(const QString&) const {
  return {};
}

// Keeps one listening connection per device. A new listener returns true at once so the caller
// takes the pushes queued before it listened; after that it waits up to the timeout and answers
// whether a notice came.
bool PostgresCloudServer::waitForPushes(const QString& deviceID, int timeoutMilliseconds) {
  if (!isDeviceIdentifier(deviceID)) return false;
  std::shared_ptr<PostgresConnection> listener;
  bool fresh = false;
  {
    std::lock_guard lock(listenerMutex_);
    listener = listeners_.value(deviceID);
  }
  if (!listener || !listener->isConnected()) {
    // Connecting happens without `listenerMutex_`, so other devices' waits are not held up by it.
    listener = PostgresConnection::connect(address_);
    listener->listen(pushChannel(deviceID));
    fresh = true;
    std::lock_guard lock(listenerMutex_);
    listeners_.insert(deviceID, listener);
  }
  // Pushes queued while this device was not listening wait in the table.
  if (fresh) return true;
  try {
    return !listener->waitForNotices(timeoutMilliseconds).empty();
  } catch (const CloudError&) {
    // A failed wait forgets the listener, so the next call connects again.
    std::lock_guard lock(listenerMutex_);
    listeners_.remove(deviceID);
    throw;
  }
}

// ---- Test controls ----

void PostgresCloudServer::setQuotaLimit(std::optional<qint64> bytes) {
  // A single statement, with no transaction or write lock; the quota is stored as text.
  withConnection([&](PostgresConnection& connection) {
    if (bytes)
      connection.execute(
          "INSERT INTO meta (key, value) VALUES ('quota', $1) ON CONFLICT (key) DO UPDATE SET value = $1",
          {*bytes});
    else
      connection.execute("DELETE FROM meta WHERE key = 'quota'");
  });
}

// Removes every deletion record and sets the horizon to a fresh change number, so every token
// issued before now reaches back before the horizon and is refused as expired.
void PostgresCloudServer::expireChangeTokens() {
  withConnection([&](PostgresConnection& connection) {
    Transaction transaction(connection, true);
    const qint64 sequence = nextSequence();
    connection.execute("DELETE FROM record_deletions");
    connection.execute("DELETE FROM zone_deletions");
    connection.execute("UPDATE meta SET value = $1 WHERE key = 'horizon'", {sequence});
    transaction.commit();
  });
}

}  // namespace tidewell
