#include "platform/objectstore/PersistentStoreCoordinator.h"

#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/predicate/PredicateSqlFunctions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace tidewell {

namespace {

const QString kMetadataTable = QStringLiteral("_metadata");
const QString kSequenceTable = QStringLiteral("_sequence");
const QString kStoreIdentifierKey = QStringLiteral("storeUUID");
const QString kModelVersionKey = QStringLiteral("modelVersion");
// Bytes of write-ahead log kept once it has been copied into the store.
constexpr qint64 kLogSizeLimit = 8 << 20;
// Pages of write-ahead log after which its pages are copied into the store: SQLite's
// own threshold for the automatic checkpoint.
constexpr int kCheckpointPages = 1000;
// Times the log's size limit a log grown by many saves may reach before a save
// empties it itself.
constexpr qint64 kLogsBeforeEmptying = 4;

StoreError makeError(StoreErrorCode code, const QString& message) {
  StoreError error;
  error.code = code;
  error.message = message;
  return error;
}

QString columnType(AttributeType type) {
  switch (type) {
    case AttributeType::String:
      return QStringLiteral("TEXT");
    case AttributeType::Double:
      return QStringLiteral("REAL");
    case AttributeType::Binary:
      return QStringLiteral("BLOB");
    default:
      return QStringLiteral("INTEGER");
  }
}

// The to-many side's delete rule decides what the database does with rows that
// still point at a deleted row; contexts apply the same rules in memory first.
QString foreignKeyClause(const ManagedObjectModel& model, const EntityMapping::Column& column) {
  const RelationshipDescription& relationship = *column.relationship;
  QString onDelete = QStringLiteral("SET NULL");
  if (const EntityDescription* destination = model.entity(relationship.destination)) {
    if (const RelationshipDescription* inverse = destination->relationship(relationship.inverse)) {
      if (inverse->deleteRule == DeleteRule::Cascade) onDelete = QStringLiteral("CASCADE");
      if (inverse->deleteRule == DeleteRule::Deny) onDelete = QStringLiteral("NO ACTION");
    }
  }
  return QStringLiteral(" REFERENCES %1(\"_pk\") ON DELETE %2 DEFERRABLE INITIALLY DEFERRED")
      .arg(quoteIdentifier(relationship.destination), onDelete);
}

QString columnDefinition(const ManagedObjectModel& model, const EntityMapping::Column& column) {
  QString definition = column.quotedName + QLatin1Char(' ') + columnType(column.type);
  if (column.relationship) definition += foreignKeyClause(model, column);
  return definition;
}

// Only the header tells a foreign file apart without letting SQLite touch it.
bool looksLikeSqlite(const QString& path) {
  QFile file(path);
  if (!file.exists() || file.size() == 0) return true;
  if (!file.open(QIODevice::ReadOnly)) return true;  // SQLite reports the real cause
  return file.read(16) == QByteArray("SQLite format 3\0", 16);
}

void removeSideFiles(const QString& path) {
  QFile::remove(path + QStringLiteral("-wal"));
  QFile::remove(path + QStringLiteral("-shm"));
  QFile::remove(path + QStringLiteral("-journal"));
}

QString incomingPath(const QString& livePath) { return livePath + QStringLiteral(".incoming"); }
QString previousPath(const QString& livePath) { return livePath + QStringLiteral(".previous"); }

std::mutex replacementObserverMutex;
std::function<void(const QString&)> replacementObserver;

void reachStep(const QString& step) {
  std::function<void(const QString&)> observer;
  {
    std::lock_guard lock(replacementObserverMutex);
    observer = replacementObserver;
  }
  if (observer) observer(step);
}

// A rename survives a crash only once the folder holding it is on disk.
void syncFolderOf(const QString& path) {
  const int folder = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
  if (folder < 0) return;
  ::fsync(folder);
  ::close(folder);
}

bool syncFile(const QString& path) {
  const int file = ::open(QFile::encodeName(path).constData(), O_RDONLY);
  if (file < 0) return false;
  const bool synced = ::fsync(file) == 0;
  ::close(file);
  return synced;
}

bool renameOver(const QString& from, const QString& to) {
  return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// Every schema object of a store as comparable lines: tables with their columns,
// indexes with their columns, and any trigger or view by name. Column order is
// left out, since columns the model gained later are appended by migration.
std::optional<QStringList> schemaLines(SqliteConnection& connection, StoreError* error) {
  QStringList lines;
  std::vector<std::pair<QString, QString>> objects;
  {
    SqliteStatement master = connection.prepare(
        QStringLiteral("SELECT type, name, tbl_name FROM sqlite_master WHERE name NOT LIKE 'sqlite_autoindex_%'"),
        error);
    if (!master.isValid()) return std::nullopt;
    while (master.step()) {
      const QString type = master.text(0), name = master.text(1), table = master.text(2);
      lines << type + QLatin1Char('|') + name + QLatin1Char('|') + table;
      objects.emplace_back(type, name);
    }
    if (master.failed()) {
      if (error) *error = connection.lastError(QStringLiteral("Reading the schema"));
      return std::nullopt;
    }
  }
  for (const auto& [type, name] : objects) {
    const QString sql = type == QLatin1String("table")
                            ? QStringLiteral("SELECT name, type, pk FROM pragma_table_info(?)")
                            : QStringLiteral("SELECT name, '', seqno FROM pragma_index_info(?)");
    if (type != QLatin1String("table") && type != QLatin1String("index")) continue;
    SqliteStatement info = connection.prepare(sql, error);
    if (!info.isValid()) return std::nullopt;
    info.bind(1, name);
    while (info.step())
      lines << QStringLiteral("%1 %2|%3|%4|%5").arg(type, name, info.text(0), info.text(1).toUpper(), info.text(2));
  }
  lines.sort();
  return lines;
}

}  // namespace

// Copies the write-ahead log into the store on its own connection and thread, when
// a commit of the write connection has left the log at the threshold or beyond.
// The copy is passive: it takes no lock from the writer or from readers, and stops
// at a page some reader still needs. A copy running while a save empties the log
// makes that save wait for it.
class PersistentStoreCoordinator::LogCheckpointer {
 public:
  // Nothing when the store cannot be opened a second time: the write connection then
  // keeps SQLite's automatic checkpoint.
  static std::unique_ptr<LogCheckpointer> start(const QString& path, SqliteConnection& writer) {
    StoreError error;
    std::unique_ptr<SqliteConnection> connection =
        SqliteConnection::open(path, SqliteConnection::Mode::ReadWrite, &error);
    // A connection copies the log only once it has read the store in its log mode.
    if (!connection || !connection->scalar(QStringLiteral("SELECT count(*) FROM sqlite_master")).isValid())
      return nullptr;
    std::unique_ptr<LogCheckpointer> checkpointer(new LogCheckpointer(std::move(connection), writer));
    // Takes the place of SQLite's automatic checkpoint on the write connection.
    sqlite3_wal_hook(writer.handle(), &LogCheckpointer::logGrew, checkpointer.get());
    checkpointer->thread_ = std::thread([raw = checkpointer.get()] { raw->run(); });
    return checkpointer;
  }

