#include "platform/searchindex/SearchableIndex.h"

#include "platform/paths/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <sqlite3.h>

namespace tidewell {

namespace {

// Texts come from feeds: a NUL would cut them short in the tokenizer, so it goes.
QByteArray storedText(const QString& text) {
  if (!text.contains(QChar(0))) return text.toUtf8();
  QString clean = text;
  clean.remove(QChar(0));
  return clean.toUtf8();
}

class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    code_ = sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr);
    prepared_ = code_ == SQLITE_OK;
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool prepared() const { return prepared_; }
  int code() const { return code_; }

  void bindText(int index, const std::optional<QString>& text) {
    if (!text) {
      sqlite3_bind_null(statement_, index);
      return;
    }
    const QByteArray bytes = storedText(*text);
    sqlite3_bind_text(statement_, index, bytes.constData(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
  }
  void bindBlob(int index, const QByteArray& bytes) {
    sqlite3_bind_blob(statement_, index, bytes.constData(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
  }
  void bindDate(int index, const std::optional<QDateTime>& date) {
    if (date && date->isValid())
      sqlite3_bind_int64(statement_, index, date->toMSecsSinceEpoch());
    else
      sqlite3_bind_null(statement_, index);
  }
  void bindInteger(int index, qint64 value) { sqlite3_bind_int64(statement_, index, value); }

  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step() {
    code_ = sqlite3_step(statement_);
    return code_;
  }
  void reset() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }

  bool isNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
  QString text(int column) const {
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement_, column)),
                             sqlite3_column_bytes(statement_, column));
  }
  std::optional<QString> optionalText(int column) const {
    return isNull(column) ? std::nullopt : std::optional<QString>(text(column));
  }
  std::optional<QDateTime> date(int column) const {
    if (isNull(column)) return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(sqlite3_column_int64(statement_, column), Qt::UTC);
  }
  QByteArray blob(int column) const {
    return QByteArray(static_cast<const char*>(sqlite3_column_blob(statement_, column)),
                      sqlite3_column_bytes(statement_, column));
  }
  qint64 integer(int column) const { return sqlite3_column_int64(statement_, column); }

 private:
  sqlite3_stmt* statement_ = nullptr;
  bool prepared_ = false;
  int code_ = SQLITE_OK;
};

// The texts a search looks at live in an FTS5 table whose content is the items table.
// Triggers take old texts out when a row changes or goes; new texts go in once per
// batch, in one statement: the text index flushes at every statement that writes
// it, and one row at a time made indexing several times slower.
//
// The identifier is the only b-tree besides the rows. Articles arrive in date order
// from many feeds, so every lookup b-tree takes one scattered page per article of a
// batch, and each such page is written again at every batch and every checkpoint: a
// lookup by feed doubled the cost of indexing. Removing a feed's articles is rare and
// reads the rows instead (the old index is dropped from files that have it).
//
// For the same reason a first full index (batches that begin on an empty index) runs
// without the lookup by identifier and builds it once at the end, from the sorted
// identifiers: indexing a large store then writes about a third as much to disk.
// Files made before keep the lookup in the table's own UNIQUE constraint.
const char* const kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS items (
  rowid INTEGER PRIMARY KEY,
  identifier TEXT NOT NULL,
  domain TEXT NOT NULL,
  title TEXT NOT NULL,
  contentDescription TEXT,
  contentCreationDate INTEGER,
  originalSource TEXT,
  addedDate INTEGER,
  authorNames TEXT,
  url TEXT,
  containerTitle TEXT,
  containerIdentifier TEXT NOT NULL,
  containerDisplayName TEXT NOT NULL,
  cameraOwner TEXT);
DROP INDEX IF EXISTS items_domain;
CREATE VIRTUAL TABLE IF NOT EXISTS items_text USING fts5(
  title, contentDescription, authorNames, containerTitle, content='items', content_rowid='rowid');
