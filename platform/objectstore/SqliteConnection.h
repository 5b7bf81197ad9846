#pragma once

#include "platform/objectstore/SqliteStatement.h"
#include "platform/objectstore/StoreError.h"

#include <QHash>
#include <QString>

#include <memory>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace tidewell {

// One open SQLite database with a cache of prepared statements. Not thread-safe:
// its owner serialises access.
class SqliteConnection {
 public:
  // Untrusted: read-only and defensive, for a file that came from outside (a
  // snapshot, a backup): its schema may run no functions, triggers or views of
  // ours, and no extension can be loaded.
  enum class Mode { ReadWrite, ReadOnly, Untrusted };

  ~SqliteConnection();
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  // Opens (and for ReadWrite creates) the file. Nothing is read or written yet.
  static std::unique_ptr<SqliteConnection> open(const QString& path, Mode mode, StoreError* error);

  sqlite3* handle() const { return database_; }

  // Statements with SQL made by this library only; values are always bound.
  SqliteStatement prepare(const QString& sql, StoreError* error = nullptr);
  std::optional<StoreError> execute(const QString& sql, const QVariantList& values = {});
  // The first column of the first row, or an invalid value.
  QVariant scalar(const QString& sql, const QVariantList& values = {}, StoreError* error = nullptr);

  // Rows the last INSERT, UPDATE or DELETE matched.
  qint64 changes() const;

  // Copies every change in the write-ahead log into the store file and empties the
  // log file. Without waiting, a reader on another connection that still needs the
  // log leaves it as it is (SQLite then bounds it when it next starts over).
  enum class ReaderWait { Wait, DoNotWait };
  bool truncateLog(ReaderWait wait);
  // The size of the write-ahead log file in bytes (0 when there is none).
  qint64 logFileSize() const;

  StoreError lastError(const QString& context) const;
  int extendedErrorCode() const;

  // The collation "TWNOCASE": Unicode case folding, the same comparison the
  // in-memory sort uses, so SQL and memory order rows alike.
  static int compareCaseInsensitive(const QString& a, const QString& b);

 private:
  explicit SqliteConnection(sqlite3* database) : database_(database) {}

  sqlite3* database_ = nullptr;
  QHash<QString, sqlite3_stmt*> statements_;
};

}  // namespace tidewell
