#include "platform/objectstore/PersistentStoreCoordinator.h"

#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/predicate/PredicateSqlFunctions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>

#include <sqlite3.h>

namespace tidewell {

namespace {

const QString kMetadataTable = QStringLiteral("_metadata");
const QString kSequenceTable = QStringLiteral("_sequence");
const QString kStoreIdentifierKey = QStringLiteral("storeUUID");
const QString kModelVersionKey = QStringLiteral("modelVersion");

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

}  // namespace

PersistentStoreCoordinator::PersistentStoreCoordinator(std::shared_ptr<const ManagedObjectModel> model)
    : model_(std::move(model)) {
  for (const auto& entity : model_->entities()) {
    mappings_.push_back(std::make_unique<EntityMapping>(entity));
    mappingsByName_.insert(entity.name, mappings_.back().get());
  }
}

PersistentStoreCoordinator::~PersistentStoreCoordinator() { close(); }

void PersistentStoreCoordinator::addMigration(int version, StoreMigration migration) {
  migrations_[version] = std::move(migration);
}

std::optional<StoreError> PersistentStoreCoordinator::open(const QString& path) {
  std::lock_guard lock(mutex_);
  return openLocked(path);
}

std::optional<StoreError> PersistentStoreCoordinator::openLocked(const QString& path) {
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

  for (const QString& pragma : {QStringLiteral("PRAGMA journal_mode = WAL"),
                                QStringLiteral("PRAGMA synchronous = NORMAL"),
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
  for (const auto& mapping : mappings_) {
    std::vector<QStringList> indexes;
    for (const auto& column : mapping->columns)
      if (column.relationship) indexes.push_back({column.name});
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
    highestRowIDs_.insert(mapping->name(), std::max(highestRow, highestHandedOut));
  }
  return std::nullopt;
}

std::optional<StoreError> PersistentStoreCoordinator::persistRowIDSequences(SqliteConnection& connection) {
  for (auto it = highestRowIDs_.cbegin(); it != highestRowIDs_.cend(); ++it) {
    if (auto failure = connection.execute(
            QStringLiteral("INSERT INTO \"_sequence\" (entity, value) VALUES (?, ?) "
                           "ON CONFLICT(entity) DO UPDATE SET value = MAX(value, excluded.value)"),
            {it.key(), QVariant::fromValue<qint64>(it.value())}))
      return failure;
  }
  return std::nullopt;
}

void PersistentStoreCoordinator::close() {
  std::lock_guard lock(mutex_);
  if (connection_) connection_->execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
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
  return mappingsByName_.value(entityName, nullptr);
}

qint64 PersistentStoreCoordinator::allocateRowID(const EntityMapping& mapping) {
  std::lock_guard lock(mutex_);
  qint64& highest = highestRowIDs_[mapping.name()];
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

std::optional<StoreError> PersistentStoreCoordinator::replaceStore(const QString& sourcePath) {
  {
    std::lock_guard lock(mutex_);
    if (path_.isEmpty()) return makeError(StoreErrorCode::NoStore, QStringLiteral("There is no store to replace."));
    if (!QFileInfo(sourcePath).isFile())
      return makeError(StoreErrorCode::CannotOpen, QStringLiteral("There is no store file at %1.").arg(sourcePath));

    // Check the newcomer on its own before the live store is touched.
    {
      PersistentStoreCoordinator probe(model_);
      const QString probePath = path_ + QStringLiteral(".incoming");
      QFile::remove(probePath);
      removeSideFiles(probePath);
      if (!QFile::copy(sourcePath, probePath))
        return makeError(StoreErrorCode::CannotOpen, QStringLiteral("Could not copy %1.").arg(sourcePath));
      if (auto failure = probe.open(probePath)) {
        QFile::remove(probePath);
        removeSideFiles(probePath);
        return failure;
      }
      probe.close();
      removeSideFiles(probePath);
    }

    const QString livePath = path_;
    const QString previousPath = livePath + QStringLiteral(".previous");
    if (connection_) connection_->execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    connection_.reset();
    QFile::remove(previousPath);
    removeSideFiles(livePath);
    const bool moved = QFile::rename(livePath, previousPath) &&
                       QFile::rename(livePath + QStringLiteral(".incoming"), livePath);
    auto failure = moved ? openLocked(livePath)
                         : std::optional(makeError(StoreErrorCode::CannotOpen,
                                                   QStringLiteral("Could not put the new store in place.")));
    if (failure) {
      QFile::remove(livePath);
      removeSideFiles(livePath);
      QFile::rename(previousPath, livePath);
      openLocked(livePath);
      return failure;
    }
    QFile::remove(previousPath);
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