CREATE TRIGGER IF NOT EXISTS items_delete AFTER DELETE ON items BEGIN
  INSERT INTO items_text(items_text, rowid, title, contentDescription, authorNames, containerTitle)
    VALUES ('delete', old.rowid, old.title, old.contentDescription, old.authorNames, old.containerTitle);
END;
CREATE TRIGGER IF NOT EXISTS items_update AFTER UPDATE ON items BEGIN
  INSERT INTO items_text(items_text, rowid, title, contentDescription, authorNames, containerTitle)
    VALUES ('delete', old.rowid, old.title, old.contentDescription, old.authorNames, old.containerTitle);
END;
CREATE TABLE IF NOT EXISTS client_state (only INTEGER PRIMARY KEY CHECK (only = 1), state BLOB NOT NULL);
)SQL";

const char* const kItemValues =
    "domain=?2, title=?3, contentDescription=?4, contentCreationDate=?5, originalSource=?6, addedDate=?7, "
    "authorNames=?8, url=?9, containerTitle=?10, containerIdentifier=?11, containerDisplayName=?12, "
    "cameraOwner=?13";

const char* const kItemColumns =
    "items.identifier, items.domain, items.title, items.contentDescription, items.contentCreationDate, "
    "items.originalSource, items.addedDate, items.authorNames, items.url, items.containerTitle, "
    "items.containerIdentifier, items.containerDisplayName, items.cameraOwner";

SearchableItem readItem(const Statement& row) {
  SearchableItem item;
  item.uniqueIdentifier = row.text(0);
  item.domainIdentifier = row.text(1);
  SearchableItemAttributeSet& attributes = item.attributeSet;
  attributes.identifier = item.uniqueIdentifier;
  attributes.title = row.text(2);
  attributes.contentDescription = row.optionalText(3);
  attributes.contentCreationDate = row.date(4);
  attributes.originalSource = row.optionalText(5);
  attributes.addedDate = row.date(6);
  if (const auto authors = row.optionalText(7)) attributes.authorNames = authors->split(QChar('\n'));
  if (const auto url = row.optionalText(8)) attributes.url = QUrl(*url);
  attributes.containerTitle = row.optionalText(9);
  attributes.containerIdentifier = row.text(10);
  attributes.containerDisplayName = row.text(11);
  attributes.cameraOwner = row.optionalText(12);
  return item;
}

// Each typed word becomes one quoted FTS5 string, so quotes, operators, column
// filters and stars in a search are only text.
QString matchExpression(const QString& text) {
  QStringList terms;
  for (QString word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
    word.remove(QChar(0));
    if (word.isEmpty()) continue;
    terms << QChar('"') + word.replace(QChar('"'), QStringLiteral("\"\"")) + QChar('"');
  }
  return terms.join(QChar(' '));
}

}  // namespace

QString SearchableIndex::errorDomain() {
  return QStringLiteral("SearchableIndex");
}

QString SearchableIndex::defaultName() {
  return QStringLiteral("Tidewell Index");
}

QString SearchableIndex::pathForName(const QString& name) {
  return Paths::appGroup() + QChar('/') + name + QStringLiteral(".sqlite");
}

SearchableIndex::SearchableIndex(const QString& name) : path_(pathForName(name)) {}

SearchableIndex::~SearchableIndex() {
  if (db_) sqlite3_close_v2(db_);
}

Error SearchableIndex::sqliteError(int code, const QString& what) const {
  const QString detail =
      db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString::fromUtf8(sqlite3_errstr(code));
  return Error(errorDomain(), code == SQLITE_CANTOPEN ? CannotOpen : WriteFailed,
               what + QStringLiteral(" (") + detail + QChar(')'), {{QStringLiteral("sqliteCode"), code}});
}

