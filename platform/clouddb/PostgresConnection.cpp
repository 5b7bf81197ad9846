/*
 * Wraps the PostgreSQL client library, loaded at run time, in a connection type that binds Qt
 * values as statement parameters, runs single statements or pipelined batches, brings the schema
 * up to date, listens for notifications and streams large objects. Every library call goes through
 * pq(), which loads the library once and binds each function it uses; connect refuses with a
 * network error when that load failed. Every statement failure passes through fail(), which clears
 * the result and throws CloudError: NetworkFailure when the connection is gone or the server's
 * state marks a lost connection, InternalError otherwise. A failed login or connection is matched
 * against a table of client messages and turned into one sentence for the user, while the client's
 * own text goes only to the log. PostgresResult owns one pg_result and clears it when destroyed or
 * leaves it empty when moved from.
 */
#include "platform/clouddb/PostgresConnection.h"

#include "platform/runtime/LoadedLibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QtEndian>

#include <libpq-fe.h>
#include <libpq/libpq-fs.h>
#include <poll.h>

#include <array>

namespace tidewell {

// Written to when a connection fails (the client's raw message) and when a statement fails for a
// reason other than a lost connection.
Q_LOGGING_CATEGORY(postgresLog, "tidewell.clouddb.postgres")

namespace {

// The PostgreSQL client library, loaded when the first connection is made: it
// brings some twenty libraries (Kerberos, LDAP, TLS) that a program not using a
// PostgreSQL server would otherwise load at every start.
struct LibPq {
  // True only when the library opened and every pointer below was bound; after the first function
  // that cannot be bound the rest stay null, so nothing may be called unless this is true.
  bool loaded = false;
  // Each pointer takes its type from the header's own declaration, so a bound symbol is called
  // with exactly the signature libpq declares.
  decltype(&::PQclear) PQclear = nullptr;
  decltype(&::lo_close) lo_close = nullptr;
  decltype(&::lo_creat) lo_creat = nullptr;
  decltype(&::lo_open) lo_open = nullptr;
  decltype(&::lo_read) lo_read = nullptr;
  decltype(&::lo_unlink) lo_unlink = nullptr;
  decltype(&::lo_write) lo_write = nullptr;
  decltype(&::PQconnectdbParams) PQconnectdbParams = nullptr;
  decltype(&::PQconnectionNeedsPassword) PQconnectionNeedsPassword = nullptr;
  decltype(&::PQconsumeInput) PQconsumeInput = nullptr;
  decltype(&::PQenterPipelineMode) PQenterPipelineMode = nullptr;
  decltype(&::PQerrorMessage) PQerrorMessage = nullptr;
  decltype(&::PQescapeIdentifier) PQescapeIdentifier = nullptr;
  decltype(&::PQexec) PQexec = nullptr;
  decltype(&::PQexecParams) PQexecParams = nullptr;
  decltype(&::PQexitPipelineMode) PQexitPipelineMode = nullptr;
  decltype(&::PQfinish) PQfinish = nullptr;
  decltype(&::PQfreemem) PQfreemem = nullptr;
  decltype(&::PQgetResult) PQgetResult = nullptr;
  decltype(&::PQgetisnull) PQgetisnull = nullptr;
  decltype(&::PQgetlength) PQgetlength = nullptr;
  decltype(&::PQgetvalue) PQgetvalue = nullptr;
  decltype(&::PQnotifies) PQnotifies = nullptr;
  decltype(&::PQntuples) PQntuples = nullptr;
  decltype(&::PQpipelineSync) PQpipelineSync = nullptr;
  decltype(&::PQresultErrorField) PQresultErrorField = nullptr;
  decltype(&::PQresultErrorMessage) PQresultErrorMessage = nullptr;
  decltype(&::PQresultStatus) PQresultStatus = nullptr;
  decltype(&::PQsendPrepare) PQsendPrepare = nullptr;
  decltype(&::PQsendQueryParams) PQsendQueryParams = nullptr;
  decltype(&::PQsendQueryPrepared) PQsendQueryPrepared = nullptr;
  decltype(&::PQsetNoticeProcessor) PQsetNoticeProcessor = nullptr;
  decltype(&::PQsocket) PQsocket = nullptr;
  decltype(&::PQstatus) PQstatus = nullptr;
  decltype(&::PQunescapeBytea) PQunescapeBytea = nullptr;

