/*
 * Measures how fast a PostgreSQL server alone takes the bench's item records and gives them back,
 * written through libpq with no cloud-database layer in between. serverFloorMilliseconds makes a
 * fresh database holding a records table with two indexes, and prepares an insert and an update.
 * It then times batches built by makeBatch and sent by writeBatch, followed by a paged read-back
 * on a second connection. In the read-then-update mode the records are inserted and analysed
 * before the timer starts, and each timed batch is read by readStored inside the transaction that
 * writeBatch then commits. Every libpq failure ends the process through Connection::fail.
 */
#include "bench/sync/ServerFloor.h"

#include "platform/clouddb/CloudFieldCoding.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QVariantMap>

#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace tidewell::bench {
namespace {

// Rows go in batches of 400; the feed count shapes only names and channel fields through index %
// kFeeds, so index 1234 gives feed34.
constexpr int kBatch = 400, kFeeds = 600;
// Fixed instant for every date field, so coded records differ only by index and round.
const QDateTime kStart = QDateTime::fromSecsSinceEpoch(1735689600, Qt::UTC);

// Owns one libpq connection for its lifetime; a failure to connect or to run a statement exits the
// process rather than returning.
struct Connection {
  explicit Connection(const PostgresServerAddress& server, const QString& database) {
    // These byte arrays hold the UTF-8 text the pointer arrays below point into, so they must stay
    // alive until PQconnectdbParams has returned.
    const QByteArray host = server.host.toUtf8(), port = QByteArray::number(server.port),
                     user = server.user.toUtf8(), password = server.password.toUtf8(),
                     name = database.toUtf8();
    // Both arrays end with nullptr, which is how PQconnectdbParams finds their end; expand_dbname
    // is 0, so dbname is taken as a plain name.
    const char* keys[] = {"host", "port", "user", "password", "dbname", nullptr};
    const char* values[] = {host.constData(),     port.constData(), user.constData(),
                            password.constData(), name.constData(), nullptr};
    connection = PQconnectdbParams(keys, values, 0);
    if (PQstatus(connection) != CONNECTION_OK) fail("connect");
  }
  ~Connection() { PQfinish(connection); }

  // Prints the last error of this connection and exits with status 1; callers rely on it never
  // returning.
  [[noreturn]] void fail(const char* what) const {
    std::fprintf(stderr, "server floor: %s: %s\n", what, PQerrorMessage(connection));
    std::exit(1);
  }
  void execute(const char* sql) const {
    PGresult* result = PQexec(connection, sql);
    // Accepts both a finished command and a statement that returns rows, so the same helper serves
    // CHECKPOINT, SET and DDL alike.
    if (PQresultStatus(result) != PGRES_COMMAND_OK && PQresultStatus(result) != PGRES_TUPLES_OK) fail(sql);
    PQclear(result);
  }

  PGconn* connection = nullptr;
};

}  // namespace

// Connects to the database named in the address, not the one being made, since that one does not
// exist yet; if the name is taken, CREATE DATABASE fails and the process exits.
void createDatabase(const PostgresServerAddress& server, const QString& database) {
  Connection connection(server, server.database);
  // The name is made by the benchmark of letters and digits; a database name cannot be bound.
  connection.execute(QStringLiteral("CREATE DATABASE %1").arg(database).toUtf8().constData());
}

// Opens a short-lived connection, runs CHECKPOINT and closes it when the temporary is destroyed.
void checkpoint(const PostgresServerAddress& server) {
  Connection(server, server.database).execute("CHECKPOINT");
}