std::optional<Error> SearchableIndex::open() {
  if (db_) return std::nullopt;
  QString reason;
  if (!Paths::ensureFolder(QFileInfo(path_).absolutePath(), 0700, &reason))
    return Error(errorDomain(), CannotOpen,
                 QStringLiteral("The search index could not be opened: ") + reason);
  sqlite3* db = nullptr;
  const int code = sqlite3_open_v2(QFile::encodeName(path_).constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (code != SQLITE_OK) {
    sqlite3_close_v2(db);
    return Error(errorDomain(), CannotOpen,
                 QStringLiteral("The search index could not be opened (") +
                     QString::fromUtf8(sqlite3_errstr(code)) + QChar(')'));
  }
  db_ = db;
  sqlite3_busy_timeout(db_, 10000);
  // The index spreads every batch over several b-trees (the rows, the identifiers,
  // the text index): a larger page cache keeps them from being read back at each
  // batch. A checkpoint writes back every page the batches since the last one changed
  // and waits for the disk; checkpointing every 64 MB of log rather than every 4 MB
  // writes a scattered identifier page once for many batches instead of once for a
  // few (the log is cut back to that size afterwards).
  for (const char* sql : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", "PRAGMA cache_size=-32768",
                          "PRAGMA wal_autocheckpoint=16384", "PRAGMA journal_size_limit=67108864", kSchema}) {
    if (auto error = execute(sql)) {
      sqlite3_close_v2(db_);
      db_ = nullptr;
      error->code = CannotOpen;
      return error;
    }
  }
  return std::nullopt;
}

std::optional<Error> SearchableIndex::execute(const char* sql) {
  const int code = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  if (code != SQLITE_OK) return sqliteError(code, QStringLiteral("The search index could not be changed"));
  return std::nullopt;
}

bool SearchableIndex::isIndexingAvailable() {
  std::lock_guard lock(mutex_);
  return !open();
}

void SearchableIndex::beginIndexBatch() {
  std::lock_guard lock(mutex_);
  if (inBatch_) return;
  inBatch_ = true;
  batchRows_.clear();
  batchError_ = open();
  if (!batchError_) batchError_ = execute("BEGIN IMMEDIATE");
  if (!batchError_) batchError_ = prepareBatchLookup();
}

bool SearchableIndex::hasLookup() {
  Statement lookup(db_,
                   "SELECT 1 FROM sqlite_schema WHERE type = 'index' AND "
                   "name IN ('items_identifier', 'sqlite_autoindex_items_1')");
  return lookup.prepared() && lookup.step() == SQLITE_ROW;
}

// A batch that begins on an empty index starts a first full index without the lookup;
// the batches after it go on without it for as long as this connection has written
// every row since (it knows their identifiers). Any other state has the lookup.
std::optional<Error> SearchableIndex::prepareBatchLookup() {
  withoutLookup_ = !hasLookup();
  if (withoutLookup_ && bulkRows_) return std::nullopt;
  bulkRows_.reset();
  Statement any(db_, "SELECT 1 FROM items LIMIT 1");
  if (!any.prepared()) return sqliteError(any.code(), QStringLiteral("The search index could not be read"));
  if (any.step() == SQLITE_ROW) return ensureLookup();
  if (auto error = execute("DROP INDEX IF EXISTS items_identifier")) return error;
  withoutLookup_ = !hasLookup();
  if (withoutLookup_) bulkRows_.emplace();
  return std::nullopt;
}

// Builds the lookup by identifier if it is missing (a first full index ended, or one
// was cut short). Only one row per identifier is ever stored; when this connection
// did not write every row since the lookup went (a run cut short), a clean-up first
// makes sure no stray duplicate can make the lookup impossible.
std::optional<Error> SearchableIndex::ensureLookup() {
  withoutLookup_ = false;
  if (hasLookup()) return std::nullopt;
  if (!bulkRows_) {
    if (auto error = execute(
            "DELETE FROM items WHERE rowid NOT IN (SELECT max(rowid) FROM items GROUP BY identifier)"))
      return error;
  }
  return execute("CREATE UNIQUE INDEX items_identifier ON items(identifier)");
}

void SearchableIndex::finishIndexing(const Completion& completion) {
  std::optional<Error> error;
  {
    std::lock_guard lock(mutex_);
    error = write([] { return std::optional<Error>(); });
  }
  if (completion) completion(error);
}

