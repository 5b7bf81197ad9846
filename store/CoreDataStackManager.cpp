/*
 * Builds and runs the application's object store stack around one process-wide manager. The
 * constructor creates the coordinator, the first read of persistentContainer loads the store file,
 * and the view and shared background contexts are made on first request. The data folder is
 * resolved once and cached, and failures there or in opening the store go to the fatal-error
 * handler. A restore ends pending network tasks, swaps the store, retires the old background
 * context and refreshes the view context. Start-up moves turn legacy defaults entries and archived
 * feed tokens into Token rows and change tokens, and the copy functions zip a store copy made in a
 * private temporary folder.
 */
#include "store/CoreDataStackManager.h"

#include "platform/archive/ZipArchive.h"
#include "platform/defaults/PropertyList.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/paths/Paths.h"
#include "store/AddressFunctions.h"
#include "store/Channel.h"
#include "store/StoragePredicates.h"
#include "store/LogWriter.h"
#include "store/TidewellDataModel.h"
#include "store/Token.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace tidewell {

namespace {

const QString kStoreFileName = QStringLiteral("Tidewell.sqlite");
const QString kCopyFolderName = QStringLiteral("quorvik.Tidewell");
constexpr int kFileInPlaceOfDataFolder = 201;

// Used when no handler is set: it prints the message to standard error and ends the process with a
// failure status, so the returns that follow stopProgram are reached only with a replaced handler.
void defaultFatalErrorHandler(const QString& message) {
  std::fprintf(stderr, "%s\n", qPrintable(message));
  std::exit(EXIT_FAILURE);
}

// Old versions archived a CloudKit server change token with the keyed archiver;
// only such an archive may become a ChangeToken.
bool isArchivedServerChangeToken(const QByteArray& bytes) {
  // In a keyed archive, objects live in the flat $objects array and refer to each other by CF$UID
  // indices; input that does not convert to a map yields an empty map and fails the $archiver
  // check.
  const QVariantMap archive = PropertyList::read(bytes).toMap();
  if (archive.value(QStringLiteral("$archiver")).toString() != QLatin1String("NSKeyedArchiver")) return false;
  const QVariantList objects = archive.value(QStringLiteral("$objects")).toList();
  // Follows one reference: a dictionary whose CF$UID is an integer inside $objects yields that
  // object, and anything else (missing, negative, non-numeric, past the end) yields an empty map,
  // so a broken chain ends in a class name that does not match. For example $top.root = {CF$UID:
  // 1} picks $objects[1], whose $class reference then picks the class dictionary.
  const auto objectAt = [&objects](const QVariant& reference) -> QVariantMap {
    bool isIndex = false;
    const qint64 index = reference.toMap().value(QStringLiteral("CF$UID")).toLongLong(&isIndex);
    if (!isIndex || index < 0 || index >= objects.size()) return {};
    return objects.at(qsizetype(index)).toMap();
  };
  const QVariantMap root =
      objectAt(archive.value(QStringLiteral("$top")).toMap().value(QStringLiteral("root")));
  const QVariantMap rootClass = objectAt(root.value(QStringLiteral("$class")));
  return rootClass.value(QStringLiteral("$classname")).toString() == QLatin1String("CKServerChangeToken");
}

// copyStore returns this when there is no coordinator or its store is not open, through the same
// StackError conversion as store failures.
StackError noStoreError() {
  StoreError error;
  error.code = StoreErrorCode::NoStore;
  error.message = QStringLiteral("There is no store to copy.");
  return StackError::fromStoreError(error);
}

// The copy holds the user's whole database: it lives in a folder only the user can
// read and goes away on every path.
class TemporaryCopyFolder {
 public:
  // The folder name is a fresh upper-case UUID without braces under the system temporary path, so
  // concurrent copies do not collide; nothing is created on disk until make.
  TemporaryCopyFolder()
      : root_(QDir::tempPath() + QLatin1Char('/') +
              QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()) {}
  // Removes the whole tree with the copied database on every return from copyStore, whether it
  // succeeded or not.
  ~TemporaryCopyFolder() { QDir(root_).removeRecursively(); }
  TemporaryCopyFolder(const TemporaryCopyFolder&) = delete;
  TemporaryCopyFolder& operator=(const TemporaryCopyFolder&) = delete;

  QString storeFolder() const { return root_ + QLatin1Char('/') + kCopyFolderName; }
  bool make(QString* errorText) const { return Paths::ensureFolder(storeFolder(), 0700, errorText); }

 private:
  QString root_;
};

}  // namespace

