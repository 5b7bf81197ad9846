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

constexpr int kBatch = 400, kFeeds = 600;
const QDateTime kStart = QDateTime::fromSecsSinceEpoch(1735689600, Qt::UTC);

struct Connection {
  explicit Connection(const PostgresServerAddress& server, const QString& database) {
    const QByteArray host = server.host.toUtf8(), port = QByteArray::number(server.port),
                     user = server.user.toUtf8(), password = server.password.toUtf8(),
                     name = database.toUtf8();
    const char* keys[] = {"host", "port", "user", "password", "dbname", nullptr};
    const char* values[] = {host.constData(),     port.constData(), user.constData(),
                            password.constData(), name.constData(), nullptr};
    connection = PQconnectdbParams(keys, values, 0);
    if (PQstatus(connection) != CONNECTION_OK) fail("connect");
  }
  ~Connection() { PQfinish(connection); }

  [[noreturn]] void fail(const char* what) const {
    std::fprintf(stderr, "server floor: %s: %s\n", what, PQerrorMessage(connection));
    std::exit(1);
  }
  void execute(const char* sql) const {
    PGresult* result = PQexec(connection, sql);
    if (PQresultStatus(result) != PGRES_COMMAND_OK && PQresultStatus(result) != PGRES_TUPLES_OK) fail(sql);
    PQclear(result);
  }

  PGconn* connection = nullptr;
};

}  // namespace

void createDatabase(const PostgresServerAddress& server, const QString& database) {
  Connection connection(server, server.database);
  // The name is made by the benchmark of letters and digits; a database name cannot be bound.
  connection.execute(QStringLiteral("CREATE DATABASE %1").arg(database).toUtf8().constData());
}

void checkpoint(const PostgresServerAddress& server) {
  Connection(server, server.database).execute("CHECKPOINT");
}

double serverFloorMilliseconds(const PostgresServerAddress& server, const QString& database, int records,
                               bool pipelined) {
  createDatabase(server, database);
  checkpoint(server);
  Connection connection(server, database);
  connection.execute(
      "CREATE TABLE records (zone TEXT NOT NULL, name TEXT NOT NULL, type TEXT NOT NULL, fields BYTEA NOT "
      "NULL, "
      "created BIGINT NOT NULL, modified BIGINT NOT NULL, change_tag TEXT NOT NULL, sequence BIGINT NOT "
      "NULL, "
      "size BIGINT NOT NULL, PRIMARY KEY (zone, name))");
  connection.execute("CREATE INDEX records_by_change ON records (zone, sequence)");
  connection.execute("CREATE INDEX records_by_type ON records (zone, type)");
  PGresult* prepared =
      PQprepare(connection.connection, "insert",
                "INSERT INTO records (zone, name, type, fields, created, modified, change_tag, "
                "sequence, size) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)",
                9, nullptr);
  if (PQresultStatus(prepared) != PGRES_COMMAND_OK) connection.fail("prepare");
  PQclear(prepared);

  QElapsedTimer timer;
  timer.start();
  const QByteArray zone = "Item Zone", type = "Item", tag = "1";
  const QByteArray created = QByteArray::number(kStart.toMSecsSinceEpoch());
  for (int start = 0; start < records; start += kBatch) {
    // A batch is one transaction; pipelined, sent in one go, as a careful client of
    // the server would send it.
    std::vector<QByteArray> coded, names, sequences, sizes;
    for (int index = start; index < std::min(records, start + kBatch); ++index) {
      QVariantMap fields;
      fields.insert(QStringLiteral("title"), QStringLiteral("Article %1").arg(index));
      fields.insert(QStringLiteral("guid"), QString::number(index));
      fields.insert(QStringLiteral("date"), kStart);
      fields.insert(QStringLiteral("modified"), kStart);
      fields.insert(QStringLiteral("read"), kStart);
      fields.insert(QStringLiteral("channelUrl"), QStringLiteral("feed%1").arg(index % kFeeds));
      coded.push_back(CloudFieldCoding::encode(fields));
      names.push_back(QStringLiteral("feed%1item%2").arg(index % kFeeds).arg(index).toUtf8());
      sequences.push_back(QByteArray::number(index + 1));
      sizes.push_back(QByteArray::number(coded.back().size()));
    }
    // Sends row `row` of the batch, in the pipeline or waiting for its answer.
    auto send = [&](std::size_t row) {
      const char* values[] = {zone.constData(),       names[row].constData(),     type.constData(),
                              coded[row].constData(), created.constData(),        created.constData(),
                              tag.constData(),        sequences[row].constData(), sizes[row].constData()};
      const int lengths[] = {0, 0, 0, int(coded[row].size()), 0, 0, 0, 0, 0};
      const int formats[] = {0, 0, 0, 1, 0, 0, 0, 0, 0};
      if (pipelined) {
        if (PQsendQueryPrepared(connection.connection, "insert", 9, values, lengths, formats, 0) != 1)
          connection.fail("insert");
        return;
      }
      PGresult* result = PQexecPrepared(connection.connection, "insert", 9, values, lengths, formats, 0);
      if (PQresultStatus(result) != PGRES_COMMAND_OK) connection.fail("insert");
      PQclear(result);
    };
    if (!pipelined) {
      connection.execute("BEGIN");
      for (std::size_t row = 0; row < coded.size(); ++row) send(row);
      connection.execute("COMMIT");
      continue;
    }
    if (PQenterPipelineMode(connection.connection) != 1) connection.fail("pipeline");
    PQsendQueryParams(connection.connection, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0);
    for (std::size_t row = 0; row < coded.size(); ++row) send(row);
    PQsendQueryParams(connection.connection, "COMMIT", 0, nullptr, nullptr, nullptr, nullptr, 0);
    if (PQpipelineSync(connection.connection) != 1) connection.fail("sync");
    for (;;) {
      PGresult* result = PQgetResult(connection.connection);
      if (!result) continue;
      const ExecStatusType status = PQresultStatus(result);
      PQclear(result);
      if (status == PGRES_PIPELINE_SYNC) break;
      if (status != PGRES_COMMAND_OK) connection.fail("batch");
    }
    PQexitPipelineMode(connection.connection);
  }
  // Read back by another connection, as the other machine would, and decoded.
  Connection reader(server, database);
  PGresult* rows = PQexecParams(reader.connection,
                                "SELECT name, type, fields, created, modified, change_tag FROM records "
                                "WHERE zone = 'Item Zone' ORDER BY sequence",
                                0, nullptr, nullptr, nullptr, nullptr, 1);
  if (PQresultStatus(rows) != PGRES_TUPLES_OK) reader.fail("select");
  int decoded = 0;
  for (int row = 0; row < PQntuples(rows); ++row) {
    const QByteArray coded(PQgetvalue(rows, row, 2), PQgetlength(rows, row, 2));
    if (CloudFieldCoding::decode(coded)) ++decoded;
  }
  PQclear(rows);
  const double milliseconds = double(timer.nsecsElapsed()) / 1e6;
  if (decoded != records) std::fprintf(stderr, "server floor: read %d records of %d\n", decoded, records);
  return milliseconds;
}

}  // namespace tidewell::bench
