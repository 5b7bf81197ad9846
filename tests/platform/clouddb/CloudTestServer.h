#pragma once

#include <QDir>
#include <QProcess>
#include <QThread>
#include <QUuid>

#include <unistd.h>

#include <optional>

#include "platform/clouddb/PostgresConnection.h"

namespace tidewell::test {

// The throw-away PostgreSQL server scripts/pg-test-cluster starts for these tests.
inline std::optional<PostgresServerAddress> cloudTestServer() {
  const QString host = qEnvironmentVariable("TIDEWELL_TEST_PG_HOST");
  if (host.isEmpty()) return std::nullopt;
  PostgresServerAddress address;
  address.host = host;
  address.port = qEnvironmentVariableIntValue("TIDEWELL_TEST_PG_PORT");
  address.user = qEnvironmentVariable("TIDEWELL_TEST_PG_USER");
  address.password = qEnvironmentVariable("TIDEWELL_TEST_PG_PASSWORD");
  address.database = qEnvironmentVariable("TIDEWELL_TEST_PG_DATABASE");
  return address;
}

inline bool postgresServerProgramsInstalled() {
  for (const QString& version :
       QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    if (QFile::exists(QStringLiteral("/usr/lib/postgresql/%1/bin/initdb").arg(version))) return true;
  return false;
}

inline const char* kNoTestServer =
    "No PostgreSQL server programs (Debian's postgresql); the server backend is not tested. "
    "scripts/setup installs them.";
inline const char* kTestServerNotStarted =
    "The PostgreSQL server programs are installed but no test server was started: run these tests "
    "through ctest or scripts/pg-test-cluster.";

// A fresh, empty database on the test server, so tests never see each other's data.
inline PostgresServerAddress freshTestDatabase(PostgresServerAddress address) {
  const QString name = QStringLiteral("tidewell_") + QUuid::createUuid().toString(QUuid::Id128);
  std::unique_ptr<PostgresConnection> connection = PostgresConnection::connect(address);
  // The name is made here of hexadecimal digits; a database name cannot be bound.
  connection->execute(QStringLiteral("CREATE DATABASE %1").arg(name).toUtf8().constData());
  address.database = name;
  return address;
}

// Stops the test server at once, as a crash would, or starts it again.
inline bool runServerControl(const QStringList& arguments) {
  QStringList command{qEnvironmentVariable("TIDEWELL_TEST_PG_BINDIR") + QStringLiteral("/pg_ctl"),
                      QStringLiteral("-D"), qEnvironmentVariable("TIDEWELL_TEST_PG_DATA"),
                      QStringLiteral("-w")};
  command += arguments;
  QProcess process;
  if (getuid() == 0)
    process.start(
        QStringLiteral("runuser"),
        QStringList{QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("--")} + command);
  else
    process.start(command.takeFirst(), command);
  return process.waitForFinished(60000) && process.exitCode() == 0;
}
inline bool killTestServer() {
  return runServerControl({QStringLiteral("-m"), QStringLiteral("immediate"), QStringLiteral("stop")});
}
// Server processes of the killed server's connections may hold its memory for a
// moment, and a new server refuses to start until they are gone: it is tried again.
inline bool startTestServer() {
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (runServerControl({QStringLiteral("-l"),
                          qEnvironmentVariable("TIDEWELL_TEST_PG_DATA") + QStringLiteral("/server.log"),
                          QStringLiteral("-o"), qEnvironmentVariable("TIDEWELL_TEST_PG_OPTIONS"),
                          QStringLiteral("start")}))
      return true;
    QThread::sleep(1);
  }
  return false;
}

}  // namespace tidewell::test