  LibPq() {
    const LoadedLibrary library(TIDEWELL_LIBPQ_SONAME);
// Passes each member together with its own name as text, so the symbol looked up always matches
// the pointer it fills.
#define TIDEWELL_BIND(function) library.bind(function, #function)
    // The chain of && stops at the first failure; connect checks the result before any handle
    // exists, and every other call is reached only through a connection that connect returned.
    loaded = library.isLoaded() && TIDEWELL_BIND(PQclear) && TIDEWELL_BIND(PQconnectdbParams) &&
             TIDEWELL_BIND(PQconnectionNeedsPassword) && TIDEWELL_BIND(PQconsumeInput) &&
             TIDEWELL_BIND(PQenterPipelineMode) && TIDEWELL_BIND(PQerrorMessage) &&
             TIDEWELL_BIND(PQescapeIdentifier) && TIDEWELL_BIND(PQexec) && TIDEWELL_BIND(PQexecParams) &&
             TIDEWELL_BIND(PQexitPipelineMode) && TIDEWELL_BIND(PQfinish) && TIDEWELL_BIND(PQfreemem) &&
             TIDEWELL_BIND(PQgetResult) && TIDEWELL_BIND(PQgetisnull) && TIDEWELL_BIND(PQgetlength) &&
             TIDEWELL_BIND(PQgetvalue) && TIDEWELL_BIND(PQnotifies) && TIDEWELL_BIND(PQntuples) &&
             TIDEWELL_BIND(PQpipelineSync) && TIDEWELL_BIND(PQresultErrorField) &&
             TIDEWELL_BIND(PQresultErrorMessage) && TIDEWELL_BIND(PQresultStatus) &&
             TIDEWELL_BIND(PQsendPrepare) && TIDEWELL_BIND(PQsendQueryParams) &&
             TIDEWELL_BIND(PQsendQueryPrepared) && TIDEWELL_BIND(PQsetNoticeProcessor) &&
             TIDEWELL_BIND(PQsocket) && TIDEWELL_BIND(PQstatus) && TIDEWELL_BIND(PQunescapeBytea) &&
             TIDEWELL_BIND(lo_close) && TIDEWELL_BIND(lo_creat) && TIDEWELL_BIND(lo_open) &&
             TIDEWELL_BIND(lo_read) && TIDEWELL_BIND(lo_unlink) && TIDEWELL_BIND(lo_write);
#undef TIDEWELL_BIND
  }
};

// Loaded once; kept for the life of the process.
const LibPq& pq() {
  // A function-local static is built once, even with several threads calling, and a failed load is
  // not tried again during the process.
  static const LibPq library;
  return library;
}

// The statements that bring a database from one version to the next: entry N
// takes version N to N + 1. Only ever append.
const std::vector<std::vector<const char*>> kMigrations = {
    {
        "CREATE TABLE schema_version (version INTEGER NOT NULL)",
        "INSERT INTO schema_version (version) VALUES (0)",
        "CREATE SEQUENCE change_sequence",
        "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
        "CREATE TABLE zones (name TEXT PRIMARY KEY, epoch BIGINT NOT NULL, sequence BIGINT NOT NULL, "
        "user_deleted BOOLEAN NOT NULL DEFAULT FALSE)",
        "CREATE TABLE zone_deletions (sequence BIGINT PRIMARY KEY, name TEXT NOT NULL, "
        "purged BOOLEAN NOT NULL, deleted_at BIGINT NOT NULL)",
        "CREATE TABLE records (zone TEXT NOT NULL, name TEXT NOT NULL, type TEXT NOT NULL, "
        "fields BYTEA NOT NULL, created BIGINT NOT NULL, modified BIGINT NOT NULL, change_tag TEXT NOT NULL, "
        "sequence BIGINT NOT NULL, size BIGINT NOT NULL, PRIMARY KEY (zone, name))",
        "CREATE INDEX records_by_change ON records (zone, sequence)",
        "CREATE INDEX records_by_type ON records (zone, type)",
        "CREATE TABLE record_deletions (sequence BIGINT PRIMARY KEY, zone TEXT NOT NULL, name TEXT NOT NULL, "
        "type TEXT NOT NULL, deleted_at BIGINT NOT NULL)",
        "CREATE INDEX record_deletions_by_zone ON record_deletions (zone, sequence)",
        "CREATE TABLE assets (oid OID PRIMARY KEY, size BIGINT NOT NULL)",
        "CREATE TABLE subscriptions (id TEXT PRIMARY KEY, definition BYTEA NOT NULL)",
        "CREATE TABLE devices (id TEXT PRIMARY KEY, registered BIGINT NOT NULL)",
        "CREATE TABLE pushes (id BIGSERIAL PRIMARY KEY, device TEXT NOT NULL, payload BYTEA NOT NULL, "
        "created BIGINT NOT NULL)",
        "CREATE INDEX pushes_by_device ON pushes (device, id)",
    },
    {
        // Every save clears the pushes older than a day; without this it read them all.
        "CREATE INDEX pushes_by_age ON pushes (created)",
    },
};

// Both ends of a schema change take this lock, so two devices that connect at once
// to a fresh database do not both create it.
constexpr qint64 kSchemaLock = 0x54574442;  // "TWDB"

// One statement's parameters in the parallel arrays libpq takes: values points into the byte
// arrays that storage holds, so a Parameters must live until the statement that uses it has been
// sent.
struct Parameters {
  std::vector<QByteArray> storage;
  std::vector<const char*> values;
  std::vector<int> lengths;
  std::vector<int> formats;
};

// The server keeps no NUL in text; refusing it here says why.
void checkText(const QString& text) {
  // Throws InvalidArguments before anything is sent, so the request fails with a clear reason
  // instead of a server error.
  if (text.contains(QChar(0)))
    throw CloudError(CloudError::InvalidArguments,
                     QStringLiteral("A name or text holds a NUL character, which the server cannot keep."));
}

// Writes four bytes, most significant first, as the binary array format and its length prefixes
// require: 1 becomes 00 00 00 01.
void appendBigEndian(QByteArray& bytes, quint32 value) {
  const quint32 big = qToBigEndian(value);
  bytes.append(reinterpret_cast<const char*>(&big), sizeof big);
}

// Turns each value into one parameter, sent as text (format 0) except byte arrays, which go in
// binary (format 1) so their bytes need no escaping. An invalid or null QVariant becomes SQL NULL,
// but a null QString is sent as empty text and a null QByteArray as empty bytes.
Parameters bind(const QVariantList& values) {
  Parameters parameters;
  // Reserved up front so that storage does not grow while the values array is being filled with
  // pointers into it.
  parameters.storage.reserve(values.size());
  for (const QVariant& value : values) {
    QByteArray bytes;
    int format = 0;
    bool isNull = value.isNull() && value.typeId() != QMetaType::QString;
    switch (value.typeId()) {
      case QMetaType::QByteArray:
        bytes = value.toByteArray();
        format = 1;
        isNull = false;
        break;
      case QMetaType::Bool:
        bytes = value.toBool() ? "true" : "false";
        break;
      case QMetaType::QString: {
        const QString text = value.toString();
        checkText(text);
        bytes = text.toUtf8();
        isNull = false;
        break;
      }
      default:
        // Numbers and other types go as their text, e.g. qint64 42 as "42"; the server converts it
        // to the type the statement needs.
        bytes = value.toString().toUtf8();
        break;
    }
    parameters.storage.push_back(bytes);
    parameters.formats.push_back(format);
    // For text parameters libpq ignores the length; for binary ones it is the only way the server
    // learns where the bytes end.
    parameters.lengths.push_back(int(parameters.storage.back().size()));
    // A null pointer is how libpq marks a parameter as SQL NULL.
    parameters.values.push_back(isNull ? nullptr : parameters.storage.back().constData());
  }
  return parameters;
}

// Class 08 holds the connection exceptions, and 57P01 to 57P03 the server shutting down, crashing
// or not yet accepting connections; with no state (no result) it answers false and fail() goes by
// the connection's status alone.
bool isConnectionState(const char* sqlState) {
  if (!sqlState) return false;
  const QByteArray state(sqlState);
  // 57014: the statement ran past the time-out, a server too slow to use now.
  return state.startsWith("08") || state == "57P01" || state == "57P02" || state == "57P03" ||
         state == "57014";
}

// What connect reports for one failure: the kind for the caller, the CloudError code and the
// user's sentence.
struct ConnectProblem {
  PostgresConnection::ConnectFailure failure;
  CloudError::Code code;
  QString text;  // one sentence for the user
};

// The client's text after "connection to server at …, port … failed:" and a
// server's "FATAL:", up to the end of its first line: the hints that follow it
// are written for administrators.
QString reasonOf(const QString& message) {
  // For "connection to server at …, port 5432 failed: FATAL:  some reason\nHINT: …" the text after
  // " failed: " is taken, then its first line, then "FATAL:" is cut and the rest trimmed, leaving
  // "some reason".
  QString reason = message;
  const qsizetype failed = reason.indexOf(QLatin1String(" failed: "));
  if (reason.startsWith(QLatin1String("connection to server")) && failed >= 0)
    reason = reason.mid(failed + 9);
  reason = reason.section(QLatin1Char('\n'), 0, 0).trimmed();
  if (reason.startsWith(QLatin1String("FATAL:"))) reason = reason.mid(6).trimmed();
  return reason;
}

// What the PostgreSQL client says when a connection fails (a pattern of its first
// line), and what the user reads instead: one sentence that says what to do, with
// {host}, {port}, {user}, {database} and {seconds} filled in. The client's own
// text is a line for a log, with hints for the server's administrator. The first
// rule that matches holds.
struct ConnectRule {
  // A regular expression, matched case-sensitively anywhere in the client's message.
  const char* clientSays;
  PostgresConnection::ConnectFailure failure;
  CloudError::Code code;
  const char* userReads;
};
using Failure = PostgresConnection::ConnectFailure;
// Shared by the three rules for a refused login and by the case where the server asked for a
// password that was not given.
const char* const kLoginRefused =
    "The sync database server refused the login of “{user}”: check the user name and the password.";
// Order matters: "root certificate file" and "does not match host name" messages also hold the
// word "certificate", so they come before the general certificate rule to get their own sentence.
const ConnectRule kConnectRules[] = {
    {"password authentication failed", Failure::LoginRefused, CloudError::NotAuthenticated, kLoginRefused},
    {"no password supplied", Failure::LoginRefused, CloudError::NotAuthenticated, kLoginRefused},
    {"role \".*\" does not exist", Failure::LoginRefused, CloudError::NotAuthenticated, kLoginRefused},
    {"no pg_hba\\.conf entry", Failure::LoginRefused, CloudError::NotAuthenticated,
     "The sync database server {host} does not let “{user}” log in to “{database}” from this computer: its "
     "administrator must allow it (in pg_hba.conf)."},
    {"does not support SSL", Failure::NoEncryption, CloudError::NetworkUnavailable,
     "The sync database server {host} offers no encryption, so Tidewell sends it neither your password nor "
     "your data: switch on SSL on the server."},
    {"does not match host name", Failure::CertificateNotTrusted, CloudError::NetworkUnavailable,
     "The certificate of the sync database server is made out for another name than “{host}”: enter the name "
     "the certificate gives, or give the server a certificate for this one."},
    {"root certificate file", Failure::CertificateNotTrusted, CloudError::NetworkUnavailable,
     "This computer has no certificate authorities to check the sync database server {host} against: install "
     "the system's certificate bundle (ca-certificates), or put the authority's certificate in "
     "~/.postgresql/root.crt."},
    {"certificate", Failure::CertificateNotTrusted, CloudError::NetworkUnavailable,
     "The certificate of the sync database server {host} is not signed by an authority this computer trusts, "
     "so Tidewell does not send it your data: add the authority to the system's certificates, or put its "
     "certificate in ~/.postgresql/root.crt."},
    {"database \".*\" does not exist", Failure::NoSuchDatabase, CloudError::NetworkUnavailable,
     "The sync database server {host} has no database “{database}”: check its name, or create it on the "
     "server."},
    {"Connection refused", Failure::Unreachable, CloudError::NetworkUnavailable,
     "Nothing answers on port {port} of {host}: check the port, and that the PostgreSQL server runs there."},
    {"could not translate host name", Failure::Unreachable, CloudError::NetworkUnavailable,
     "No server is known by the name “{host}”: check the address, and that this computer is online."},
    {"timeout expired", Failure::Unreachable, CloudError::NetworkUnavailable,
     "The sync database server {host} did not answer within {seconds} seconds: check the address, and that "
     "this network lets you reach it."},
};

// Replaces every occurrence of each placeholder; {seconds} is the same kConnectTimeoutSeconds that
// connect passes to the client as connect_timeout, so the sentence gives the wait the user really
// saw.
QString filledIn(const char* text, const PostgresServerAddress& address) {
  return QString::fromUtf8(text)
      .replace(QLatin1String("{host}"), address.host)
      .replace(QLatin1String("{port}"), QString::number(address.port))
      .replace(QLatin1String("{user}"), address.user)
      .replace(QLatin1String("{database}"), address.database)
      .replace(QLatin1String("{seconds}"), QString::number(PostgresConnection::kConnectTimeoutSeconds));
}

// A server that asked for a password none was supplied for is reported as a refused login before
// any pattern is tried; otherwise the first matching rule wins, and a message no rule knows is
// reported as unreachable with the client's reason.
ConnectProblem describeConnectFailure(const PostgresServerAddress& address, const QString& message,
                                      bool needsPassword) {
  if (needsPassword)
    return {Failure::LoginRefused, CloudError::NotAuthenticated, filledIn(kLoginRefused, address)};
  for (const ConnectRule& rule : kConnectRules)
    if (QRegularExpression(QString::fromUtf8(rule.clientSays)).match(message).hasMatch())
      return {rule.failure, rule.code, filledIn(rule.userReads, address)};
  // Anything else: the client's reason, without its hints, inside a sentence of ours.
  QString reason = reasonOf(message);
  // The reason sits in parentheses in the middle of the sentence, so its own closing full stop is
  // dropped.
  if (reason.endsWith(QLatin1Char('.'))) reason.chop(1);
  return {
      Failure::Unreachable, CloudError::NetworkUnavailable,
      QStringLiteral("The sync database server %1 cannot be reached (%2): check the address, and that the "
                     "server runs.")
          .arg(address.host, reason)};
}

// Empty entries, such as an environment variable that is not set, are skipped; with no existing
// file the answer is an empty string.
QString firstExistingFile(const QStringList& paths) {
  for (const QString& path : paths)
    if (!path.isEmpty() && QFileInfo(path).isFile()) return path;
  return {};
}

}  // namespace

bool PostgresServerAddress::isLoopback() const {
  // An empty host or one starting with '/' means libpq connects through a local socket, never over
  // the network.
  if (host.isEmpty() || host.startsWith(QLatin1Char('/'))) return true;  // a local socket
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  // 127.0.0.0/8 and ::1, written out so that a name such as "127.example.com" is no match.
  static const QRegularExpression ipv4Loopback(QStringLiteral("^127\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}$"));
  return host == u"::1" || host == u"[::1]" || ipv4Loopback.match(host).hasMatch();
}

// The user's own authorities (PGSSLROOTCERT, then the client's default ~/.postgresql/root.crt)
// come first; only without them the system's bundle is used, and an empty answer makes connect
// pass no sslrootcert at all.
QString PostgresServerAddress::certificateAuthorities() {
  const QString own = firstExistingFile(
      {qEnvironmentVariable("PGSSLROOTCERT"), QDir::homePath() + QStringLiteral("/.postgresql/root.crt")});
  if (!own.isEmpty()) return own;
  // SSL_CERT_FILE is where OpenSSL itself reads the system's authorities from
  // when it is set; the others are the bundles of the common distributions.
  return firstExistingFile({qEnvironmentVariable("SSL_CERT_FILE"),
                            QStringLiteral("/etc/ssl/certs/ca-certificates.crt"),
                            QStringLiteral("/etc/pki/tls/certs/ca-bundle.crt"),
                            QStringLiteral("/etc/ssl/ca-bundle.pem"), QStringLiteral("/etc/ssl/cert.pem")});
}

// ---- Array ----

void PostgresArray::appendElement(const char* data, qint32 length) {
  // Each element is its length as four big-endian bytes followed by its bytes: the text "ab" adds
  // 00 00 00 02 61 62 and counts one element.
  appendBigEndian(elements_, quint32(length));
  elements_.append(data, length);
  ++count_;
}

void PostgresArray::append(const QString& text) {
  // Q_ASSERT checks the array's element type only in debug builds; a text element into another
  // array would otherwise be sent as it is.
  Q_ASSERT(element_ == Element::Text);
  checkText(text);
  const QByteArray bytes = text.toUtf8();
  appendElement(bytes.constData(), qint32(bytes.size()));
}

void PostgresArray::append(const QByteArray& bytes) {
  Q_ASSERT(element_ == Element::Bytea);
  appendElement(bytes.constData(), qint32(bytes.size()));
}

void PostgresArray::append(qint64 number) {
  Q_ASSERT(element_ == Element::Int8);
  // An int8 element is eight big-endian bytes, so 1 adds the length 00 00 00 08 and then seven
  // zero bytes and 01.
  const qint64 big = qToBigEndian(number);
  appendElement(reinterpret_cast<const char*>(&big), sizeof big);
}

// The header is five four-byte words for a one-dimensional array, hence the reserve of 20; for two
// int8 elements it reads 1, 0, the element type, 2, 1, then the elements. An empty array writes
// only the first three words, with zero dimensions.
QByteArray PostgresArray::value() const {
  // Dimensions, a flag for NULL elements (none), the element type, and for the one
  // dimension its length and lower bound; an empty array has no dimension.
  QByteArray bytes;
  bytes.reserve(20 + elements_.size());
  appendBigEndian(bytes, count_ > 0 ? 1 : 0);
  appendBigEndian(bytes, 0);
  appendBigEndian(bytes, quint32(element_));
  if (count_ > 0) {
    appendBigEndian(bytes, quint32(count_));
    appendBigEndian(bytes, 1);
  }
  return bytes + elements_;
}

// ---- Result ----

PostgresResult::PostgresResult(pg_result* result) : result_(result) {}
// A moved-from result holds null, so a handle is never cleared twice.
PostgresResult::~PostgresResult() {
  if (result_) pq().PQclear(result_);
}
// Ownership of the handle passes to the new object.
PostgresResult::PostgresResult(PostgresResult&& other) noexcept : result_(other.result_) {
  other.result_ = nullptr;
}
int PostgresResult::rows() const {
  return pq().PQntuples(result_);
}
bool PostgresResult::isNull(int row, int column) const {
  return pq().PQgetisnull(result_, row, column) != 0;
}
QString PostgresResult::text(int row, int column) const {
  return QString::fromUtf8(pq().PQgetvalue(result_, row, column), pq().PQgetlength(result_, row, column));
}
// Results come back as text, so booleans arrive as "t" or "f" and are read as 1 or 0; other values
// are parsed as numbers, "42" giving 42. A NULL reads as an empty string and so as 0, as does text
// that is no number.
qint64 PostgresResult::integer(int row, int column) const {
  const char* value = pq().PQgetvalue(result_, row, column);
  if (value[0] == 't') return 1;
  if (value[0] == 'f') return 0;
  return QByteArray(value).toLongLong();
}
// Results come back in text format, so a bytea value arrives escaped and must be unescaped; the
// client's buffer is copied into a QByteArray and freed at once.
QByteArray PostgresResult::bytes(int row, int column) const {
  std::size_t length = 0;
  unsigned char* raw = pq().PQunescapeBytea(
      reinterpret_cast<const unsigned char*>(pq().PQgetvalue(result_, row, column)), &length);
  if (!raw)
    throw CloudError(CloudError::InternalError, QStringLiteral("Out of memory reading from the server."));
  QByteArray bytes(reinterpret_cast<const char*>(raw), qsizetype(length));
  pq().PQfreemem(raw);
  return bytes;
}

// ---- Connection ----

std::unique_ptr<PostgresConnection> PostgresConnection::connect(const PostgresServerAddress& address,
                                                                ConnectFailure* failure) {
  // Reports the kind of failure to the caller when it asked for it, then throws; it never returns,
  // so the code after a call to it runs only on success.
  const auto failWith = [failure](ConnectFailure kind, CloudError error) {
    if (failure) *failure = kind;
    throw error;
  };
  // Kept as locals because the values array points into them until PQconnectdbParams returns.
  const QByteArray host = address.host.toUtf8();
  const QByteArray port = QByteArray::number(address.port);
  const QByteArray database = address.database.toUtf8();
  const QByteArray user = address.user.toUtf8();
  const QByteArray password = address.password.toUtf8();
  const QByteArray timeout = QByteArray::number(kConnectTimeoutSeconds);
  // Off the loopback interface the server must show a certificate for its host name
  // from a trusted authority; on it the traffic never leaves the machine.
  const char* sslMode = address.sslMode();
  // The path is encoded as the file system expects, not as UTF-8.
  const QByteArray authorities = QFile::encodeName(PostgresServerAddress::certificateAuthorities());
  // Keywords, never a connection string built from the settings: a value cannot
  // smuggle in options of its own.
  // A server that stops answering, or a connection that silently died, ends the
  // request with a network error instead of holding the sync for ever.
  const QByteArray options = "-c statement_timeout=" + QByteArray::number(kStatementTimeoutSeconds * 1000);
  // keywords and values are parallel arrays: entry i of one names entry i of the other. The
  // keep-alive values make the system probe an idle connection after 30 seconds and give it up
  // after 3 unanswered probes.
  std::vector<const char*> keywords{"host",
                                    "port",
                                    "dbname",
                                    "user",
                                    "password",
                                    "sslmode",
                                    "connect_timeout",
                                    "application_name",
                                    "client_encoding",
                                    "options",
                                    "keepalives",
                                    "keepalives_idle",
                                    "keepalives_count"};
  std::vector<const char*> values{host.constData(),
                                  port.constData(),
                                  database.constData(),
                                  user.constData(),
                                  password.constData(),
                                  sslMode,
                                  timeout.constData(),
                                  "Tidewell",
                                  "UTF8",
                                  options.constData(),
                                  "1",
                                  "30",
                                  "3"};
  // Without it the client would trust only what the user copied into its folder,
  // and refuse every server whose certificate comes from a public authority.
  if (!authorities.isEmpty()) {
    keywords.push_back("sslrootcert");
    values.push_back(authorities.constData());
  }
  // PQconnectdbParams finds the end of both arrays by these null entries.
  keywords.push_back(nullptr);
  values.push_back(nullptr);
  if (!pq().loaded)
    failWith(ConnectFailure::Unreachable,
             CloudError(CloudError::NetworkUnavailable,
                        QStringLiteral("The PostgreSQL client library (%1) cannot be loaded.")
                            .arg(QLatin1String(TIDEWELL_LIBPQ_SONAME))));
  // expand_dbname is 0, so the database name is never read as a connection string of its own.
  pg_conn* connection = pq().PQconnectdbParams(keywords.data(), values.data(), 0);
  if (!connection) failWith(ConnectFailure::Unreachable, CloudError(CloudError::NetworkUnavailable));
  if (pq().PQstatus(connection) != CONNECTION_OK) {
    const QString message = QString::fromUtf8(pq().PQerrorMessage(connection)).trimmed();
    // Read before PQfinish, which frees the handle it is read from.
    const bool needsPassword = pq().PQconnectionNeedsPassword(connection);
    pq().PQfinish(connection);
    qCInfo(postgresLog).noquote() << "Connection to the sync database server failed:" << message;
    const ConnectProblem problem = describeConnectFailure(address, message, needsPassword);
    failWith(problem.failure, CloudError(problem.code, problem.text));
  }
  // From here the object owns the handle and finishes it when destroyed.
  return std::unique_ptr<PostgresConnection>(new PostgresConnection(connection));
}

PostgresConnection::PostgresConnection(pg_conn* connection) : connection_(connection) {
  // An empty notice processor drops the server's notices and warnings, which libpq would otherwise
  // print to standard error.
  pq().PQsetNoticeProcessor(
      connection_, [](void*, const char*) {}, nullptr);
}

PostgresConnection::~PostgresConnection() {
  pq().PQfinish(connection_);
}

bool PostgresConnection::isConnected() const {
  return pq().PQstatus(connection_) == CONNECTION_OK;
}

// At most two non-blocking reads; PQconsumeInput returns 0 and the status leaves CONNECTION_OK
// when the server has closed the socket.
bool PostgresConnection::isStillConnected() {
  // Reading what waits on the socket, without blocking, finds a connection the
  // server closed while it was idle, e.g. on a restart.
  // A server shutting down sends its farewell before it closes: the second read
  // finds the end.
  for (int read = 0; read < 2 && pq().PQstatus(connection_) == CONNECTION_OK; ++read)
    if (!pq().PQconsumeInput(connection_)) break;
  return pq().PQstatus(connection_) == CONNECTION_OK;
}

// Always throws, and takes ownership of `result`: the status is read before the result is cleared.
// For state 08006 the request fails with NetworkFailure, which makes the caller connect again; for
// a duplicate key (23505) it fails with InternalError and the message is logged.
void PostgresConnection::fail(pg_result* result) {
  const char* state = result ? pq().PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  const QString message =
      QString::fromUtf8(result ? pq().PQresultErrorMessage(result) : pq().PQerrorMessage(connection_))
          .trimmed();
  const bool lost = pq().PQstatus(connection_) != CONNECTION_OK || isConnectionState(state);
  if (result) pq().PQclear(result);
  if (lost)
    throw CloudError(CloudError::NetworkFailure,
                     QStringLiteral("The connection to the sync database server was lost: %1").arg(message));
  qCWarning(postgresLog).noquote() << "Cloud database statement failed:" << message;
  throw CloudError(CloudError::InternalError, message);
}

// Parameter types are left to the server (no type array), which infers them from the statement;
// results are asked for in text format. A null result, which libpq gives when it cannot even send,
// is handled as a fatal error.
PostgresResult PostgresConnection::execute(const char* sql, const QVariantList& values) {
  const Parameters parameters = bind(values);
  pg_result* result =
      pq().PQexecParams(connection_, sql, int(values.size()), nullptr, parameters.values.data(),
                        parameters.lengths.data(), parameters.formats.data(), 0);
  const ExecStatusType status = result ? pq().PQresultStatus(result) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) fail(result);
  return PostgresResult(result);
}