  ~LogCheckpointer() {
    sqlite3_wal_autocheckpoint(writer_.handle(), kCheckpointPages);
    {
      std::lock_guard lock(signalMutex_);
      stopping_ = true;
    }
    signal_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

  // Held while the log is copied; whoever empties the log takes it first.
  std::mutex& copyMutex() { return copyMutex_; }
  // Pages the last commit added to the log (all of them when it started the log over).
  int pagesOfLastCommit() const { return pagesOfLastCommit_.load(); }

 private:
  LogCheckpointer(std::unique_ptr<SqliteConnection> connection, SqliteConnection& writer)
      : connection_(std::move(connection)), writer_(writer) {}

  // Called by SQLite on the writing thread after each commit, with the log's length.
  static int logGrew(void* self, sqlite3*, const char*, int pages) {
    auto* checkpointer = static_cast<LogCheckpointer*>(self);
    const int before = checkpointer->pages_.exchange(pages);
    checkpointer->pagesOfLastCommit_ = pages >= before ? pages - before : pages;
    if (pages < kCheckpointPages) return SQLITE_OK;
    {
      std::lock_guard lock(checkpointer->signalMutex_);
      checkpointer->due_ = true;
    }
    checkpointer->signal_.notify_one();
    return SQLITE_OK;
  }

  void run() {
    for (;;) {
      {
        std::unique_lock lock(signalMutex_);
        signal_.wait(lock, [this] { return due_ || stopping_; });
        if (stopping_) return;
        due_ = false;
      }
      std::lock_guard copying(copyMutex_);
      sqlite3_wal_checkpoint_v2(connection_->handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }
  }

  std::unique_ptr<SqliteConnection> connection_;
  SqliteConnection& writer_;
  std::mutex copyMutex_;
  std::mutex signalMutex_;
  std::condition_variable signal_;
  bool due_ = false;
  bool stopping_ = false;
  std::atomic<int> pages_{0};
  std::atomic<int> pagesOfLastCommit_{0};
  std::thread thread_;
};

void PersistentStoreCoordinator::startCheckpoints() {
  checkpointer_.reset();
  if (!connection_) return;
  pageSize_ = std::max<qint64>(512, connection_->scalar(QStringLiteral("PRAGMA page_size")).toLongLong());
  checkpointer_ = LogCheckpointer::start(path_, *connection_);
}

void PersistentStoreCoordinator::stopCheckpoints() {
  checkpointer_.reset();
}

void PersistentStoreCoordinator::letLogStartOverBeyond(qint64 bytes) {
  WriteLock lock(*this);
  if (!checkpointer_ || !connection_ || connection_->logFileSize() <= bytes) return;
  // The next write starts the log over only if the copy under way has ended.
  const std::lock_guard copying(checkpointer_->copyMutex());
}

void PersistentStoreCoordinator::emptyLogBeyond(qint64 bytes) {
  WriteLock lock(*this);
  if (!connection_) return;
  const qint64 logBytes = connection_->logFileSize();
  if (logBytes <= bytes) return;
  std::unique_lock<std::mutex> copying;
  if (checkpointer_) {
    // Saves one after another each leave the log a little longer while its pages are
    // copied beside them (it starts over only once a copy finished between two
    // saves); that is left to the copying thread up to a few times the bound. A save
    // that alone wrote more than the bound empties it at once.
    const qint64 lastCommitBytes = qint64(checkpointer_->pagesOfLastCommit()) * pageSize_;
    if (lastCommitBytes <= bytes && logBytes <= kLogsBeforeEmptying * bytes) return;
    copying = std::unique_lock(checkpointer_->copyMutex());
  }
  connection_->truncateLog(SqliteConnection::ReaderWait::DoNotWait);
}

PersistentStoreCoordinator::PersistentStoreCoordinator(std::shared_ptr<const ManagedObjectModel> model)
    : model_(std::move(model)) {
  for (const auto& entity : model_->entities()) {
    mappings_.push_back(std::make_unique<EntityMapping>(entity));
    mappingsByName_.insert(entity.name, int(mappings_.size()) - 1);
  }
}

PersistentStoreCoordinator::~PersistentStoreCoordinator() { close(); }

void PersistentStoreCoordinator::addMigration(int version, StoreMigration migration) {
  migrations_[version] = std::move(migration);
}

std::optional<StoreError> PersistentStoreCoordinator::open(const QString& path) {
  std::lock_guard lock(mutex_);
  return openRecovering(path);
}

// A replacement that was stopped half way (the process ended) leaves its files
// beside the store: the new store that has not opened yet, and the old one kept
// until it would have. A live file that does not open gives way to the kept one.
std::optional<StoreError> PersistentStoreCoordinator::openRecovering(const QString& path) {
  const QString previous = previousPath(path);
  QFile::remove(incomingPath(path));
  if (QFileInfo::exists(previous) && !QFileInfo::exists(path)) renameOver(previous, path);
  auto failure = openLocked(path);
  if (failure && QFileInfo::exists(previous)) {
    stopCheckpoints();
    connection_.reset();
    removeSideFiles(path);
    if (renameOver(previous, path)) failure = openLocked(path);
  }
  if (!failure) QFile::remove(previous);
  return failure;
}

namespace {
// Write locks this thread holds, on any coordinator.
thread_local int writeLocksHeld = 0;
}  // namespace

PersistentStoreCoordinator::WriteLock::WriteLock(const PersistentStoreCoordinator& coordinator)
    : lock_(coordinator.mutex_) {
  ++writeLocksHeld;
}

PersistentStoreCoordinator::WriteLock::~WriteLock() {
  --writeLocksHeld;
}

bool PersistentStoreCoordinator::readsOnTheirOwnConnection() const {
  const QCoreApplication* application = QCoreApplication::instance();
  return writeLocksHeld == 0 && application && QThread::currentThread() == application->thread();
}

SqliteConnection* PersistentStoreCoordinator::readConnectionLocked() const {
  if (readConnection_ || readPath_.isEmpty()) return readConnection_.get();
  StoreError error;
  auto reader = SqliteConnection::open(readPath_, SqliteConnection::Mode::ReadOnly, &error);
  if (!reader || !registerPredicateSqlFunctions(reader->handle())) return nullptr;
  readConnection_ = std::move(reader);
  return readConnection_.get();
}

void PersistentStoreCoordinator::dropReadConnection() const {
  std::lock_guard lock(readMutex_);
  readConnection_.reset();
  readPath_.clear();
}

std::optional<StoreError> PersistentStoreCoordinator::openLocked(const QString& path) {
  dropReadConnection();
  stopCheckpoints();
  connection_.reset();
  if (!looksLikeSqlite(path))
    return makeError(StoreErrorCode::NotAStore,
                     QStringLiteral("The file %1 is not a store: it is not an SQLite database.").arg(path));
  StoreError error;
  auto connection = SqliteConnection::open(path, SqliteConnection::Mode::ReadWrite, &error);
  if (!connection) return error;

  // Reading the schema is the first access; a damaged or foreign file fails here,
  // before anything is written.
  std::vector<QString> tables;
  {
    SqliteStatement statement =
        connection->prepare(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"), &error);
    if (!statement.isValid()) {
      error.message = QStringLiteral("The store file %1 cannot be read: %2").arg(path, error.message);
      return error;
    }
    while (statement.step()) tables.push_back(statement.text(0));
    if (statement.failed()) {
      StoreError readError = connection->lastError(QStringLiteral("Reading the store's schema"));
      readError.message = QStringLiteral("The store file %1 cannot be read: %2").arg(path, readError.message);
      return readError;
    }
  }
  const bool hasMetadata = std::find(tables.begin(), tables.end(), kMetadataTable) != tables.end();
  int storedVersion = 0;
  QString identifier;
  if (!tables.empty() && !hasMetadata)
    return makeError(StoreErrorCode::NotAStore,
                     QStringLiteral("The file %1 is an SQLite database of another program.").arg(path));
  if (hasMetadata) {
    const QString sql = QStringLiteral("SELECT value FROM \"_metadata\" WHERE key = ?");
    storedVersion = int(connection->scalar(sql, {kModelVersionKey}, &error).toLongLong());
    identifier = connection->scalar(sql, {kStoreIdentifierKey}, &error).toString();
    if (storedVersion > model_->version)
      return makeError(StoreErrorCode::NewerVersion,
                       QStringLiteral("The store %1 was written by a newer version (schema %2; this program knows "
                                      "up to %3). It was left unchanged.")
                           .arg(path)
                           .arg(storedVersion)
                           .arg(model_->version));
  }

  // The log holds a whole transaction until it commits, and SQLite keeps the file at
  // its largest size after checkpoints; the limit has it cut back whenever it starts
  // over, so one large save does not leave hundreds of MB beside the store.
  for (const QString& pragma :
       {QStringLiteral("PRAGMA journal_mode = WAL"), QStringLiteral("PRAGMA synchronous = NORMAL"),
        QStringLiteral("PRAGMA journal_size_limit = %1").arg(kLogSizeLimit),
        QStringLiteral("PRAGMA foreign_keys = ON")}) {
    if (auto failure = connection->execute(pragma)) return failure;
  }
  if (!registerPredicateSqlFunctions(connection->handle()))
    return makeError(StoreErrorCode::SQLiteError, QStringLiteral("Could not prepare the store connection."));

  if (auto failure = connection->execute(QStringLiteral("BEGIN IMMEDIATE"))) return failure;
  auto failure = prepareSchema(*connection, storedVersion);
  if (!failure && identifier.isEmpty()) {
    identifier = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    failure = connection->execute(QStringLiteral("INSERT OR REPLACE INTO \"_metadata\" (key, value) VALUES (?, ?)"),
                                  {kStoreIdentifierKey, identifier});
  }
  // An open that changes nothing writes nothing, so opening the store stays cheap
  // and leaves no work for the checkpoint at close.
  if (!failure && storedVersion != model_->version)
    failure = connection->execute(QStringLiteral("INSERT OR REPLACE INTO \"_metadata\" (key, value) VALUES (?, ?)"),
                                  {kModelVersionKey, QVariant::fromValue<qint64>(model_->version)});
  if (!failure) failure = connection->execute(QStringLiteral("COMMIT"));
  if (failure) {
    connection->execute(QStringLiteral("ROLLBACK"));
    return failure;
  }
  if (auto sequenceFailure = loadRowIDSequences(*connection)) return sequenceFailure;

  connection_ = std::move(connection);
  path_ = path;
  startCheckpoints();
  {
    std::lock_guard lock(readMutex_);
    readPath_ = path;
  }
  storeIdentifier_ = identifier;
  storedModelVersion_ = model_->version;
  return std::nullopt;
}

std::optional<StoreError> PersistentStoreCoordinator::prepareSchema(SqliteConnection& connection,
                                                                    int storedVersion) {
  QStringList statements{
      QStringLiteral("CREATE TABLE IF NOT EXISTS \"_metadata\" (key TEXT PRIMARY KEY, value)"),
      QStringLiteral("CREATE TABLE IF NOT EXISTS \"_sequence\" (entity TEXT PRIMARY KEY, value INTEGER)")};
  for (const auto& mapping : mappings_) {
    QStringList columns{QStringLiteral("\"_pk\" INTEGER PRIMARY KEY"),
                        QStringLiteral("\"_opt\" INTEGER NOT NULL DEFAULT 1")};
    // Large text goes last in the row: SQLite reaches a column only by stepping over
    // the ones before it, so content stored in front would pull its overflow pages
    // into every read of a date or a flag.
    for (const bool lazy : {false, true})
      for (const auto& column : mapping->columns)
        if (column.lazy == lazy) columns << columnDefinition(*model_, column);
    statements << QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)")
                      .arg(mapping->quotedTable, columns.join(QStringLiteral(", ")));
  }
  for (const QString& sql : statements)
    if (auto failure = connection.execute(sql)) return failure;

  // Lightweight migration: columns the model gained since the file was written.
  for (const auto& mapping : mappings_) {
    QStringList existing;
    SqliteStatement info = connection.prepare(QStringLiteral("SELECT name FROM pragma_table_info(?)"));
    info.bind(1, mapping->name());
    while (info.step()) existing << info.text(0);
    info = SqliteStatement();
    for (const auto& column : mapping->columns) {
      if (existing.contains(column.name)) continue;
      if (auto failure = connection.execute(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2")
                                                .arg(mapping->quotedTable, columnDefinition(*model_, column))))
        return failure;
    }
  }

  // Every to-one column is indexed: to-many reads and delete rules look rows up by it.
  // An index of the entity's that begins with the column serves them as well, and
  // spares every insert the upkeep of one more.
  for (const auto& mapping : mappings_) {
    std::vector<QStringList> indexes;
    for (const auto& column : mapping->columns)
      if (column.relationship &&
          std::none_of(mapping->entity->indexes.cbegin(), mapping->entity->indexes.cend(),
                       [&column](const QStringList& index) { return index.value(0) == column.name; }))
        indexes.push_back({column.name});
    for (const auto& index : mapping->entity->indexes) indexes.push_back(index);
    for (const QStringList& index : indexes) {
      QStringList quoted;
      for (const QString& column : index) quoted << quoteIdentifier(column);
      const QString name = quoteIdentifier(mapping->name() + QLatin1Char('_') + index.join(QLatin1Char('_')));
      if (auto failure = connection.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                                                .arg(name, mapping->quotedTable, quoted.join(QStringLiteral(", ")))))
        return failure;
    }
  }
  for (const QString& retired : model_->retiredIndexes)
    if (auto failure =
            connection.execute(QStringLiteral("DROP INDEX IF EXISTS %1").arg(quoteIdentifier(retired))))
      return failure;

  if (storedVersion > 0) {
    for (auto it = migrations_.upper_bound(storedVersion); it != migrations_.end() && it->first <= model_->version;
         ++it) {
      if (auto failure = it->second(connection)) {
        failure->code = StoreErrorCode::MigrationFailed;
        failure->message = QStringLiteral("Migrating the store to schema %1 failed: %2").arg(it->first).arg(failure->message);
        return failure;
      }
    }
  }
  return std::nullopt;
}

std::optional<StoreError> PersistentStoreCoordinator::loadRowIDSequences(SqliteConnection& connection) {
  highestRowIDs_.clear();
  for (const auto& mapping : mappings_) {
    StoreError error;
    const qint64 highestRow =
        connection.scalar(QStringLiteral("SELECT MAX(\"_pk\") FROM %1").arg(mapping->quotedTable), {}, &error)
            .toLongLong();
    const qint64 highestHandedOut =
        connection.scalar(QStringLiteral("SELECT value FROM \"_sequence\" WHERE entity = ?"), {mapping->name()}, &error)
            .toLongLong();
    highestRowIDs_.insert(mapping.get(), std::max(highestRow, highestHandedOut));
  }
  return std::nullopt;
}

std::optional<StoreError> PersistentStoreCoordinator::persistRowIDSequences(SqliteConnection& connection) {
  for (auto it = highestRowIDs_.cbegin(); it != highestRowIDs_.cend(); ++it) {
    if (auto failure = connection.execute(
            QStringLiteral("INSERT INTO \"_sequence\" (entity, value) VALUES (?, ?) "
                           "ON CONFLICT(entity) DO UPDATE SET value = MAX(value, excluded.value)"),
            {it.key()->name(), QVariant::fromValue<qint64>(it.value())}))
      return failure;
  }
  return std::nullopt;
}

// The last connection to close would copy the log into the store itself; the
// explicit checkpoint also empties the log when another process still has the
// store open, so a quit never leaves a large log behind.
void PersistentStoreCoordinator::close() {
  std::lock_guard lock(mutex_);
  dropReadConnection();
  stopCheckpoints();
  if (connection_) connection_->truncateLog(SqliteConnection::ReaderWait::Wait);
  connection_.reset();
}

bool PersistentStoreCoordinator::isOpen() const {
  std::lock_guard lock(mutex_);
  return connection_ != nullptr;
}

QString PersistentStoreCoordinator::path() const {
  std::lock_guard lock(mutex_);
  return path_;
}

QString PersistentStoreCoordinator::storeIdentifier() const {
  std::lock_guard lock(mutex_);
  return storeIdentifier_;
}

int PersistentStoreCoordinator::storedModelVersion() const {
  std::lock_guard lock(mutex_);
  return storedModelVersion_;
}

std::optional<ObjectID> PersistentStoreCoordinator::objectIDForURI(const QString& uri) const {
  const auto id = ObjectID::fromURI(uri);
  if (!id || id->storeIdentifier() != storeIdentifier() || !mapping(id->entityName())) return std::nullopt;
  return id;
}

std::optional<ObjectID> PersistentStoreCoordinator::objectIDForURI(const QUrl& uri) const {
  return objectIDForURI(uri.toString(QUrl::FullyEncoded));
}

const EntityMapping* PersistentStoreCoordinator::mapping(const QString& entityName) const {
  const int index = mappingsByName_.value(entityName);
  return index < 0 ? nullptr : mappings_[size_t(index)].get();
}

qint64 PersistentStoreCoordinator::allocateRowID(const EntityMapping& mapping) {
  std::lock_guard lock(mutex_);
  qint64& highest = highestRowIDs_[&mapping];
  return ++highest;
}

std::optional<StoreError> PersistentStoreCoordinator::copyStore(const QString& destinationPath) const {
  const QString source = path();
  if (!isOpen() || source.isEmpty())
    return makeError(StoreErrorCode::NoStore, QStringLiteral("There is no open store to copy."));
  if (QFileInfo::exists(destinationPath))
    return makeError(StoreErrorCode::CannotOpen,
                     QStringLiteral("The copy destination %1 exists already.").arg(destinationPath));
  StoreError error;
  {
    auto reader = SqliteConnection::open(source, SqliteConnection::Mode::ReadOnly, &error);
    if (!reader) return error;
    if (auto failure = reader->execute(QStringLiteral("VACUUM INTO ?"), {destinationPath})) return failure;
  }
  auto copy = SqliteConnection::open(destinationPath, SqliteConnection::Mode::ReadWrite, &error);
  if (!copy) return error;
  const QString mode = copy->scalar(QStringLiteral("PRAGMA journal_mode = DELETE"), {}, &error).toString();
  if (mode.compare(QStringLiteral("delete"), Qt::CaseInsensitive) != 0)
    return makeError(StoreErrorCode::SQLiteError,
                     QStringLiteral("The copy %1 could not be put in journal mode DELETE.").arg(destinationPath));
  return std::nullopt;
}

void PersistentStoreCoordinator::setReplacementStepObserver(std::function<void(const QString& step)> observer) {
  std::lock_guard lock(replacementObserverMutex);
  replacementObserver = std::move(observer);
}

std::optional<StoreError> PersistentStoreCoordinator::verifyForeignStore(const QString& path) const {
  const auto refuse = [&path](StoreErrorCode code, const QString& why) {
    return makeError(code, QStringLiteral("The database %1 cannot be used: %2").arg(QFileInfo(path).fileName(), why));
  };
  if (!QFileInfo(path).isFile() || QFileInfo(path).isSymLink())
    return refuse(StoreErrorCode::CannotOpen, QStringLiteral("there is no such file."));
  {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.read(16) != QByteArray("SQLite format 3\0", 16))
      return refuse(StoreErrorCode::NotAStore, QStringLiteral("it is not an SQLite database."));
  }
  // A file that passes is staged next, and staging syncs it to disk. Writing it
  // out while the check reads it from the system's cache keeps the disk busy
  // while the processor checks; the staging's own sync then finds little left.
  // The future waits for the sync on every way out of here.
  const auto flushed = std::async(std::launch::async, [path] { syncFile(path); });
  StoreError error;
  auto connection = SqliteConnection::open(path, SqliteConnection::Mode::Untrusted, &error);
  if (!connection) return error;
  // The check reads every page, often more than once: mapped, the file's pages
  // come straight from the system's cache. The file lies in a private folder and
  // the connection is read-only, so nothing changes under the mapping.
  connection->execute(QStringLiteral("PRAGMA mmap_size = %1").arg(QFileInfo(path).size()));
  // The check bounds every cell of every page itself: checking them again each
  // time a page is taken from the mapping, as the defensive cell size check does,
  // only slows it (by about a third). It is on again for every read after.
  connection->execute(QStringLiteral("PRAGMA cell_size_check = OFF"));
  QStringList problems;
  {
    SqliteStatement check = connection->prepare(QStringLiteral("PRAGMA integrity_check(1)"), &error);
    if (!check.isValid()) return refuse(StoreErrorCode::Corrupt, QStringLiteral("it cannot be read."));
    while (check.step()) problems << check.text(0);
    if (check.failed() || problems != QStringList{QStringLiteral("ok")})
      return refuse(StoreErrorCode::Corrupt, QStringLiteral("it is damaged."));
  }
  connection->execute(QStringLiteral("PRAGMA cell_size_check = ON"));
  const std::optional<QStringList> found = schemaLines(*connection, &error);
  if (!found) return refuse(StoreErrorCode::Corrupt, QStringLiteral("its schema cannot be read."));
  if (!found->contains(QStringLiteral("table|_metadata|_metadata")))
    return refuse(StoreErrorCode::NotAStore, QStringLiteral("it is not a Tidewell database."));
  const qint64 version =
      connection->scalar(QStringLiteral("SELECT value FROM \"_metadata\" WHERE key = ?"), {kModelVersionKey}, &error)
          .toLongLong();
  if (version > model_->version)
    return refuse(StoreErrorCode::NewerVersion, QStringLiteral("it was written by a newer version of Tidewell."));
  if (version != model_->version)
    return refuse(StoreErrorCode::NotAStore, QStringLiteral("it was written by an older version of Tidewell."));