namespace {

// Four parallel columns with one entry per record, already in the bytes the statements bind: coded
// fields, record name, change number and coded size.
struct Batch {
  std::vector<QByteArray> coded, names, sequences, sizes;
};

// The records [start, end) as the cloud database would code them; `round` changes
// their fields and change numbers from one writing of them to the next.
Batch makeBatch(int start, int end, int round, int records) {
  Batch batch;
  for (int index = start; index < end; ++index) {
    QVariantMap fields;
    fields.insert(QStringLiteral("title"), QStringLiteral("Article %1").arg(index));
    fields.insert(QStringLiteral("guid"), QString::number(index));
    fields.insert(QStringLiteral("date"), kStart);
    fields.insert(QStringLiteral("modified"), kStart.addSecs(round * 60));
    fields.insert(QStringLiteral("read"), kStart.addSecs(round * 60));
    fields.insert(QStringLiteral("channelUrl"), QStringLiteral("feed%1").arg(index % kFeeds));
    batch.coded.push_back(CloudFieldCoding::encode(fields));
    batch.names.push_back(QStringLiteral("feed%1item%2").arg(index % kFeeds).arg(index).toUtf8());
    // Change numbers never repeat across rounds: with records 10000, index 0 gets 1 in round 0 and
    // 10001 in round 1.
    batch.sequences.push_back(QByteArray::number(qint64(round) * records + index + 1));
    batch.sizes.push_back(QByteArray::number(batch.coded.back().size()));
  }
  return batch;
}

// Sends `statement` (prepared) for each row of the batch in one transaction (begun
// here unless `begun`): in the pipeline, in one round trip, or each waiting for its
// answer.
void writeBatch(const Connection& connection, const char* statement, const Batch& batch, bool pipelined,
                bool begun = false) {
  // Parameters that are the same for every row; being static, they are built once for all calls.
  static const QByteArray zone = "Item Zone", type = "Item", tag = "1";
  static const QByteArray created = QByteArray::number(kStart.toMSecsSinceEpoch());
  auto send = [&](std::size_t row) {
    const char* values[] = {zone.constData(),
                            batch.names[row].constData(),
                            type.constData(),
                            batch.coded[row].constData(),
                            created.constData(),
                            created.constData(),
                            tag.constData(),
                            batch.sequences[row].constData(),
                            batch.sizes[row].constData()};
    // Only the coded fields, bound as $4, go in binary with an explicit length, since they are raw
    // bytes that may hold zeros; text parameters are read up to their terminator and need no
    // length.
    const int lengths[] = {0, 0, 0, int(batch.coded[row].size()), 0, 0, 0, 0, 0};
    const int formats[] = {0, 0, 0, 1, 0, 0, 0, 0, 0};
    // In pipeline mode the statement is only queued; its result is collected after the sync below.
    if (pipelined) {
      if (PQsendQueryPrepared(connection.connection, statement, 9, values, lengths, formats, 0) != 1)
        connection.fail(statement);
      return;
    }
    PGresult* result = PQexecPrepared(connection.connection, statement, 9, values, lengths, formats, 0);
    if (PQresultStatus(result) != PGRES_COMMAND_OK) connection.fail(statement);
    PQclear(result);
  };
  // Without the pipeline each statement waits for its answer, so a batch of 400 costs 402 round
  // trips counting BEGIN and COMMIT.
  if (!pipelined) {
    if (!begun) connection.execute("BEGIN");
    for (std::size_t row = 0; row < batch.coded.size(); ++row) send(row);
    connection.execute("COMMIT");
    return;
  }
  if (PQenterPipelineMode(connection.connection) != 1) connection.fail("pipeline");
  // When `begun` is set the caller has already opened the transaction outside the pipeline, and
  // only COMMIT is queued here.
  if (!begun) PQsendQueryParams(connection.connection, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0);
  for (std::size_t row = 0; row < batch.coded.size(); ++row) send(row);
  PQsendQueryParams(connection.connection, "COMMIT", 0, nullptr, nullptr, nullptr, nullptr, 0);
  // The sync ends the pipeline's unit and flushes everything queued, so the whole batch travels in
  // one round trip.
  if (PQpipelineSync(connection.connection) != 1) connection.fail("sync");
  for (;;) {
    PGresult* result = PQgetResult(connection.connection);
    // libpq returns null after the last result of each queued statement, so a null only moves on
    // to the next statement; the loop ends at the sync's own result.
    if (!result) continue;
    const ExecStatusType status = PQresultStatus(result);
    PQclear(result);
    if (status == PGRES_PIPELINE_SYNC) break;
    if (status != PGRES_COMMAND_OK) connection.fail("batch");
  }
  // Pipeline mode can be left only once every result has been consumed, which the loop above has
  // done.
  PQexitPipelineMode(connection.connection);
}

void prepare(const Connection& connection, const char* name, const char* sql) {
  // Parameter types are left to the server (nullptr), which infers them from the columns the
  // statement names.
  PGresult* prepared = PQprepare(connection.connection, name, sql, 9, nullptr);
  if (PQresultStatus(prepared) != PGRES_COMMAND_OK) connection.fail("prepare");
  PQclear(prepared);
}

// Reads and decodes the stored records a batch names, in one statement.
void readStored(const Connection& connection, const Batch& batch) {
  // Builds an array literal of the names, such as {feed0item0,feed1item1}, bound as text and cast
  // to text[] by the query.
  QByteArray names = "{";
  for (const QByteArray& name : batch.names) names += (names.size() > 1 ? "," : "") + name;
  names += "}";
  const char* values[] = {"Item Zone", names.constData()};
  PGresult* rows = PQexecParams(connection.connection,
                                "SELECT name, type, fields, created, modified, change_tag FROM records "
                                "WHERE zone = $1 AND name = ANY($2::text[])",
                                2, nullptr, values, nullptr, nullptr, 1);
  // Every name in the batch must be found, so the row count must equal the batch size.
  if (PQresultStatus(rows) != PGRES_TUPLES_OK || PQntuples(rows) != int(batch.names.size()))
    connection.fail("read before update");
  // Decoding is done for its cost only; the decoded values are dropped.
  for (int row = 0; row < PQntuples(rows); ++row)
    (void)CloudFieldCoding::decode(QByteArray(PQgetvalue(rows, row, 2), PQgetlength(rows, row, 2)));
  PQclear(rows);
}

}  // namespace

