#pragma once

#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/objectstore/PersistentStoreCoordinator.h"
#include "store/StackError.h"

#include <QString>

#include "platform/net/UrlSessionTaskGroup.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tidewell {

// Owns the application's store: the coordinator of "Tidewell.sqlite" in the
// application data folder, the main-queue view context every view reads, and the one
// shared background context background operations use by default. Opens the store on
// first use, moves legacy change tokens at start-up and makes the single-file copies
// of the store for snapshots, backups and the safety copy before a restore.
//
// The values are made on first read and not guarded: the application reads the
// container and both contexts on the main thread at start-up, before any other
// thread uses the stack.
class CoreDataStackManager {
 public:
  // What happens when the store cannot be opened at start-up; by default the
  // program stops. Receives the message the program stops with.
  using FatalErrorHandler = std::function<void(const QString& message)>;
  using CopyCompletion = std::function<void(bool success, const std::optional<StackError>& error)>;

  // The instance of the process, made on first use.
  static CoreDataStackManager& shared();
  // A stack of its own, over the locations the environment gives when first read.
  CoreDataStackManager();
  ~CoreDataStackManager();
  CoreDataStackManager(const CoreDataStackManager&) = delete;
  CoreDataStackManager& operator=(const CoreDataStackManager&) = delete;

  static QString errorDomain() { return QStringLiteral("CoreDataStackManager"); }
  // The legacy user-defaults keys of change tokens, in the order they are moved.
  static const QStringList& legacyTokenKeys();

  void setFatalErrorHandler(FatalErrorHandler handler);

  // The view context (main queue, merges other contexts' saves by itself).
  ManagedObjectContext* managedObjectContext();
  // The shared private-queue context; its changes win over the store's.
  ManagedObjectContext* backgroundManagedObjectContext();
  // The same context under shared ownership, for work whose end is not in its
  // caller's hands (a network reply): the context lives as long as that work.
  std::shared_ptr<ManagedObjectContext> backgroundContextReference();
  // The network tasks whose completions reach this stack's contexts. The group is
  // closed (each task cancelled and its completion run) before the stack lets its
  // contexts go, and before a restore replaces the store; a new one then follows.
  std::shared_ptr<UrlSessionTaskGroup> networkTasks();
  // The coordinator, its store loaded on first read.
  std::shared_ptr<PersistentStoreCoordinator> persistentContainer();
  // A fresh private-queue context for one-off work, configured as the shared one.
  std::unique_ptr<ManagedObjectContext> newBackgroundContext();

  // The application data folder, made when missing; a file in its place is fatal.
  QString applicationSupportDirectory();
  QString storeURL();

  // Opens the store file; a store that cannot be opened is fatal.
  void loadPersistentStores();
  // Closes the store file at quit, its write-ahead log copied in and emptied, once
  // the work on it has drained. Contexts that still run afterwards find no store.
  // The process's own stack does this when the program returns from main.
  void closePersistentStores();
  // Puts the store file at sourcePath in place of the live one (a restore), then
  // replaces the shared background context by a new one, refreshes the view
  // context and forgets the rows remembered from the old store. The file is
  // verified first and the old store stays when anything fails. Callers stop
  // their work on the store first.
  std::optional<StackError> replacePersistentStore(
      const QString& sourcePath,
      PersistentStoreCoordinator::SourceUse use = PersistentStoreCoordinator::SourceUse::Copy);

  // The start-up token moves; each runs inside a synchronous perform block of the
  // background context, first the legacy keys, then the feeds' tokens.
  void migrateLegacyTokens();
  void migrateChannelTokens();

  // Single-file copies of a coordinator's store: a zip archive at `destination`
  // (which must not exist yet) of the folder "quorvik.Tidewell" holding
  // "Tidewell.sqlite" in journal mode DELETE. Each runs on the caller's thread and
  // reports exactly once before it returns, also when there is no store to copy.
  static void copyStoreForSnapshot(const PersistentStoreCoordinator* coordinator, const QString& destination,
                                   const CopyCompletion& completion);
  // A failure goes to presentError (the backup window's alert); success shows nothing.
  static void copyStoreForBackup(const PersistentStoreCoordinator* coordinator, const QString& destination,
                                 const std::function<void(const StackError&)>& presentError);
  // The outcome goes to the restore's currentDatabaseArchived.
  static void copyStoreBeforeRestore(const PersistentStoreCoordinator* coordinator,
                                     const QString& destination,
                                     const CopyCompletion& currentDatabaseArchived);

 private:
  static std::optional<StackError> copyStore(const PersistentStoreCoordinator* coordinator,
                                             const QString& destination);
  void stopProgram(const QString& message);
  std::unique_ptr<ManagedObjectContext> makeBackgroundContext();
  void saveAfterMigration(ManagedObjectContext& context);
  // Closes the current group of network tasks and starts a new one.
  void endNetworkTasks();

  FatalErrorHandler fatalErrorHandler_;
  std::shared_ptr<PersistentStoreCoordinator> container_;
  bool storeLoaded_ = false;
  std::optional<QString> applicationSupportDirectory_;
  std::shared_ptr<ManagedObjectContext> managedObjectContext_;
  std::shared_ptr<ManagedObjectContext> backgroundManagedObjectContext_;
  // Background contexts a restore replaced; kept so pointers handed out stay valid.
  std::vector<std::shared_ptr<ManagedObjectContext>> retiredContexts_;
  // Read by operations on any thread, replaced by a restore.
  std::mutex networkTasksMutex_;
  std::shared_ptr<UrlSessionTaskGroup> networkTasks_ = UrlSessionTaskGroup::create();
};

}  // namespace tidewell
