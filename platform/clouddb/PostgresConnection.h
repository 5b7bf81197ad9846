#pragma once

#include "platform/clouddb/CloudError.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct pg_conn;
struct pg_result;
class QIODevice;

namespace tidewell {

// Where the cloud database lives when the user keeps it on a PostgreSQL server.
struct PostgresServerAddress {
  QString host;
  int port = 5432;
  QString database;
  QString user;
  QString password;  // from the secret store, never from the settings

  // A server on this machine needs no TLS; any other must prove it is the host named.
  bool isLoopback() const;
  const char* sslMode() const { return isLoopback() ? "prefer" : "verify-full"; }
  // The file of certificate authorities the server's certificate is checked
  // against: the user's own (PGSSLROOTCERT, or root.crt in ~/.postgresql, where
  // the PostgreSQL client looks), else the system's bundle (SSL_CERT_FILE, or the
  // distribution's). Empty when there is none of them.
  static QString certificateAuthorities();
};

// The rows of one statement, in text form.
class PostgresResult {
 public:
  explicit PostgresResult(pg_result* result);
  ~PostgresResult();
  PostgresResult(PostgresResult&& other) noexcept;
  PostgresResult(const PostgresResult&) = delete;
  PostgresResult& operator=(const PostgresResult&) = delete;

  int rows() const;
  bool isNull(int row, int column) const;
  QString text(int row, int column) const;
  qint64 integer(int row, int column) const;
  QByteArray bytes(int row, int column) const;  // a bytea column

 private:
  pg_result* result_;
};

// A one-dimensional array in the server's binary form, bound as one parameter, so
// that a statement takes a whole batch of values at once; the statement names the
// array's type (`$1::text[]`). Each element goes as it is, never as text to parse.
class PostgresArray {
 public:
  enum class Element : quint32 { Bytea = 17, Int8 = 20, Text = 25 };

  explicit PostgresArray(Element element) : element_(element) {}

  // Text: refused with InvalidArguments if it holds a NUL, which the server cannot keep.
  void append(const QString& text);
  void append(const QByteArray& bytes);  // Bytea
  void append(qint64 number);            // Int8
  int size() const { return count_; }

  // The value to bind; a byte array travels in binary form.
  QByteArray value() const;

 private:
  void appendElement(const char* data, qint32 length);

  Element element_;
  qint32 count_ = 0;
  QByteArray elements_;
};

// One libpq connection to the server. Every statement is a fixed text with its
// values bound as parameters, so nothing a record, a zone name or a query holds is
// ever read as SQL. Failures throw CloudError: a connection that cannot be made or
// was lost is NetworkUnavailable or NetworkFailure, a refused login NotAuthenticated.
// Not safe from two threads at once.
class PostgresConnection {
 public:
  static constexpr int kSchemaVersion = 2;
  static constexpr int kConnectTimeoutSeconds = 10;
  static constexpr int kStatementTimeoutSeconds = 120;
  // Assets travel to and from large objects in pieces of this size.
  static constexpr int kStreamChunkSize = 64 * 1024;

  // Why a connection could not be made. The error thrown says it in one sentence
  // for the user; this tells a caller which kind of trouble it was.
  enum class ConnectFailure {
    LoginRefused,
    NoSuchDatabase,
    NoEncryption,
    CertificateNotTrusted,
    Unreachable
  };
  // `failure`, when given, is set before the throw.
  static std::unique_ptr<PostgresConnection> connect(const PostgresServerAddress& address,
                                                     ConnectFailure* failure = nullptr);
  ~PostgresConnection();
  PostgresConnection(const PostgresConnection&) = delete;
  PostgresConnection& operator=(const PostgresConnection&) = delete;

  PostgresResult execute(const char* sql, const QVariantList& values = {});
  // Statements sent at once and answered in order: one round trip for all of them.
  // The first failure throws as execute() would, and the server runs none after it.
  // A statement marked `reused` is parsed and planned by the server once on this
  // connection (with its first use, in the same round trip) and only run after that:
  // for the fixed texts every request sends, whose plan does not hang on the values.
  struct Statement {
    const char* sql;
    QVariantList values;
    bool reused = false;
  };
  std::vector<PostgresResult> executeTogether(const std::vector<Statement>& statements);
  QVariant scalar(const char* sql, const QVariantList& values = {});

  // Creates the tables on an empty database and brings an older one forward; a
  // database of a newer version is refused.
  void prepareSchema();
  int schemaVersion();

  // The next change number of the server-wide sequence: ordered, and never reused,
  // even across restarts of the server.
  qint64 nextChangeNumber();

  // Notices: LISTEN on `channel`; notify() reaches every listener; waitForNotices()
  // blocks up to `timeoutMilliseconds` and returns the payloads that arrived.
  void listen(const QString& channel);
  void notify(const QString& channel, const QString& payload);
  std::vector<QString> waitForNotices(int timeoutMilliseconds);

  // Large objects, in a transaction the caller holds.
  quint32 writeLargeObject(QIODevice& source);
  void readLargeObject(quint32 oid, QIODevice& destination);
  void removeLargeObject(quint32 oid);

  bool isConnected() const;
  // Also finds an idle connection the server has closed since its last use.
  bool isStillConnected();

 private:
  explicit PostgresConnection(pg_conn* connection);
  [[noreturn]] void fail(pg_result* result);
  void checkNotices(std::vector<QString>& notices);

  pg_conn* connection_;
  // The names of the statements this connection has prepared, by their text.
  QHash<QByteArray, QByteArray> preparedNames_;
  int preparedCount_ = 0;
};

}  // namespace tidewell