  std::call_once(expectedSchemaOnce_, [this] {
    QTemporaryDir folder;
    PersistentStoreCoordinator fresh(model_);
    if (!folder.isValid() || fresh.open(folder.filePath(QStringLiteral("expected.sqlite")))) return;
    fresh.withConnection([this](SqliteConnection* freshConnection) {
      if (freshConnection) expectedSchema_ = schemaLines(*freshConnection, nullptr).value_or(QStringList());
    });
    fresh.close();
  });
  if (expectedSchema_.isEmpty())
    return makeError(StoreErrorCode::SQLiteError, QStringLiteral("Could not make a store to compare with."));
  // A store made before an index joined the model lacks only that index, which
  // opening it makes, and one made before an index left it holds that index, which
  // opening it drops; anything else must be exactly this version's.
  const auto isRetired = [this](const QString& line) {
    return std::any_of(model_->retiredIndexes.cbegin(), model_->retiredIndexes.cend(),
                       [&line](const QString& name) {
                         return line.startsWith(QStringLiteral("index|%1|").arg(name)) ||
                                line.startsWith(QStringLiteral("index %1|").arg(name));
                       });
  };
  // The same holds for a column the model gained later: opening adds it, empty, as it
  // does to the live store. A column the model does not know is refused all the same.
  const auto isColumn = [](const QString& line) { return line.startsWith(QLatin1String("table ")); };
  QSet<QString> foundLines;
  for (const QString& line : *found)
    if (!isRetired(line)) foundLines.insert(line);
  const QSet<QString> expectedLines(expectedSchema_.cbegin(), expectedSchema_.cend());
  const bool matches =
      foundLines.subtract(expectedLines).isEmpty() &&
      std::all_of(expectedSchema_.cbegin(), expectedSchema_.cend(), [&](const QString& line) {
        return found->contains(line) || line.startsWith(QLatin1String("index")) || isColumn(line);
      });
  if (!matches)
    return refuse(StoreErrorCode::NotAStore, QStringLiteral("its schema differs from this version's."));
  return std::nullopt;
}

std::optional<StoreError> PersistentStoreCoordinator::moveIntoPlace(const QString& sourcePath, SourceUse use) {
  const QString incoming = incomingPath(path_);
  QFile::remove(incoming);
  removeSideFiles(incoming);
  const bool move = use != SourceUse::Copy;
  const bool placed = move && renameOver(sourcePath, incoming);
  if (!placed && !QFile::copy(sourcePath, incoming))
    return makeError(StoreErrorCode::CannotOpen, QStringLiteral("Could not copy %1.").arg(sourcePath));
  if (!syncFile(incoming))
    return makeError(StoreErrorCode::CannotOpen, QStringLiteral("Could not write %1.").arg(incoming));
  if (move) QFile::remove(sourcePath);
  return std::nullopt;
}

std::optional<StoreError> PersistentStoreCoordinator::replaceStore(const QString& sourcePath, SourceUse use) {
  {
    std::lock_guard lock(mutex_);
    if (path_.isEmpty()) return makeError(StoreErrorCode::NoStore, QStringLiteral("There is no store to replace."));
    reachStep(QStringLiteral("verify"));
    if (use != SourceUse::MoveVerified)
      if (auto failure = verifyForeignStore(sourcePath)) return failure;
    reachStep(QStringLiteral("stage"));
    if (auto failure = moveIntoPlace(sourcePath, use)) return failure;

    const QString livePath = path_;
    const QString previous = previousPath(livePath);
    reachStep(QStringLiteral("close"));
    dropReadConnection();
    stopCheckpoints();
    if (connection_) connection_->truncateLog(SqliteConnection::ReaderWait::Wait);
    connection_.reset();
    removeSideFiles(livePath);
    // The old file stays under a second name until the new one has opened; the
    // live name always points at one complete store.
    reachStep(QStringLiteral("keep"));
    QFile::remove(previous);
    if (::link(QFile::encodeName(livePath).constData(), QFile::encodeName(previous).constData()) != 0 &&
        !QFile::copy(livePath, previous)) {
      openLocked(livePath);
      return makeError(StoreErrorCode::CannotOpen, QStringLiteral("Could not keep the current store."));
    }
    syncFolderOf(livePath);
    reachStep(QStringLiteral("switch"));
    const bool moved = renameOver(incomingPath(livePath), livePath);
    if (moved) syncFolderOf(livePath);
    reachStep(QStringLiteral("open"));
    auto failure = moved ? openLocked(livePath)
                         : std::optional(makeError(StoreErrorCode::CannotOpen,
                                                   QStringLiteral("Could not put the new store in place.")));
    if (failure) {
      dropReadConnection();
      stopCheckpoints();
      connection_.reset();
      removeSideFiles(livePath);
      if (moved) renameOver(previous, livePath);
      QFile::remove(previous);
      QFile::remove(incomingPath(livePath));
      syncFolderOf(livePath);
      openLocked(livePath);
      return failure;
    }
    reachStep(QStringLiteral("release"));
    QFile::remove(previous);
  }
  notifyContextsOfReplacement();
  return std::nullopt;
}

void PersistentStoreCoordinator::registerContext(ManagedObjectContext* context) {
  std::lock_guard lock(contextsMutex_);
  contexts_.push_back(context);
}

void PersistentStoreCoordinator::unregisterContext(ManagedObjectContext* context) {
  std::lock_guard lock(contextsMutex_);
  contexts_.erase(std::remove(contexts_.begin(), contexts_.end(), context), contexts_.end());
}

void PersistentStoreCoordinator::postDidSave(const SaveNotification& notification) {
  std::lock_guard lock(contextsMutex_);
  for (ManagedObjectContext* context : contexts_)
    if (context != notification.source) context->receiveSaveOfOtherContext(notification);
}

void PersistentStoreCoordinator::notifyContextsOfReplacement() {
  std::lock_guard lock(contextsMutex_);
  for (ManagedObjectContext* context : contexts_) context->receiveStoreReplacement();
}

}  // namespace tidewell