double serverFloorMilliseconds(const PostgresServerAddress& server, const QString& database, int records,
                               FloorWrite write) {
  createDatabase(server, database);
  Connection connection(server, database);
  // The primary key (zone, name) serves the update's WHERE clause; the two indexes give change
  // order and type within a zone.
  connection.execute(
      "CREATE TABLE records (zone TEXT NOT NULL, name TEXT NOT NULL, type TEXT NOT NULL, fields BYTEA NOT "
      "NULL, "
      "created BIGINT NOT NULL, modified BIGINT NOT NULL, change_tag TEXT NOT NULL, sequence BIGINT NOT "
      "NULL, "
      "size BIGINT NOT NULL, PRIMARY KEY (zone, name))");
  connection.execute("CREATE INDEX records_by_change ON records (zone, sequence)");
  connection.execute("CREATE INDEX records_by_type ON records (zone, type)");
  prepare(connection, "insert",
          "INSERT INTO records (zone, name, type, fields, created, modified, change_tag, "
          "sequence, size) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)");
  prepare(connection, "update",
          "UPDATE records SET type = $3, fields = $4, created = $5, modified = $6, change_tag = $7, "
          "sequence = $8, size = $9 WHERE zone = $1 AND name = $2");
  const bool update = write == FloorWrite::ReadThenUpdate;
  if (update) {
    for (int start = 0; start < records; start += kBatch)
      writeBatch(connection, "insert", makeBatch(start, std::min(records, start + kBatch), 0, records), true);
    // Gives the planner statistics of the preloaded rows before timing starts.
    connection.execute("ANALYZE records");
  }
  // Flushes dirty pages so the timed part does not pay for writing out the setup.
  checkpoint(server);

  // The timer covers the timed writes and the read-back, including opening the reader's
  // connection; schema, preload and checkpoint come before it.
  QElapsedTimer timer;
  timer.start();
  for (int start = 0; start < records; start += kBatch) {
    // Updates use round 1, which gives change numbers above `records` and read and modified times
    // one minute later.
    const Batch batch = makeBatch(start, std::min(records, start + kBatch), update ? 1 : 0, records);
    if (update) {
      // The transaction opens here so the read and the pipelined updates share it; writeBatch,
      // told it is begun, only commits it.
      connection.execute("BEGIN");
      readStored(connection, batch);
      writeBatch(connection, "update", batch, true, true);
      continue;
    }
    // Here write is either Pipelined or Statements, since the update case has already continued
    // above.
    writeBatch(connection, "insert", batch, write == FloorWrite::Pipelined);
  }
  // Read back by another connection, as the other machine would, a page of 400 at a
  // time in change order, and decoded.
  Connection reader(server, database);
  // Each page read from the index in change order and stopped at its end, also while
  // the server has no statistics of the records just written.
  reader.execute("SET enable_bitmapscan = off");
  int decoded = 0;
  // The read skips change numbers up to `after`: after a preload of 10000 records, round-0 numbers
  // 1 to 10000 are passed over, leaving the 10000 rewritten rows.
  QByteArray after = update ? QByteArray::number(qint64(records)) : QByteArray("0");
  for (;;) {
    const char* values[] = {after.constData()};
    // Results come in binary (last argument 1); the change number is cast to text so that its
    // binary form is its decimal text, ready to be bound as the next page's $1.
    PGresult* rows =
        PQexecParams(reader.connection,
                     "SELECT name, type, fields, created, modified, change_tag, sequence::text AS position "
                     "FROM records WHERE zone = 'Item Zone' AND sequence > $1::bigint "
                     "ORDER BY sequence LIMIT 400",
                     1, nullptr, values, nullptr, nullptr, 1);
    if (PQresultStatus(rows) != PGRES_TUPLES_OK) reader.fail("select");
    const int count = PQntuples(rows);
    for (int row = 0; row < count; ++row) {
      const QByteArray coded(PQgetvalue(rows, row, 2), PQgetlength(rows, row, 2));
      if (CloudFieldCoding::decode(coded)) ++decoded;
    }
    // The next page starts after this page's last change number, column 6.
    if (count > 0) after = QByteArray(PQgetvalue(rows, count - 1, 6), PQgetlength(rows, count - 1, 6));
    PQclear(rows);
    // A short page ends the read; when records is a multiple of 400, one more, empty, page is
    // asked for.
    if (count < 400) break;
  }
  const double milliseconds = double(timer.nsecsElapsed()) / 1e6;
  // A shortfall is only reported; the time is still returned.
  if (decoded != records) std::fprintf(stderr, "server floor: read %d records of %d\n", decoded, records);
  return milliseconds;
}

}  // namespace tidewell::bench