// Sends all statements in one pipeline and waits for the answers once, returning one result per
// statement in order. One statement goes through execute without pipeline mode, and none gives an
// empty vector without touching the connection.
std::vector<PostgresResult> PostgresConnection::executeTogether(const std::vector<Statement>& statements) {
  std::vector<PostgresResult> results;
  results.reserve(statements.size());
  if (statements.size() == 1) {
    results.push_back(execute(statements.front().sql, statements.front().values));
    return results;
  }
  if (statements.empty()) return results;
  // Every value is bound before anything is sent: a refused value leaves the
  // connection as it was.
  std::vector<Parameters> bound;
  bound.reserve(statements.size());
  for (const Statement& statement : statements) bound.push_back(bind(statement.values));
  if (pq().PQenterPipelineMode(connection_) != 1) fail(nullptr);
  // What the server answers, in order: a statement's result, or that of preparing the
  // statement that follows it (the name it was prepared under).
  std::vector<QByteArray> answers;
  answers.reserve(statements.size());
  // Names prepared in this round trip: a text sent twice in it is prepared once.
  QHash<QByteArray, QByteArray> preparing;
  for (std::size_t index = 0; index < statements.size(); ++index) {
    const Parameters& parameters = bound[index];
    const Statement& statement = statements[index];
    int queued = 0;
    // A reused statement is prepared once per connection and then sent by name: preparedNames_
    // holds names the server confirmed, `preparing` those queued earlier in this batch. Three
    // statements, where the first and third share a text never prepared, give the answers
    // "tidewell_1", "", "", "": one preparation, then one entry per statement.
    if (statement.reused) {
      const QByteArray text(statement.sql);
      QByteArray name = preparedNames_.value(text, preparing.value(text));
      if (name.isEmpty()) {
        // A fresh name each time: a preparation the server never got to leaves no name behind.
        name = "tidewell_" + QByteArray::number(++preparedCount_);
        if (pq().PQsendPrepare(connection_, name.constData(), statement.sql, int(parameters.values.size()),
                               nullptr) != 1)
          fail(nullptr);
        preparing.insert(text, name);
        answers.push_back(name);
      }
      queued = pq().PQsendQueryPrepared(connection_, name.constData(), int(parameters.values.size()),
                                        parameters.values.data(), parameters.lengths.data(),
                                        parameters.formats.data(), 0);
    } else {
      queued = pq().PQsendQueryParams(connection_, statement.sql, int(parameters.values.size()), nullptr,
                                      parameters.values.data(), parameters.lengths.data(),
                                      parameters.formats.data(), 0);
    }
    if (queued != 1) fail(nullptr);  // only a lost connection refuses to queue a statement
    answers.emplace_back();
  }
  if (pq().PQpipelineSync(connection_) != 1) fail(nullptr);
  // Each statement answers with its result and then an end marker; after a failure
  // the server skips the rest up to the sync, which answers last.
  pg_result* failure = nullptr;
  // Each entry in `answers` expects one result followed by the end marker that the inner loop
  // drains, so the server's answers and this list stay in step.
  for (const QByteArray& preparedName : answers) {
    pg_result* result = pq().PQgetResult(connection_);
    if (!result) break;  // the connection is gone
    const ExecStatusType status = pq().PQresultStatus(result);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
      if (preparedName.isEmpty()) {
        results.emplace_back(result);
      } else {
        // Here results.size() is the index of the statement this preparation was for: its
        // preparation answers right before its own result, and every statement before it has
        // already added one. Only a confirmed preparation is remembered.
        preparedNames_.insert(QByteArray(statements[results.size()].sql), preparedName);
        pq().PQclear(result);
      }
    } else if (status == PGRES_PIPELINE_ABORTED || failure) {
      pq().PQclear(result);
    } else {
      failure = result;
    }
    while (pg_result* extra = pq().PQgetResult(connection_)) pq().PQclear(extra);
    if (pq().PQstatus(connection_) != CONNECTION_OK) break;
  }
  if (pq().PQstatus(connection_) == CONNECTION_OK) {
    // The sync's answer must be read before pipeline mode can be left; on a lost connection both
    // are skipped and the handle is left to be replaced.
    if (pg_result* sync = pq().PQgetResult(connection_)) pq().PQclear(sync);
    pq().PQexitPipelineMode(connection_);
  }
  // A lost connection leaves results short and makes fail(nullptr) throw NetworkFailure; the
  // results already collected are cleared as the exception unwinds.
  if (failure || results.size() != statements.size()) fail(failure);
  return results;
}