CoreDataStackManager& CoreDataStackManager::shared() {
  // Lives as long as the process and is never destroyed: its contexts run on
  // threads that must not be waited for after the application object is gone.
  static auto* manager = [] {
    // Allocated with new and never deleted, so this instance's destructor never runs; the lambda
    // runs once, as a function-local static is initialized only once even when first calls
    // overlap.
    auto* made = new CoreDataStackManager;
    // A normal quit returns from main after the queues have drained; closing the
    // store then leaves no write-ahead log beside it. A quit that could not drain
    // ends the process at once and SQLite recovers the log at the next start.
    std::atexit([] { CoreDataStackManager::shared().closePersistentStores(); });
    return made;
  }();
  return *manager;
}

// Entity classes are registered before the coordinator is built from the data model; the store
// file itself is opened only on the first persistentContainer read.
CoreDataStackManager::CoreDataStackManager() : fatalErrorHandler_(defaultFatalErrorHandler) {
  registerEntityClasses();
  container_ = std::make_shared<PersistentStoreCoordinator>(tidewellDataModel());
}

CoreDataStackManager::~CoreDataStackManager() {
  // A reply still on its way would otherwise run its completion while the contexts
  // go; an operation that still holds a context keeps it alive until it ends.
  endNetworkTasks();
  backgroundManagedObjectContext_.reset();
  retiredContexts_.clear();
  managedObjectContext_.reset();
}

// Built once; migrateLegacyTokens uses each key both as the user-defaults key and as the
// identifier of the Token row it creates.
const QStringList& CoreDataStackManager::legacyTokenKeys() {
  static const QStringList keys{QStringLiteral("Server Zone"), QStringLiteral("Category Zone"),
                                QStringLiteral("Channel Zone"), QStringLiteral("Item Zone")};
  return keys;
}

void CoreDataStackManager::setFatalErrorHandler(FatalErrorHandler handler) {
  // An empty handler brings back the default, so stopProgram always has something to call.
  fatalErrorHandler_ = handler ? std::move(handler) : FatalErrorHandler(defaultFatalErrorHandler);
}

void CoreDataStackManager::stopProgram(const QString& message) {
  fatalErrorHandler_(message);
}

// ---------------------------------------------------------------------------------
// Locations

QString CoreDataStackManager::applicationSupportDirectory() {
  // Cached only after success; after a failure the cache stays empty, so a later call checks again
  // and loadPersistentStores can tell that start-up has stopped.
  if (applicationSupportDirectory_) return *applicationSupportDirectory_;
  const QString folder = Paths::applicationSupport();
  const QFileInfo info(folder);
  // A plain file at the folder's path is not removed; it is reported through the handler and the
  // cache stays empty.
  if (info.exists() && !info.isDir()) {
    const StackError error{errorDomain(), kFileInPlaceOfDataFolder,
                           QStringLiteral("Could not access the application data folder."),
                           QStringLiteral("Found a file in its place.")};
    StorageCommon::log(error.localizedDescription);
    stopProgram(QStringLiteral("Error occured: %1.").arg(error.description()));
    // Reached only when the handler returned; the path still lets storeURL build its result, while
    // the empty cache keeps loadPersistentStores from opening it.
    return folder;
  }
  if (!info.exists()) {
    QString errorText;
    // A missing folder is created with mode 0700; when that fails, both the message and the
    // system's error text are logged before stopping.
    if (!Paths::ensureFolder(folder, 0700, &errorText)) {
      const QString message =
          QStringLiteral("Could not create application documents directory at %1.").arg(folder);
      StorageCommon::log(message);
      StorageCommon::log(errorText);
      stopProgram(message);
      return folder;
    }
  }
  applicationSupportDirectory_ = folder;
  return folder;
}

QString CoreDataStackManager::storeURL() {
  // The first call may create the data folder or stop the program, as it goes through
  // applicationSupportDirectory.
  return applicationSupportDirectory() + QLatin1Char('/') + kStoreFileName;
}

// ---------------------------------------------------------------------------------
// Store and contexts

std::shared_ptr<PersistentStoreCoordinator> CoreDataStackManager::persistentContainer() {
  // The flag is set before loading, so a fatal handler that returns does not lead to a second open
  // attempt; after a failed open the container is still returned, unopened.
  if (!storeLoaded_) {
    storeLoaded_ = true;
    loadPersistentStores();
  }
  return container_;
}

void CoreDataStackManager::loadPersistentStores() {
  // storeURL must run first because it fills applicationSupportDirectory_; checking the cache
  // afterwards catches a folder failure the handler survived.
  const QString path = storeURL();
  if (!applicationSupportDirectory_) return;  // start-up has stopped already
  // open gives a StoreError only on failure; it is converted, logged and handed to the fatal
  // handler.
  if (auto failure = container_->open(path)) {
    const StackError error = StackError::fromStoreError(*failure);
    StorageCommon::log(error.localizedDescription);
    stopProgram(QStringLiteral("Unresolved error %1").arg(error.description()));
    return;
  }
  // A view context present at this point gets the same merge settings that managedObjectContext
  // gives a new one.
  if (managedObjectContext_) {
    managedObjectContext_->setMergePolicy(ManagedObjectContext::MergePolicy::PropertyObjectTrump);
    managedObjectContext_->setAutomaticallyMergesChangesFromParent(true);
  }
}