void SearchableIndex::indexSearchableItems(const std::vector<SearchableItem>& items,
                                           const Completion& completion) {
  std::optional<Error> error;
  {
    std::lock_guard lock(mutex_);
    if (!inBatch_) {
      error = writeOutsideBatch([&] { return writeItems(items); });
    } else {
      if (!batchError_) batchError_ = writeItems(items);
      error = batchError_;
    }
  }
  if (completion) completion(error);
}

void SearchableIndex::endIndexBatch(const QByteArray& clientState, const Completion& completion) {
  std::optional<Error> error;
  {
    std::lock_guard lock(mutex_);
    if (!inBatch_) {
      error = Error(errorDomain(), NoBatch, QStringLiteral("No indexing batch was begun."));
    } else {
      inBatch_ = false;
      error = std::move(batchError_);
      batchError_.reset();
      if (!error) {
        Statement state(db_, "INSERT OR REPLACE INTO client_state(only, state) VALUES (1, ?)");
        state.bindBlob(1, clientState);
        if (!state.prepared() || state.step() != SQLITE_DONE)
          error = sqliteError(state.code(), QStringLiteral("The search index could not record its batch"));
      }
      if (!error) error = execute("COMMIT");
      // Nothing of a failed batch stays: the next run offers the same articles again.
      if (error && db_ && !sqlite3_get_autocommit(db_)) execute("ROLLBACK");
      if (!error && withoutLookup_ && bulkRows_) bulkRows_->insert(batchRows_);
      if (!error && !withoutLookup_) bulkRows_.reset();
      batchRows_.clear();
      withoutLookup_ = false;
    }
  }
  if (completion) completion(error);
}

std::optional<QByteArray> SearchableIndex::fetchLastClientState(std::optional<Error>* error) {
  std::lock_guard lock(mutex_);
  if (auto openError = open()) {
    if (error) *error = openError;
    return std::nullopt;
  }
  Statement state(db_, "SELECT state FROM client_state WHERE only = 1");
  if (state.prepared() && state.step() == SQLITE_ROW) return state.blob(0);
  return std::nullopt;
}

std::optional<Error> SearchableIndex::writeOutsideBatch(const std::function<std::optional<Error>()>& work) {
  if (auto error = open()) return error;
  if (auto error = execute("BEGIN IMMEDIATE")) return error;
  std::optional<Error> error = ensureLookup();
  if (!error) error = work();
  if (!error) error = execute("COMMIT");
  if (error && !sqlite3_get_autocommit(db_)) execute("ROLLBACK");
  if (!error) bulkRows_.reset();
  return error;
}

// A removal that arrives while a batch is open joins the batch's transaction rather
// than waiting for it: the batch's writer may be the caller itself.
std::optional<Error> SearchableIndex::write(const std::function<std::optional<Error>()>& work) {
  if (!inBatch_) return writeOutsideBatch(work);
  if (!batchError_ && withoutLookup_) batchError_ = ensureLookup();
  if (!batchError_) batchError_ = work();
  return batchError_;
}

