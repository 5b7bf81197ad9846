#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVariant>

struct sqlite3;
struct sqlite3_stmt;

namespace tidewell {

// One prepared statement borrowed from a connection's cache; reset and cleared
// when it goes out of scope so the next user finds it fresh.
class SqliteStatement {
 public:
  SqliteStatement() = default;
  // An owned statement is finalised on release instead of going back to the cache.
  SqliteStatement(sqlite3* database, sqlite3_stmt* statement, bool owned = false);
  ~SqliteStatement();
  SqliteStatement(SqliteStatement&& other) noexcept;
  SqliteStatement& operator=(SqliteStatement&& other) noexcept;
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  bool isValid() const { return statement_ != nullptr; }

  // Values in storage form: null, integers (and Booleans as 0/1), doubles, text,
  // bytes; a QDateTime binds as milliseconds since 1970 UTC. Indexes start at 1.
  void bind(int index, const QVariant& value);
  void bindAll(const QVariantList& values, int firstIndex = 1);
  // Text already in UTF-8, bound without a detour through UTF-16.
  void bindText(int index, QByteArrayView utf8);

  // Advances to the next row; false when done or failed (see failed()).
  bool step();
  // Ready to run again with new values, as if prepared anew.
  void reset();
  bool failed() const { return failed_; }
  int resultCode() const { return resultCode_; }
  QString errorText() const;

  int columnCount() const;
  bool isNull(int column) const;
  qint64 integer(int column) const;
  double real(int column) const;
  QString text(int column) const;
  QByteArray bytes(int column) const;
  // The column in its SQLite storage class: qint64, double, QString, QByteArray or invalid.
  QVariant value(int column) const;

 private:
  void release();

  sqlite3* database_ = nullptr;
  sqlite3_stmt* statement_ = nullptr;
  bool owned_ = false;
  bool failed_ = false;
  int resultCode_ = 0;
};

}  // namespace tidewell