void CoreDataStackManager::closePersistentStores() {
  // Does nothing when the store was never loaded, so the exit-time call does not open a store only
  // to close it.
  if (storeLoaded_) container_->close();
}

ManagedObjectContext* CoreDataStackManager::managedObjectContext() {
  // The container is read first so the store is loaded before the context is attached; with
  // property-object-trump merging, this context's unsaved values win over stored ones in a
  // conflict.
  if (!managedObjectContext_) {
    auto container = persistentContainer();
    managedObjectContext_ = std::make_shared<ManagedObjectContext>(
        ManagedObjectContext::ConcurrencyType::MainQueue, container, QStringLiteral("view"));
    managedObjectContext_->setMergePolicy(ManagedObjectContext::MergePolicy::PropertyObjectTrump);
    managedObjectContext_->setAutomaticallyMergesChangesFromParent(true);
  }
  return managedObjectContext_.get();
}

ManagedObjectContext* CoreDataStackManager::backgroundManagedObjectContext() {
  return backgroundContextReference().get();
}

std::shared_ptr<ManagedObjectContext> CoreDataStackManager::backgroundContextReference() {
  // Later calls return the same pointer until a restore replaces it; holders of the old reference
  // keep the old context alive.
  if (!backgroundManagedObjectContext_) backgroundManagedObjectContext_ = makeBackgroundContext();
  return backgroundManagedObjectContext_;
}

std::shared_ptr<UrlSessionTaskGroup> CoreDataStackManager::networkTasks() {
  // Copies the pointer under the lock, so a caller keeps using the group it got even if a restore
  // swaps in a new one meanwhile.
  std::lock_guard lock(networkTasksMutex_);
  return networkTasks_;
}

void CoreDataStackManager::endNetworkTasks() {
  // The swap happens under the lock and the close happens outside it, so code run by close can
  // call networkTasks without blocking on the same mutex.
  std::shared_ptr<UrlSessionTaskGroup> ending;
  {
    std::lock_guard lock(networkTasksMutex_);
    ending = std::exchange(networkTasks_, UrlSessionTaskGroup::create());
  }
  ending->close();
}

std::unique_ptr<ManagedObjectContext> CoreDataStackManager::newBackgroundContext() {
  // Configured like the shared background context but never stored in the manager, so a restore
  // does not replace it.
  return makeBackgroundContext();
}

std::unique_ptr<ManagedObjectContext> CoreDataStackManager::makeBackgroundContext() {
  // Unlike the view context, this context is not set to merge its parent's changes automatically.
  auto context = std::make_unique<ManagedObjectContext>(ManagedObjectContext::ConcurrencyType::PrivateQueue,
                                                        persistentContainer(), QStringLiteral("background"));
  context->setMergePolicy(ManagedObjectContext::MergePolicy::PropertyObjectTrump);
  return context;
}