std::optional<Error> SearchableIndex::writeItems(const std::vector<SearchableItem>& items) {
  static const QByteArray insertSql = QByteArray(
      "INSERT INTO items(identifier, domain, title, contentDescription, contentCreationDate, "
      "originalSource, addedDate, authorNames, url, containerTitle, containerIdentifier, "
      "containerDisplayName, cameraOwner) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13)");
  // An upsert rather than a replace: a replace deletes without firing the delete
  // trigger, which would leave the old texts searchable. Without the lookup, this
  // connection's own map of the rows it wrote tells a new item from an update.
  static const QByteArray upsertSql =
      insertSql + " ON CONFLICT(identifier) DO UPDATE SET " + kItemValues + " RETURNING rowid";
  static const QByteArray bulkInsertSql = insertSql + " RETURNING rowid";
  static const QByteArray updateSql = QByteArray("UPDATE items SET ") + kItemValues + " WHERE rowid = ?14";
  Statement upsert(db_, (withoutLookup_ ? bulkInsertSql : upsertSql).constData());
  std::optional<Statement> update;
  if (withoutLookup_) update.emplace(db_, updateSql.constData());
  if (!upsert.prepared() || (update && !update->prepared()))
    return sqliteError(upsert.prepared() ? update->code() : upsert.code(),
                       QStringLiteral("The search index could not be changed"));
  // The last of several items of one identifier wins, as separate calls would have it.
  QHash<QString, size_t> lastOfIdentifier;
  for (size_t i = 0; i < items.size(); ++i) lastOfIdentifier.insert(items[i].uniqueIdentifier, i);
  QStringList rows;
  for (size_t i = 0; i < items.size(); ++i) {
    if (lastOfIdentifier.value(items[i].uniqueIdentifier) != i) continue;
    const SearchableItem& item = items[i];
    std::optional<qint64> storedRow;
    if (withoutLookup_) {
      if (const auto found = batchRows_.constFind(item.uniqueIdentifier); found != batchRows_.cend())
        storedRow = *found;
      else if (const auto stored = bulkRows_->constFind(item.uniqueIdentifier); stored != bulkRows_->cend())
        storedRow = *stored;
    }
    Statement& statement = storedRow ? *update : upsert;
    const SearchableItemAttributeSet& attributes = item.attributeSet;
    statement.bindText(1, item.uniqueIdentifier);
    statement.bindText(2, item.domainIdentifier);
    statement.bindText(3, attributes.title);
    statement.bindText(4, attributes.contentDescription);
    statement.bindDate(5, attributes.contentCreationDate);
    statement.bindText(6, attributes.originalSource);
    statement.bindDate(7, attributes.addedDate);
    statement.bindText(8, attributes.authorNames.isEmpty()
                              ? std::nullopt
                              : std::optional<QString>(attributes.authorNames.join('\n')));
    statement.bindText(9, attributes.url
                              ? std::optional<QString>(attributes.url->toString(QUrl::FullyEncoded))
                              : std::nullopt);
    statement.bindText(10, attributes.containerTitle);
    statement.bindText(11, attributes.containerIdentifier);
    statement.bindText(12, attributes.containerDisplayName);
    statement.bindText(13, attributes.cameraOwner);
    if (storedRow) {
      statement.bindInteger(14, *storedRow);
      if (statement.step() != SQLITE_DONE)
        return sqliteError(statement.code(), QStringLiteral("The search index could not store an article"));
      rows << QString::number(*storedRow);
    } else {
      if (statement.step() != SQLITE_ROW)
        return sqliteError(statement.code(), QStringLiteral("The search index could not store an article"));
      const qint64 row = statement.integer(0);
      rows << QString::number(row);
      if (statement.step() != SQLITE_DONE)
        return sqliteError(statement.code(), QStringLiteral("The search index could not store an article"));
      if (withoutLookup_) batchRows_.insert(item.uniqueIdentifier, row);
    }
    statement.reset();
  }
  if (rows.isEmpty()) return std::nullopt;
  Statement texts(db_,
                  "INSERT INTO items_text(rowid, title, contentDescription, authorNames, containerTitle) "
                  "SELECT rowid, title, contentDescription, authorNames, containerTitle FROM items "
                  "WHERE rowid IN (SELECT value FROM json_each(?))");
  texts.bindText(1, QLatin1Char('[') + rows.join(QLatin1Char(',')) + QLatin1Char(']'));
  if (!texts.prepared() || texts.step() != SQLITE_DONE)
    return sqliteError(texts.code(), QStringLiteral("The search index could not store an article"));
  return std::nullopt;
}

