#pragma once

#include "platform/objectstore/EntityDescription.h"
#include "platform/objectstore/EntityMapping.h"
#include "platform/objectstore/ObjectID.h"
#include "platform/objectstore/SaveNotification.h"
#include "platform/objectstore/SqliteConnection.h"
#include "platform/objectstore/StoreError.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tidewell {

class ManagedObjectContext;

// A step that brings a store written by an older schema version up to `version`.
// Runs inside the opening transaction, after the tables, columns and indexes the
// model names have been added.
using StoreMigration = std::function<std::optional<StoreError>(SqliteConnection& connection)>;

// Owns one SQLite store file: its schema, its identity (the store UUID kept in the
// file, so object URIs survive restarts and restores), the one connection every
// context of the stack goes through, and the news of saves between contexts.
// Thread-safe; several coordinators on different files may be open at once.
class PersistentStoreCoordinator : public std::enable_shared_from_this<PersistentStoreCoordinator> {
 public:
  explicit PersistentStoreCoordinator(std::shared_ptr<const ManagedObjectModel> model);
  ~PersistentStoreCoordinator();
  PersistentStoreCoordinator(const PersistentStoreCoordinator&) = delete;
  PersistentStoreCoordinator& operator=(const PersistentStoreCoordinator&) = delete;

  // Registered before open(); steps run in version order for versions above the
  // file's and up to the model's.
  void addMigration(int version, StoreMigration migration);

  // Opens or creates the store. A file that is not SQLite, is corrupt, is another
  // program's database or was written by a newer schema is refused and left as it is.
  std::optional<StoreError> open(const QString& path);
  void close();
  bool isOpen() const;
  QString path() const;
  QString storeIdentifier() const;
  int storedModelVersion() const;
  const ManagedObjectModel& model() const { return *model_; }
  std::shared_ptr<const ManagedObjectModel> sharedModel() const { return model_; }

  // The object ID a URI from outside names, when it names an entity of this
  // store's model and this store; whether the row exists is the context's question.
  std::optional<ObjectID> objectIDForURI(const QString& uri) const;
  std::optional<ObjectID> objectIDForURI(const QUrl& uri) const;

  // A consistent single-file copy (journal mode DELETE, no side files) made through
  // a second, read-only connection, so contexts go on working meanwhile. The
  // destination must not exist.
  std::optional<StoreError> copyStore(const QString& destinationPath) const;

  // Whether a store file that came from outside (a snapshot, a backup) may be
  // used: opened read-only and defensively, it must pass SQLite's integrity check
  // and have exactly the schema this model makes (same version, tables, columns
  // and indexes; no triggers, no views). Reads nothing else of the file.
  std::optional<StoreError> verifyForeignStore(const QString& path) const;

  // What replaceStore does with the source file: copy or move it, and verify it
  // first unless the caller has just verified it and only it has written to it since.
  enum class SourceUse { Copy, Move, MoveVerified };

  // Puts the store file at sourcePath in place of the open one and reopens it.
  // The source is verified first (verifyForeignStore). The switch is one atomic
  // rename, so a process killed at any moment leaves either the old or the new
  // file in place; the old file is kept beside it until the new one has opened,
  // and put back when it does not. Contexts drop their objects and pending
  // changes afterwards; callers stop their work on the store first. On failure
  // the old store stays open.
  std::optional<StoreError> replaceStore(const QString& sourcePath, SourceUse use = SourceUse::Copy);

  // Called with the name of each step of a replacement as it begins, so that
  // tests can stop the process at any of them.
  static void setReplacementStepObserver(std::function<void(const QString& step)> observer);

  // For contexts. ------------------------------------------------------------
  const EntityMapping* mapping(const QString& entityName) const;
  // A new permanent row id, unique within the entity for the life of the store.
  qint64 allocateRowID(const EntityMapping& mapping);
  // Holds the write connection exclusively. Reads this thread makes meanwhile
  // go through it too, so they see the writer's own uncommitted changes.
  class WriteLock {
   public:
    explicit WriteLock(const PersistentStoreCoordinator& coordinator);
    ~WriteLock();
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