std::optional<StackError> CoreDataStackManager::replacePersistentStore(const QString& sourcePath,
                                                                      PersistentStoreCoordinator::SourceUse use) {
  // Downloads still on their way belong to the store being replaced; none may write
  // into the restored one.
  endNetworkTasks();
  // On failure nothing below runs and the remembered rows and both contexts stay as they were; the
  // network tasks have already been ended either way.
  if (auto failure = persistentContainer()->replaceStore(sourcePath, use))
    return StackError::fromStoreError(*failure);
  StorageCommon::clearLastCategory();
  StorageCommon::clearFavoritesObjectID();
  // The old shared context moves into retiredContexts_ instead of being released, because raw
  // pointers from backgroundManagedObjectContext may still be held; the vector grows by one per
  // restore.
  if (backgroundManagedObjectContext_) retiredContexts_.push_back(std::move(backgroundManagedObjectContext_));
  backgroundManagedObjectContext_ = makeBackgroundContext();
  if (managedObjectContext_) {
    ManagedObjectContext* view = managedObjectContext_.get();
    // performAndWait runs the refresh on the view context's own queue and blocks, so the view sees
    // the restored rows before this returns.
    view->performAndWait([view] { view->refreshAllObjects(); });
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------------
// Start-up token moves

void CoreDataStackManager::migrateLegacyTokens() {
  ManagedObjectContext& context = *backgroundManagedObjectContext();
  UserDefaults& defaults = UserDefaults::standard();
  for (const QString& key : legacyTokenKeys()) {
    const auto data = defaults.dataForKey(key);
    if (!data) continue;
    FetchRequest request = Token::fetchRequest();
    request.predicate = Predicate::fromFormat(QStringLiteral("identifier == %@"), {key});
    // A Token is inserted only when no row has this identifier yet, so running the move twice
    // makes no duplicate; the defaults entry is removed in both cases.
    if (context.count(request) == 0) {
      auto* token = context.insertNewObject<Token>(Token::entity());
      token->setIdentifier(key);
      token->setData(*data);
      token->setCreated(QDateTime::currentDateTimeUtc());
      token->setFinal(true);
    }
    defaults.removeObjectForKey(key);
  }
  saveAfterMigration(context);
}

void CoreDataStackManager::migrateChannelTokens() {
  ManagedObjectContext& context = *backgroundManagedObjectContext();
  FetchRequest request = Channel::fetchRequest();
  // Only feeds holding raw token bytes are fetched; a feed that already has a change token, has
  // neither date, or whose bytes are not an archived server change token is skipped.
  request.predicate = Predicate::fromFormat(QStringLiteral("token != nil"));
  StoreError fetchError;
  const auto channels = context.fetch(request, &fetchError);
  if (!fetchError.message.isEmpty()) return;
  for (ManagedObject* object : channels) {
    auto* channel = qobject_cast<Channel*>(object);
    if (!channel || channel->changeToken()) continue;
    // The modified date is used when present, else the created date; the original modified value,
    // possibly none, is passed along as well.
    const auto date = channel->modified() ? channel->modified() : channel->created();
    const auto bytes = channel->token();
    if (!date || !bytes || !isArchivedServerChangeToken(*bytes)) continue;
    channel->setChangeToken({*bytes, *date, channel->modified(), true});
  }
  saveAfterMigration(context);
}

void CoreDataStackManager::saveAfterMigration(ManagedObjectContext& context) {
  // No save when nothing changed, for example when no legacy key had data; a failed save is only
  // logged and start-up goes on.
  if (!context.hasChanges()) return;
  if (auto failure = context.save()) StorageCommon::log(failure->message);
}

// ---------------------------------------------------------------------------------
// Store copies

std::optional<StackError> CoreDataStackManager::copyStore(const PersistentStoreCoordinator* coordinator,
                                                          const QString& destination) {
  // A missing or closed coordinator still produces an error, so each public copy function can
  // report its outcome.
  if (!coordinator || !coordinator->isOpen()) return noStoreError();
  // QFileInfo::exists is false for a dangling symbolic link, so links are checked on their own;
  // both cases fail before any temporary folder is made.
  if (QFileInfo::exists(destination) || QFileInfo(destination).isSymLink())
    return StackError::fromArchiveError(ArchiveError::make(ArchiveError::DestinationExists, destination));
  // Destroyed on each return below, so the temporary copy is removed whether the copy or the zip
  // fails or both succeed.
  TemporaryCopyFolder folder;
  QString errorText;
  // Reported with code 0 in this class's domain, with the folder error text as detail.
  if (!folder.make(&errorText))
    return StackError{errorDomain(), 0, QStringLiteral("Could not make a temporary folder for the copy."),
                      errorText};
  // The database goes to quorvik.Tidewell/Tidewell.sqlite inside the temporary root, and the zip
  // then archives that quorvik.Tidewell folder.
  if (auto failure = coordinator->copyStore(folder.storeFolder() + QLatin1Char('/') + kStoreFileName))
    return StackError::fromStoreError(*failure);
  if (auto failure = ZipArchive::zipFolder(folder.storeFolder(), destination))
    return StackError::fromArchiveError(*failure);
  return std::nullopt;
}

void CoreDataStackManager::copyStoreForSnapshot(const PersistentStoreCoordinator* coordinator,
                                                const QString& destination,
                                                const CopyCompletion& completion) {
  // The completion gets true with no error, or false with the error, on the caller's thread before
  // this returns.
  const auto failure = copyStore(coordinator, destination);
  completion(!failure, failure);
}

void CoreDataStackManager::copyStoreForBackup(const PersistentStoreCoordinator* coordinator,
                                              const QString& destination,
                                              const std::function<void(const StackError&)>& presentError) {
  if (const auto failure = copyStore(coordinator, destination)) presentError(*failure);
}

void CoreDataStackManager::copyStoreBeforeRestore(const PersistentStoreCoordinator* coordinator,
                                                  const QString& destination,
                                                  const CopyCompletion& currentDatabaseArchived) {
  const auto failure = copyStore(coordinator, destination);
  currentDatabaseArchived(!failure, failure);
}

}  // namespace tidewell