// The first column of the first row, as text; no rows and SQL NULL both give a null QVariant, and
// callers convert the text, e.g. nextChangeNumber with toLongLong.
QVariant PostgresConnection::scalar(const char* sql, const QVariantList& values) {
  const PostgresResult result = execute(sql, values);
  if (result.rows() == 0 || result.isNull(0, 0)) return {};
  return result.text(0, 0);
}

// to_regclass gives NULL rather than an error when the table is missing, so a fresh database reads
// as version 0; the boolean comes back as "t".
int PostgresConnection::schemaVersion() {
  const QVariant exists = scalar("SELECT to_regclass('schema_version') IS NOT NULL");
  if (exists.toString() != u"t") return 0;
  return scalar("SELECT version FROM schema_version").toInt();
}

// The advisory lock lasts until COMMIT or ROLLBACK, so a second device arriving at once waits,
// then reads the version the first one wrote and runs no step. From version 1 with kSchemaVersion
// 2 only kMigrations[1] runs and the stored version becomes 2; PostgreSQL runs these schema
// statements inside the transaction, so a failing step undoes every step before it.
void PostgresConnection::prepareSchema() {
  execute("BEGIN");
  try {
    execute("SELECT pg_advisory_xact_lock($1)", {kSchemaLock});
    const int version = schemaVersion();
    if (version > kSchemaVersion)
      throw CloudError(
          CloudError::InternalError,
          QStringLiteral("The sync database on the server was made by a newer version of Tidewell "
                         "(schema %1; this version knows up to %2).")
              .arg(version)
              .arg(kSchemaVersion));
    for (int step = version; step < kSchemaVersion; ++step) {
      for (const char* statement : kMigrations[std::size_t(step)]) execute(statement);
      execute("UPDATE schema_version SET version = $1", {step + 1});
    }
    execute("COMMIT");
  } catch (...) {
    // ROLLBACK goes through PQexec directly so that a failing rollback cannot throw over the
    // original error, which is rethrown.
    if (isConnected()) pq().PQclear(pq().PQexec(connection_, "ROLLBACK"));
    throw;
  }
}

