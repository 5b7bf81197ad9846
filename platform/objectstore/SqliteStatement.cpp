/*
 * Wraps one SQLite prepared statement for binding values, stepping through rows and reading
 * columns. A statement either comes from a connection's cache, in which case release() resets it
 * and clears its bindings so the cache can hand it out again, or is owned, in which case release()
 * finalises it. Moving hands the handle over and leaves the source empty, so only one object ever
 * releases a given statement. step() records the result code and keeps a sticky failure flag that
 * only reset() clears.
 */
#include "platform/objectstore/SqliteStatement.h"

#include <QDateTime>

#include <sqlite3.h>

namespace tidewell {

SqliteStatement::SqliteStatement(sqlite3* database, sqlite3_stmt* statement, bool owned)
    : database_(database), statement_(statement), owned_(owned) {}

SqliteStatement::~SqliteStatement() { release(); }

// The members start at their defaults, so the release() inside the assignment finds no statement
// and does nothing.
SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept { *this = std::move(other); }

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
  if (this != &other) {
    release();
    // Nulling the source's handle means its destructor later finds nothing to release.
    database_ = std::exchange(other.database_, nullptr);
    statement_ = std::exchange(other.statement_, nullptr);
    owned_ = other.owned_;
    failed_ = other.failed_;
    resultCode_ = other.resultCode_;
  }
  return *this;
}

void SqliteStatement::release() {
  // A default-constructed or moved-from statement has nothing to give back.
  if (!statement_) return;
  if (owned_) {
    sqlite3_finalize(std::exchange(statement_, nullptr));
    return;
  }
  // A borrowed statement stays alive in the connection's cache, so it is only reset and stripped
  // of its values for the next user.
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
  statement_ = nullptr;
}

void SqliteStatement::bind(int index, const QVariant& value) {
  // Both an invalid QVariant and a null one of any type bind SQL NULL.
  if (!value.isValid() || value.isNull()) {
    sqlite3_bind_null(statement_, index);
    return;
  }
  switch (value.typeId()) {
    case QMetaType::Bool:
      sqlite3_bind_int64(statement_, index, value.toBool() ? 1 : 0);
      return;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
      // Every integer width goes in as a 64-bit integer through toLongLong().
      sqlite3_bind_int64(statement_, index, value.toLongLong());
      return;
    case QMetaType::Double:
    case QMetaType::Float:
      sqlite3_bind_double(statement_, index, value.toDouble());
      return;
    case QMetaType::QDateTime:
      sqlite3_bind_int64(statement_, index, value.toDateTime().toMSecsSinceEpoch());
      return;
    case QMetaType::QByteArray: {
      const QByteArray bytes = value.toByteArray();
      // SQLITE_TRANSIENT makes SQLite copy the bytes, so the local QByteArray may go away when
      // this case returns.
      sqlite3_bind_blob64(statement_, index, bytes.constData(), static_cast<sqlite3_uint64>(bytes.size()),
                          SQLITE_TRANSIENT);
      return;
    }
    default: {
      const QByteArray text = value.toString().toUtf8();
      sqlite3_bind_text64(statement_, index, text.constData(), static_cast<sqlite3_uint64>(text.size()),
                          SQLITE_TRANSIENT, SQLITE_UTF8);
      return;
    }
  }
}

void SqliteStatement::bindAll(const QVariantList& values, int firstIndex) {
  // Values fill consecutive parameters; with firstIndex 1 and three values they go to parameters
  // 1, 2 and 3.
  for (int i = 0; i < values.size(); ++i) bind(firstIndex + i, values[i]);
}

void SqliteStatement::bindText(int index, QByteArrayView utf8) {
  // A null pointer would bind NULL, not an empty text.
  sqlite3_bind_text64(statement_, index, utf8.data() ? utf8.data() : "", static_cast<sqlite3_uint64>(utf8.size()),
                      SQLITE_TRANSIENT, SQLITE_UTF8);
}

bool SqliteStatement::step() {
  // Once a step has failed, further steps return false without touching SQLite until reset()
  // clears the flag.
  if (!statement_ || failed_) return false;
  resultCode_ = sqlite3_step(statement_);
  if (resultCode_ == SQLITE_ROW) return true;
  // SQLITE_DONE is a normal end and leaves failed_ false; any other code marks the statement
  // failed, with the code kept in resultCode_.
  if (resultCode_ != SQLITE_DONE) failed_ = true;
  return false;
}

void SqliteStatement::reset() {
  if (!statement_) return;
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
  // Clearing the flag and code lets the same statement run again with new bindings.
  failed_ = false;
  resultCode_ = 0;
}

QString SqliteStatement::errorText() const {
  // The message belongs to the connection, so it describes that connection's most recent failing
  // call, which may not be this statement's.
  return database_ ? QString::fromUtf8(sqlite3_errmsg(database_)) : QString();
}

int SqliteStatement::columnCount() const { return sqlite3_column_count(statement_); }

bool SqliteStatement::isNull(int column) const {
  return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

qint64 SqliteStatement::integer(int column) const { return sqlite3_column_int64(statement_, column); }

double SqliteStatement::real(int column) const { return sqlite3_column_double(statement_, column); }

QString SqliteStatement::text(int column) const {
  // sqlite3_column_text comes first so that sqlite3_column_bytes then gives the byte length of
  // that UTF-8 form.
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  return QString::fromUtf8(data, sqlite3_column_bytes(statement_, column));
}

QByteArray SqliteStatement::bytes(int column) const {
  const auto* data = static_cast<const char*>(sqlite3_column_blob(statement_, column));
  return QByteArray(data, sqlite3_column_bytes(statement_, column));
}

QVariant SqliteStatement::value(int column) const {
  // The QVariant follows the storage class of this row's value, so a column can give different
  // types from row to row; NULL gives an invalid QVariant.
  switch (sqlite3_column_type(statement_, column)) {
    case SQLITE_INTEGER:
      return QVariant::fromValue<qint64>(integer(column));
    case SQLITE_FLOAT:
      return real(column);
    case SQLITE_TEXT:
      return text(column);
    case SQLITE_BLOB:
      return bytes(column);
    default:
      return {};
  }
}

}  // namespace tidewell