   private:
    std::lock_guard<std::recursive_mutex> lock_;
  };

  // Runs work with the connection held exclusively; nullptr when no store is open.
  template <typename Work>
  auto withConnection(Work&& work) const {
    WriteLock lock(*this);
    return work(connection_.get());
  }
  // Runs a read. The windows' reads on the GUI thread go through a read-only
  // connection of their own: the log lets it see the last commit while a long
  // save of a refresh holds the write connection, so choosing a feed never waits
  // for the refresh. Other threads, and reads within a write, use the write
  // connection. nullptr when no store is open.
  template <typename Work>
  auto withReadConnection(Work&& work) const {
    if (readsOnTheirOwnConnection()) {
      std::lock_guard lock(readMutex_);
      if (SqliteConnection* reader = readConnectionLocked()) return work(reader);
    }
    return withConnection(std::forward<Work>(work));
  }
  // Highest row ids handed out, written inside a save's transaction.
  std::optional<StoreError> persistRowIDSequences(SqliteConnection& connection);
  // After a save: empties the write-ahead log when it grew beyond `bytes`, unless a
  // reader on another connection still needs it.
  void emptyLogBeyond(qint64 bytes);
  // Before a save: when the write-ahead log is beyond `bytes`, waits for the copy of
  // its pages into the store under way, so that the save writes the log from its
  // start again rather than at its end.
  void letLogStartOverBeyond(qint64 bytes);

  void registerContext(ManagedObjectContext* context);
  void unregisterContext(ManagedObjectContext* context);
  void postDidSave(const SaveNotification& notification);

 private:
  std::optional<StoreError> openLocked(const QString& path);
  std::optional<StoreError> prepareSchema(SqliteConnection& connection, int storedVersion);
  std::optional<StoreError> loadRowIDSequences(SqliteConnection& connection);
  void notifyContextsOfReplacement();
  std::optional<StoreError> moveIntoPlace(const QString& sourcePath, SourceUse use);
  std::optional<StoreError> openRecovering(const QString& path);
  bool readsOnTheirOwnConnection() const;
  SqliteConnection* readConnectionLocked() const;
  // With the write lock held: the read connection is given up whenever the write
  // connection closes or changes, before the store's files are touched.
  void dropReadConnection() const;
  // The log's pages are copied into the store on a thread of its own, not in the
  // commit that crossed SQLite's threshold: a save no longer waits for that copy and
  // the sync of the store file to disk. Started once the write connection is open,
  // stopped before it closes.
  class LogCheckpointer;
  void startCheckpoints();
  void stopCheckpoints();

  std::shared_ptr<const ManagedObjectModel> model_;
  std::vector<std::unique_ptr<EntityMapping>> mappings_;
  NameIndex mappingsByName_;  // positions in mappings_
  std::map<int, StoreMigration> migrations_;

  mutable std::recursive_mutex mutex_;
  std::unique_ptr<SqliteConnection> connection_;
  std::unique_ptr<LogCheckpointer> checkpointer_;  // while connection_ is open
  qint64 pageSize_ = 4096;                         // of the open store
  // Taken after mutex_ when both are needed; a reader holding it never takes mutex_.
  mutable std::recursive_mutex readMutex_;
  mutable std::unique_ptr<SqliteConnection> readConnection_;
  // The file the read connection opens; empty while no store is open.
  mutable QString readPath_;
  QString path_;
  QString storeIdentifier_;
  int storedModelVersion_ = 0;
  QHash<const EntityMapping*, qint64> highestRowIDs_;

  std::mutex contextsMutex_;
  std::vector<ManagedObjectContext*> contexts_;

  mutable std::once_flag expectedSchemaOnce_;
  mutable QStringList expectedSchema_;
};

}  // namespace tidewell