// A sequence hands out each number once across every connection to the database, and a rollback
// does not take a number back.
qint64 PostgresConnection::nextChangeNumber() {
  return scalar("SELECT nextval('change_sequence')").toLongLong();
}

// PQescapeIdentifier wraps the name in double quotes and doubles any quote inside it, so the
// channel keeps its case and cannot end the statement.
void PostgresConnection::listen(const QString& channel) {
  // LISTEN takes no parameters; the channel name is quoted by libpq itself.
  const QByteArray name = channel.toUtf8();
  char* quoted = pq().PQescapeIdentifier(connection_, name.constData(), std::size_t(name.size()));
  if (!quoted) fail(nullptr);
  const QByteArray sql = "LISTEN " + QByteArray(quoted);
  pq().PQfreemem(quoted);
  pg_result* result = pq().PQexec(connection_, sql.constData());
  if (!result || pq().PQresultStatus(result) != PGRES_COMMAND_OK) fail(result);
  pq().PQclear(result);
}

// pg_notify, unlike NOTIFY, takes channel and payload as parameters; inside a transaction the
// server delivers the notice only when it commits.
void PostgresConnection::notify(const QString& channel, const QString& payload) {
  execute("SELECT pg_notify($1, $2)", {channel, payload});
}

// Drains every notification already read from the socket, keeping only its payload; each one is
// freed after its payload is copied.
void PostgresConnection::checkNotices(std::vector<QString>& notices) {
  while (pgNotify* notice = pq().PQnotifies(connection_)) {
    notices.push_back(QString::fromUtf8(notice->extra));
    pq().PQfreemem(notice);
  }
}

