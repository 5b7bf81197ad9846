/*
 * Wraps one SQLite handle: open sets it up for its mode, prepare keeps compiled statements keyed
 * by their SQL text for reuse, and execute and scalar bind values, step, and turn failures into a
 * StoreError through lastError. Cached statements live until the destructor finalizes them, just
 * before the handle closes. truncateLog and logFileSize serve the write-ahead log's housekeeping.
 */
#include "platform/objectstore/SqliteConnection.h"

#include "platform/objectstore/StoredText.h"

#include <QFileInfo>

#include <sqlite3.h>

namespace tidewell {

namespace {

// Every connection gets this busy timeout; truncateLog sets it to zero for a moment and then
// restores this value.
constexpr int kBusyTimeoutMilliseconds = 5000;

// SQLite hands the collation UTF-8 bytes with lengths and no terminator, so both are decoded
// explicitly; the order then matches compareCaseInsensitive.
int collateCaseInsensitive(void*, int lengthA, const void* a, int lengthB, const void* b) {
  return SqliteConnection::compareCaseInsensitive(
      QString::fromUtf8(static_cast<const char*>(a), lengthA),
      QString::fromUtf8(static_cast<const char*>(b), lengthB));
}

StoreErrorCode codeForResult(int result) {
  // Masking to the low byte turns an extended result code into its primary code, so every
  // corruption variant maps to Corrupt.
  switch (result & 0xff) {
    case SQLITE_NOTADB:
      return StoreErrorCode::NotAStore;
    case SQLITE_CORRUPT:
      return StoreErrorCode::Corrupt;
    case SQLITE_CANTOPEN:
      return StoreErrorCode::CannotOpen;
    default:
      return StoreErrorCode::SQLiteError;
  }
}

}  // namespace

// Statements are finalized before the handle closes; with statements still open, sqlite3_close_v2
// would only defer the close.
SqliteConnection::~SqliteConnection() {
  for (auto* statement : std::as_const(statements_)) sqlite3_finalize(statement);
  sqlite3_close_v2(database_);
}

std::unique_ptr<SqliteConnection> SqliteConnection::open(const QString& path, Mode mode, StoreError* error) {
  // Nothing reads SQLite's memory statistics, and keeping them takes a process-wide
  // lock on every allocation (a large save allocates for every row). Once SQLite is
  // in use the setting can no longer change, which is harmless.
  static const bool withoutStatistics = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
  Q_UNUSED(withoutStatistics);
  sqlite3* database = nullptr;
  // Only ReadWrite may create a missing file; every other mode opens read-only. NOMUTEX leaves
  // serializing each handle's use to the callers.
  const int flags = (mode == Mode::ReadWrite ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY) |
                    SQLITE_OPEN_NOMUTEX;
  // A failed open may still return a handle; its message is preferred, and it is closed all the
  // same.
  const int result = sqlite3_open_v2(path.toUtf8().constData(), &database, flags, nullptr);
  if (result != SQLITE_OK) {
    if (error) {
      error->code = codeForResult(result);
      error->message = QStringLiteral("Could not open the store file %1: %2")
                           .arg(path, QString::fromUtf8(database ? sqlite3_errmsg(database) : sqlite3_errstr(result)));
    }
    sqlite3_close_v2(database);
    return nullptr;
  }
  // Extended codes are kept so that lastError and extendedErrorCode report the specific failure.
  sqlite3_extended_result_codes(database, 1);
  // A file from outside gets defensive mode, an untrusted schema, no extensions, triggers or
  // views, and checks on cell sizes.
  if (mode == Mode::Untrusted) {
    sqlite3_db_config(database, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(database, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(database, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_db_config(database, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(database, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    sqlite3_exec(database, "PRAGMA cell_size_check = ON", nullptr, nullptr, nullptr);
  }
  sqlite3_busy_timeout(database, kBusyTimeoutMilliseconds);
  sqlite3_create_collation(database, "TWNOCASE", SQLITE_UTF8, nullptr, collateCaseInsensitive);
  // Untrusted connections get no StoredText SQL function.
  if (mode != Mode::Untrusted) StoredText::registerSqlFunction(database);
  return std::unique_ptr<SqliteConnection>(new SqliteConnection(database));
}

SqliteStatement SqliteConnection::prepare(const QString& sql, StoreError* error) {
  auto found = statements_.constFind(sql);
  // A cached statement still stepping belongs to an outer caller: a nested use of
  // the same SQL gets a statement of its own.
  const bool nested = found != statements_.cend() && sqlite3_stmt_busy(*found);
  if (found != statements_.cend() && !nested) return SqliteStatement(database_, *found);
  sqlite3_stmt* statement = nullptr;
  const QByteArray text = sql.toUtf8();
  // SQLITE_PREPARE_PERSISTENT marks the statement as one to be kept and reused.
  if (sqlite3_prepare_v3(database_, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &statement,
                         nullptr) != SQLITE_OK) {
    if (error) *error = lastError(QStringLiteral("Preparing a statement"));
    sqlite3_finalize(statement);
    return {};
  }
  // The nested statement is not cached, so the outer caller's cached entry stays as it is.
  if (nested) return SqliteStatement(database_, statement, true);
  statements_.insert(sql, statement);
  return SqliteStatement(database_, statement);
}

std::optional<StoreError> SqliteConnection::execute(const QString& sql, const QVariantList& values) {
  StoreError error;
  SqliteStatement statement = prepare(sql, &error);
  if (!statement.isValid()) return error;
  statement.bindAll(values);
  // Steps to the end, discarding rows; failed() tells an error apart from normal completion.
  while (statement.step()) {
  }
  if (statement.failed()) return lastError(QStringLiteral("Running a statement"));
  return std::nullopt;
}

QVariant SqliteConnection::scalar(const QString& sql, const QVariantList& values, StoreError* error) {
  SqliteStatement statement = prepare(sql, error);
  if (!statement.isValid()) return {};
  statement.bindAll(values);
  QVariant result;
  // Only the first column of the first row is read; with no row the result is an invalid QVariant.
  if (statement.step()) result = statement.value(0);
  if (statement.failed() && error) *error = lastError(QStringLiteral("Reading a value"));
  return result;
}

StoreError SqliteConnection::lastError(const QString& context) const {
  StoreError error;
  error.code = codeForResult(sqlite3_extended_errcode(database_));
  error.message = QStringLiteral("%1 failed: %2").arg(context, QString::fromUtf8(sqlite3_errmsg(database_)));
  return error;
}

qint64 SqliteConnection::changes() const {
  return sqlite3_changes64(database_);
}

bool SqliteConnection::truncateLog(ReaderWait wait) {
  if (wait == ReaderWait::DoNotWait) sqlite3_busy_timeout(database_, 0);
  // A TRUNCATE checkpoint copies every log frame into the store and cuts the log to zero bytes.
  // With DoNotWait, a connection that holds it up makes the call fail at once instead of waiting 5
  // s, and false is returned.
  const int result =
      sqlite3_wal_checkpoint_v2(database_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  if (wait == ReaderWait::DoNotWait) sqlite3_busy_timeout(database_, kBusyTimeoutMilliseconds);
  return result == SQLITE_OK;
}

qint64 SqliteConnection::logFileSize() const {
  const char* path = sqlite3_db_filename(database_, "main");
  // A temporary or in-memory database has no file name, and so reports a size of 0.
  if (!path || !*path) return 0;
  const QFileInfo log(QString::fromUtf8(path) + QStringLiteral("-wal"));
  return log.exists() ? log.size() : 0;
}

int SqliteConnection::extendedErrorCode() const { return sqlite3_extended_errcode(database_); }

int SqliteConnection::compareCaseInsensitive(const QString& a, const QString& b) {
  return a.compare(b, Qt::CaseInsensitive);
}

}  // namespace tidewell