std::optional<Error> SearchableIndex::deleteWhere(const char* sql, const QStringList& keys) {
  Statement remove(db_, sql);
  if (!remove.prepared())
    return sqliteError(remove.code(), QStringLiteral("The search index could not be changed"));
  for (const QString& key : keys) {
    remove.bindText(1, key);
    if (remove.step() != SQLITE_DONE)
      return sqliteError(remove.code(), QStringLiteral("The search index could not remove an article"));
    remove.reset();
  }
  return std::nullopt;
}

void SearchableIndex::deleteSearchableItems(const QStringList& identifiers, const Completion& completion) {
  std::optional<Error> error;
  {
    std::lock_guard lock(mutex_);
    error = write([&] { return deleteWhere("DELETE FROM items WHERE identifier = ?", identifiers); });
  }
  if (completion) completion(error);
}

void SearchableIndex::deleteSearchableItemsWithDomainIdentifiers(const QStringList& domainIdentifiers,
                                                                 const Completion& completion) {
  std::optional<Error> error;
  {
    std::lock_guard lock(mutex_);
    // One pass over the rows for all the feeds (there is no lookup by feed, see the schema).
    error = write([&] {
      if (domainIdentifiers.isEmpty()) return std::optional<Error>();
      QJsonArray domains;
      // As stored: without NUL (see storedText).
      for (QString domain : domainIdentifiers) domains.append(domain.remove(QChar(0)));
      return deleteWhere("DELETE FROM items WHERE domain IN (SELECT value FROM json_each(?))",
                         {QString::fromUtf8(QJsonDocument(domains).toJson(QJsonDocument::Compact))});
    });
  }
  if (completion) completion(error);
}

void SearchableIndex::deleteAllSearchableItems(const Completion& completion) {
  std::optional<Error> error;
  {
    std::lock_guard lock(mutex_);
    error = write([&] {
      auto failure = execute("DELETE FROM items");
      if (!failure) failure = execute("DELETE FROM client_state");
      return failure;
    });
  }
  if (completion) completion(error);
}

std::vector<SearchableItem> SearchableIndex::search(const QString& text, int limit,
                                                    std::optional<Error>* error, SearchOrder order) {
  std::vector<SearchableItem> found;
  const QString expression = matchExpression(text);
  if (expression.isEmpty() || limit <= 0) return found;
  std::lock_guard lock(mutex_);
  if (auto openError = open()) {
    if (error) *error = openError;
    return found;
  }
  const QByteArray sql = QByteArray("SELECT ") + kItemColumns +
                         " FROM items_text JOIN items ON items.rowid = items_text.rowid"
                         " WHERE items_text MATCH ? ORDER BY " +
                         (order == SearchOrder::NewestFirst ? "items_text.rowid DESC" : "rank") + " LIMIT ?";
  Statement query(db_, sql.constData());
  query.bindText(1, expression);
  query.bindInteger(2, limit);
  while (query.prepared() && query.step() == SQLITE_ROW) found.push_back(readItem(query));
  if (query.code() != SQLITE_DONE && error)
    *error =
        Error(errorDomain(), QueryFailed,
              QStringLiteral("The search failed (") + QString::fromUtf8(sqlite3_errmsg(db_)) + QChar(')'));
  return found;
}

std::optional<SearchableItem> SearchableIndex::item(const QString& identifier, std::optional<Error>* error) {
  std::lock_guard lock(mutex_);
  if (auto openError = open()) {
    if (error) *error = openError;
    return std::nullopt;
  }
  const QByteArray sql = QByteArray("SELECT ") + kItemColumns + " FROM items WHERE identifier = ?";
  Statement query(db_, sql.constData());
  query.bindText(1, identifier);
  if (query.prepared() && query.step() == SQLITE_ROW) return readItem(query);
  return std::nullopt;
}

qint64 SearchableIndex::count(std::optional<Error>* error) {
  std::lock_guard lock(mutex_);
  if (auto openError = open()) {
    if (error) *error = openError;
    return 0;
  }
  Statement query(db_, "SELECT count(*) FROM items");
  return query.prepared() && query.step() == SQLITE_ROW ? query.integer(0) : 0;
}

}  // namespace tidewell