// Returns at once with notifications already waiting; otherwise waits on the socket up to the
// timeout and reads once more. A timeout, or data that brought no notification, gives an empty
// list, which the caller cannot tell apart.
std::vector<QString> PostgresConnection::waitForNotices(int timeoutMilliseconds) {
  std::vector<QString> notices;
  if (pq().PQconsumeInput(connection_) == 0) fail(nullptr);
  checkNotices(notices);
  if (!notices.empty()) return notices;
  pollfd descriptor{pq().PQsocket(connection_), POLLIN, 0};
  if (descriptor.fd < 0) fail(nullptr);
  if (poll(&descriptor, 1, timeoutMilliseconds) > 0) {
    if (pq().PQconsumeInput(connection_) == 0) fail(nullptr);
    checkNotices(notices);
  }
  return notices;
}

// Creates a new large object and streams `source` into it in kStreamChunkSize pieces, returning
// its oid; the server accepts large-object calls only inside a transaction block on this
// connection.
quint32 PostgresConnection::writeLargeObject(QIODevice& source) {
  const Oid oid = pq().lo_creat(connection_, INV_READ | INV_WRITE);
  if (oid == InvalidOid) fail(nullptr);
  const int descriptor = pq().lo_open(connection_, oid, INV_WRITE);
  if (descriptor < 0) fail(nullptr);
  QByteArray chunk(kStreamChunkSize, Qt::Uninitialized);
  for (;;) {
    const qint64 read = source.read(chunk.data(), chunk.size());
    // The descriptor is closed before throwing, so the connection holds no open large object.
    if (read < 0) {
      pq().lo_close(connection_, descriptor);
      throw CloudError(CloudError::InternalError, QStringLiteral("An asset file could not be read."));
    }
    if (read == 0) break;
    // A short write counts as a failure and goes through fail().
    if (pq().lo_write(connection_, descriptor, chunk.constData(), std::size_t(read)) != read) fail(nullptr);
  }
  if (pq().lo_close(connection_, descriptor) < 0) fail(nullptr);
  return oid;
}

// Streams the large object `oid` into `destination` piece by piece, so an asset is never held
// whole in memory; reading 0 bytes marks its end.
void PostgresConnection::readLargeObject(quint32 oid, QIODevice& destination) {
  const int descriptor = pq().lo_open(connection_, oid, INV_READ);
  if (descriptor < 0) fail(nullptr);
  QByteArray chunk(kStreamChunkSize, Qt::Uninitialized);
  for (;;) {
    const int read = pq().lo_read(connection_, descriptor, chunk.data(), std::size_t(chunk.size()));
    if (read < 0) fail(nullptr);
    if (read == 0) break;
    if (destination.write(chunk.constData(), read) != read) {
      pq().lo_close(connection_, descriptor);
      throw CloudError(CloudError::InternalError, QStringLiteral("An asset could not be written to disk."));
    }
  }
  if (pq().lo_close(connection_, descriptor) < 0) fail(nullptr);
}

// Deletes the large object; an oid that does not exist makes the server refuse, which fail()
// reports.
void PostgresConnection::removeLargeObject(quint32 oid) {
  if (pq().lo_unlink(connection_, oid) < 0) fail(nullptr);
}

}  // namespace tidewell
