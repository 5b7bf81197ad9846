/*
 * Makes hand-made backups and restores the store from one, announcing each step as a restoreEvent
 * text and logging it when logging is enabled. startRestore sets the sync manager's restore flag,
 * saves and switches off defaultUseCloudKit, and queues runRestore on worker_, which runs one
 * operation at a time. runRestore then walks a fixed chain: unpack into a work folder, verify and
 * rewrite the unpacked store, copy the live store aside, prepare the window, switch stores,
 * reload, then either reset the cloud zones and upload or rehash local feed guids. A step that
 * fails calls fail, which posts an errorPrefix text and puts back the saved iCloud switch and the
 * restore flag, and the chain stops there. Window work goes through WindowServices callbacks, run
 * synchronously on the main thread.
 */
#include "cloud/RestoreManager.h"

#include "cloud/CloudAccountCheck.h"
#include "cloud/CloudSync.h"
#include "cloud/CloudSyncDevice.h"
#include "cloud/CloudUploads.h"
#include "cloud/StoreArchive.h"
#include "platform/clouddb/CloudContainer.h"
#include "platform/clouddb/CloudFetchRecordZonesOperation.h"
#include "platform/clouddb/CloudModifyRecordZonesOperation.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/paths/Paths.h"
#include "platform/runtime/BlockOperation.h"
#include "platform/runtime/MainQueue.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/runtime/OneShotTimer.h"
#include "refresh/SearchIndexRemoval.h"
#include "refresh/SyncManager.h"
#include "store/Category.h"
#include "store/Channel.h"
#include "store/CoreDataStackManager.h"
#include "store/Item.h"
#include "store/LogWriter.h"
#include "store/Settings.h"
#include "store/TextFunctions.h"
#include "store/TidewellDataModel.h"
#include "store/ViewState.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>

#include <future>

namespace tidewell {
namespace {

// Read by shared() from any thread; being atomic, it needs no lock.
std::atomic<RestoreManager*> sharedManager{nullptr};
// stepObserver is global and guarded by this mutex, so a test may replace it while a restore runs
// on the worker.
std::mutex stepObserverMutex;
std::function<void(const QString&)> stepObserver;

// Copies the observer under the lock and calls it outside, so an observer that blocks, or calls
// setStepObserver itself, cannot deadlock on the mutex.
void reachStep(const QString& step) {
  std::function<void(const QString&)> observer;
  {
    std::lock_guard lock(stepObserverMutex);
    observer = stepObserver;
  }
  if (observer) observer(step);
}

// Gated by defaultEnableLogging; unarchive logs its raw failure through StorageCommon::log without
// this check.
void logWhenEnabled(const QString& line) {
  if (Settings::shared().defaultEnableLogging()) StorageCommon::log(line);
}

// Address-like means longer than 32 characters or starting, case-insensitively, with one of
// StorageCommon::addressPrefixes; a 40-character guid qualifies on length alone. Such guids get an
// extra md5Hex before use in identifiers and feed guids.
bool isAddressLikeGuid(const QString& guid) {
  if (guid.size() > 32) return true;
  const QString lower = guid.toLower();
  for (const QString& prefix : StorageCommon::addressPrefixes())
    if (lower.startsWith(prefix)) return true;
  return false;
}

template <typename Row>
std::optional<std::vector<Row*>> fetchRows(ManagedObjectContext& context, const QString& entity,
                                           const QString& format, const QVariantList& arguments, StoreError& error) {
  const auto objects = context.fetch(FetchRequest(entity, Predicate::fromFormat(format, arguments)), &error);
  // Failure is detected only by a non-empty message, not by the returned list.
  if (!error.message.isEmpty()) return std::nullopt;
  std::vector<Row*> rows;
  // The cast is unchecked, so the entity name passed in must match Row.
  for (ManagedObject* object : objects) rows.push_back(static_cast<Row*>(object));
  return rows;
}

}  // namespace

// The state of one restore, from its start to its end.
struct RestoreManager::Run {
  // Path of the chosen archive.
  QString archive;
  // Private unpack folder; empty until unarchive has created it.
  QString workFolder;
  QString storePath;
  // Coordinator over the unpacked store, open only while loadUnarchivedStore runs.
  std::shared_ptr<PersistentStoreCoordinator> unpacked;

  // The coordinator is released before the folder is removed, so no open store stays inside it; an
  // empty workFolder skips the removal.
  ~Run() {
    unpacked.reset();
    if (!workFolder.isEmpty()) QDir(workFolder).removeRecursively();
  }
};

RestoreManager::RestoreManager(CloudSyncDevice& device, CoreDataStackManager& stack, SyncManager& syncManager)
    : device_(device), stack_(stack), syncManager_(syncManager), closeTimer_(std::make_unique<OneShotTimer>(device.clock())) {
  // One operation at a time: backup exports and a restore never overlap, and waitUntilIdle waits
  // for all of them in order.
  worker_.setMaxConcurrentOperationCount(1);
}

// The timer's callback and the queued operations belong to this manager, so the pending CLOSE post
// is cancelled and all queued work awaited before the members go.
RestoreManager::~RestoreManager() {
  closeTimer_->cancel();
  worker_.waitUntilAllOperationsAreFinished();
}

RestoreManager* RestoreManager::shared() { return sharedManager.load(); }
void RestoreManager::setShared(RestoreManager* manager) { sharedManager.store(manager); }

void RestoreManager::setStepObserver(std::function<void(const QString& step)> observer) {
  std::lock_guard lock(stepObserverMutex);
  stepObserver = std::move(observer);
}

void RestoreManager::setWindowServices(WindowServices services) {
  std::lock_guard lock(mutex_);
  services_ = std::move(services);
}

std::optional<QString> RestoreManager::selectedBackup() const {
  std::lock_guard lock(mutex_);
  return selectedBackup_;
}

void RestoreManager::setSelectedBackup(const std::optional<QString>& path) {
  std::lock_guard lock(mutex_);
  selectedBackup_ = path;
}

void RestoreManager::postEvent(const QString& text) const {
  NotificationCenter::defaultCenter().post(restoreNotification, text);
  logWhenEnabled(text);
}

void RestoreManager::waitUntilIdle() { worker_.waitUntilAllOperationsAreFinished(); }

// Runs inline when already on the main queue and blocks on MainQueue::sync otherwise, so the
// worker continues only after the window has done its part; an unset service is skipped.
void RestoreManager::onMainThread(const std::function<void()>& service) const {
  if (!service) return;
  if (MainQueue::isCurrent())
    service();
  else
    MainQueue::sync(service);
}

// ---------------------------------------------------------------------------------
// Backups

std::optional<StackError> RestoreManager::writeBackup(const QString& destination) const {
  // The callback only records an error, so nullopt means the copy reported none.
  std::optional<StackError> failure;
  CoreDataStackManager::copyStoreForBackup(stack_.persistentContainer().get(), destination,
                                           [&failure](const StackError& error) { failure = error; });
  return failure;
}

void RestoreManager::exportBackup(QWidget* window) {
  // WA_DeleteOnClose frees the panel, and window modality keeps it as a sheet on the window.
  auto* panel = new QFileDialog(window, QStringLiteral("Backup database"));
  panel->setAttribute(Qt::WA_DeleteOnClose);
  panel->setWindowModality(Qt::WindowModal);
  panel->setAcceptMode(QFileDialog::AcceptSave);
  panel->setLabelText(QFileDialog::Accept, QStringLiteral("Backup"));
  panel->setNameFilter(QStringLiteral("Tidewell Backup (*.tdwb)"));
  panel->setDefaultSuffix(fileExtension);
  panel->setDirectory(Paths::documents());
  panel->selectFile(StoreArchive::fileName(backupPattern, device_.clock().now()));
  panel->setToolTip(QStringLiteral("Select a filename for your Tidewell database backup"));
  // QPointer turns null if the window closes while the copy runs; the alert then opens without a
  // parent.
  QPointer<QWidget> owner(window);
  QObject::connect(panel, &QFileDialog::fileSelected, panel, [this, owner](const QString& path) {
    // An empty path is ignored.
    if (path.isEmpty()) return;
    // The copy may take a while for a large store; the window goes on meanwhile.
    worker_.addOperation([this, owner, path] {
      const std::optional<StackError> failure = writeBackup(path);
      if (!failure) return;
      // The alert is a widget, so it is built back on the main queue; the failure is copied into
      // the lambda.
      MainQueue::async([owner, failure] {
        auto* alert = new QMessageBox(owner);
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->setWindowModality(Qt::WindowModal);
        alert->setIcon(QMessageBox::Warning);
        alert->setTextFormat(Qt::PlainText);
        alert->setText(failure->localizedDescription);
        alert->setInformativeText(failure->localizedFailureReason);
        alert->open();
      });
    });
  });
  panel->open();
}

// ---------------------------------------------------------------------------------
// The restore

void RestoreManager::failureReset() {
  // Puts defaultUseCloudKit back to useCloudKit_: the value saved at start, or false once
  // resetCloudData has begun deleting zones.
  syncManager_.setRestoreInProgress(false);
  Settings::shared().setDefaultUseCloudKit(useCloudKit_.load());
}

void RestoreManager::fail(const QString& text) {
  postEvent(errorPrefix + text);
  failureReset();
}

void RestoreManager::startRestore() {
  // A second start, or one without a backup, must not touch the iCloud switch
  // of the restore that may be running.
  if (syncManager_.restoreInProgress()) return;
  // A missing selection only posts the error; the restore flag and the iCloud switch are left
  // untouched.
  const std::optional<QString> archive = selectedBackup();
  if (!archive) {
    postEvent(errorPrefix + QStringLiteral("No backup file selected"));
    return;
  }
  // The flag is set before anything else, so a second call returns at the guard above.
  syncManager_.setRestoreInProgress(true);
  // The user's switch is saved first and then turned off, so no sync uses it while the store is
  // being replaced.
  useCloudKit_.store(Settings::shared().defaultUseCloudKit());
  Settings::shared().setDefaultUseCloudKit(false);
  postEvent(QStringLiteral("Starting restore procedure…"));
  logWhenEnabled(QStringLiteral("Start restoring backup file ") + *archive);
  WindowServices services;
  {
    std::lock_guard lock(mutex_);
    services = services_;
  }
  // Floating windows close synchronously before the steps are queued.
  onMainThread(services.closeFloatingWindows);
  // The path is copied into the operation; selectedBackup may change meanwhile without affecting
  // this run.
  worker_.addOperation([this, path = *archive] { runRestore(path); });
}

void RestoreManager::runRestore(const QString& archive) {
  // Run lives on the worker's stack, so every return below destroys it and removes the work
  // folder.
  Run run;
  run.archive = archive;
  if (!unarchive(run)) return;
  // iCloud is asked before anything changes: a restore that could not reset the
  // cloud afterwards would leave the restored store beside the old cloud data.
  if (useCloudKit_.load()) {
    if (const std::optional<Error> error = device_.accountError()) {
      // A SyncManager error with code 1 becomes a fixed text; any other shows its own description.
      fail(error->is(QStringLiteral("SyncManager"), 1) ? QStringLiteral("Sync database not available")
                                                        : error->localizedDescription);
      return;
    }
  }

  reachStep(QStringLiteral("wait"));
  postEvent(QStringLiteral("Waiting for all current sync operations to finish…"));
  // Three sync queues and the device queue are cancelled and the sync manager stopped, but only
  // the device queue is waited for.
  for (OperationQueue* queue : {&syncManager_.syncQueue(), &syncManager_.serviceQueue(), &syncManager_.tokenQueue()})
    queue->cancelAllOperations();
  device_.queue().cancelAllOperations();
  syncManager_.stopAll();
  device_.queue().waitUntilAllOperationsAreFinished();

  // A step returning false has already called fail; prepare and reload cannot fail.
  if (!loadUnarchivedStore(run)) return;
  if (!backupCurrentDatabase(run)) return;
  prepareAppForDatabaseChange(run);
  if (!replaceDatabase(run)) return;
  reloadRestoredData(run);
  resetCloudData(run);
}

bool RestoreManager::unarchive(Run& run) {
  reachStep(QStringLiteral("unarchive"));
  QString errorText;
  const std::optional<QString> folder = StoreArchive::makeWorkFolder(&errorText);
  if (!folder) {
    fail(errorText);
    return false;
  }
  run.workFolder = *folder;
  postEvent(QStringLiteral("Unarchiving backup file…"));
  const StoreArchive::Unpacked unpacked = StoreArchive::unpack(run.archive, run.workFolder);
  // storeMissing is checked before the general failure, which is logged in full while the user
  // sees a fixed text.
  if (unpacked.storeMissing) {
    fail(QStringLiteral("Unarchived database file not found"));
    return false;
  }
  if (!unpacked.failure.isEmpty()) {
    StorageCommon::log(unpacked.failure);
    fail(QStringLiteral("Could not unarchive the backup file"));
    return false;
  }
  run.storePath = unpacked.storePath;
  return true;
}

bool RestoreManager::loadUnarchivedStore(Run& run) {
  reachStep(QStringLiteral("load"));
  postEvent(QStringLiteral("Updating unarchived database files…"));
  // Nothing of the file is read before it proved sound and ours.
  if (const auto refused = stack_.persistentContainer()->verifyForeignStore(run.storePath)) {
    fail(refused->message);
    return false;
  }
  // A coordinator of its own over the data model, apart from the live stack.
  run.unpacked = std::make_shared<PersistentStoreCoordinator>(tidewellDataModel());
  if (const auto failure = run.unpacked->open(run.storePath)) {
    fail(failure->message);
    return false;
  }
  ManagedObjectContext context(ManagedObjectContext::ConcurrencyType::PrivateQueue, run.unpacked,
                               QStringLiteral("restore"));
  context.setMergePolicy(ManagedObjectContext::MergePolicy::PropertyObjectTrump);
  bool marked = false;
  // Marking runs on the context's private queue while the worker waits; false means mark has
  // already called fail.
  context.performAndWait([&] { marked = markUnarchivedDataAsNew(run, context); });
  if (!marked) return false;
  // One file again, as the switch expects it.
  run.unpacked->withConnection([](SqliteConnection* connection) {
    if (connection) connection->execute(QStringLiteral("PRAGMA journal_mode = DELETE"));
  });
  // Closed and dropped so nothing holds the file when the switch moves it.
  run.unpacked->close();
  run.unpacked.reset();
  return true;
}

bool RestoreManager::markUnarchivedDataAsNew(Run&, ManagedObjectContext& context) {
  reachStep(QStringLiteral("mark"));
  StoreError error;
  const auto failed = [&](const StoreError& failure) {
    fail(failure.message);
    return false;
  };
  // A count that fails says nothing good about the backup.
  const qint64 smartLists =
      context.count(FetchRequest(Channel::entity(), Predicate::fromFormat(QStringLiteral("system == 1"))), &error);
  // Both a failed count and any count other than 3 reject the backup with the same text.
  if (!error.message.isEmpty() || smartLists != 3) {
    fail(QStringLiteral("Backup files are not compatible with this version of Tidewell"));
    return false;
  }
  const auto folders = fetchRows<Category>(context, Category::entity(), QStringLiteral("system != 1"), {}, error);
  if (!folders) return failed(error);
  // Non-system folders and feeds get sync -1, each set saved before the next fetch.
  for (Category* folder : *folders) folder->setSync(-1);
  if (const auto failure = context.save()) return failed(*failure);
  const auto feeds = fetchRows<Channel>(context, Channel::entity(), QStringLiteral("system != 1"), {}, error);
  if (!feeds) return failed(error);
  for (Channel* feed : *feeds) feed->setSync(-1);
  if (const auto failure = context.save()) return failed(*failure);

  const QDateTime now = device_.clock().now().toLocalTime();
  // Each period is at least 2 days, and capped at 99999 before addDays; a setting of 0 gives a
  // limit two days before now.
  const qint64 readPeriod = std::max<qint64>(2, Settings::shared().syncReadRemovalPeriod());
  const qint64 unreadPeriod = std::max<qint64>(2, Settings::shared().syncUnreadRemovalPeriod());
  const QDateTime readLimit = now.addDays(-std::min<qint64>(readPeriod, 99999));
  const QDateTime unreadLimit = now.addDays(-std::min<qint64>(unreadPeriod, 99999));
  // An invalid limit stops the restore rather than deleting with a bad cutoff.
  if (!readLimit.isValid()) {
    logWhenEnabled(QStringLiteral("Was not able to set deleteReadItemsPeriodDate before restoring"));
    fail(QStringLiteral("Could not determine Read items storage period"));
    return false;
  }
  if (!unreadLimit.isValid()) {
    logWhenEnabled(QStringLiteral("Was not able to set deleteUnreadItemsPeriodDate before restoring"));
    fail(QStringLiteral("Could not determine Unread items storage period"));
    return false;
  }
  // Starred articles are kept whatever their age.
  const struct {
    qint64 period;
    QDateTime limit;
    const char* predicate;
    const char* ending;
  } periods[] = {{readPeriod, readLimit, "starred == nil AND read != nil AND date <= %@",
                  " read items will be deleted before restoring"},
                 {unreadPeriod, unreadLimit, "starred == nil AND read == nil AND date <= %@",
                  " unread items will be deleted before restoring"}};
  for (const auto& period : periods) {
    // A period at or above 99999 deletes nothing for its kind; below that, e.g. period 30 at day
    // 100 14:00, the limit is day 70 14:00 and the cutoff day 70 00:00.
    if (period.period >= 99999) continue;
    StoreError fetchError;
    const QDateTime startOfDay(period.limit.date(), QTime(0, 0));
    const auto old = fetchRows<Item>(context, Item::entity(), QString::fromLatin1(period.predicate),
                                     {startOfDay}, fetchError);
    // A failed fetch skips that period without failing the restore.
    if (!old) continue;
    postEvent(QStringLiteral("Applying storage period settings…\n\n%1%2")
                  .arg(old->size())
                  .arg(QString::fromLatin1(period.ending)));
    // Deletions are saved once, after both periods, below.
    for (Item* item : *old) context.deleteObject(item);
  }
  if (const auto failure = context.save()) return failed(*failure);

  // Every item gets sync -1; items lacking a feed guid or their own guid keep their identifier.
  const auto items = fetchRows<Item>(context, Item::entity(), QStringLiteral("TRUEPREDICATE"), {}, error);
  if (!items) return failed(error);
  for (Item* item : *items) {
    item->setSync(-1);
    const Channel* feed = item->itemChannel();
    const QString feedGuid = feed ? feed->guid().value_or(QString()) : QString();
    const QString guid = item->guid().value_or(QString());
    if (feedGuid.isEmpty() || guid.isEmpty()) continue;
    // Feed guid "f" and guid "g" give md5Hex("fg"); an address-like feed guid is hashed first,
    // md5Hex(md5Hex(feedGuid) + guid), as keepLocalData hashes such feed guids.
    item->setIdentifier(isAddressLikeGuid(feedGuid) ? md5Hex(md5Hex(feedGuid) + guid) : md5Hex(feedGuid + guid));
  }
  if (const auto failure = context.save()) return failed(*failure);
  return true;
}

bool RestoreManager::backupCurrentDatabase(Run&) {
  reachStep(QStringLiteral("backup"));
  postEvent(QStringLiteral("Archiving the current database files…"));
  const QString documents = Paths::documents();
  // Documents is created with mode 0700 when missing.
  if (!Paths::ensureFolder(documents, 0700)) {
    fail(QStringLiteral("Could not find or create Documents directory"));
    return false;
  }
  std::optional<StackError> failure;
  // The destination comes from beforeRestorePattern and the clock; only the callback's error
  // decides, its bool is ignored.
  CoreDataStackManager::copyStoreBeforeRestore(
      stack_.persistentContainer().get(),
      StoreArchive::freePath(documents, StoreArchive::beforeRestorePattern, device_.clock().now()),
      [&failure](bool, const std::optional<StackError>& error) { failure = error; });
  if (failure) {
    fail(failure->localizedDescription);
    return false;
  }
  // The search index describes the replaced store; the next indexing run files the
  // restored articles.
  SearchIndexRemoval::installed().removeAll();
  return true;
}

void RestoreManager::prepareAppForDatabaseChange(Run&) {
  reachStep(QStringLiteral("prepare"));
  postEvent(QStringLiteral("Preparing app for database change…"));
  WindowServices services;
  {
    std::lock_guard lock(mutex_);
    services = services_;
  }
  // The filter mode is reset before the window's prepare callback runs.
  Settings::shared().setDefaultFilterModus(0);
  onMainThread(services.prepareForDatabaseChange);
}

bool RestoreManager::replaceDatabase(Run& run) {
  reachStep(QStringLiteral("replace"));
  postEvent(QStringLiteral("Replacing current database with unarchived database…"));
  // Verified when it was loaded; only the marking wrote to it since.
  if (const auto failure =
          stack_.replacePersistentStore(run.storePath, PersistentStoreCoordinator::SourceUse::MoveVerified)) {
    fail(failure->localizedDescription);
    return false;
  }
  return true;
}

void RestoreManager::reloadRestoredData(Run&) {
  reachStep(QStringLiteral("reload"));
  postEvent(QStringLiteral("Reloading data from restored database…"));
  WindowServices services;
  {
    std::lock_guard lock(mutex_);
    services = services_;
  }
  // Runs synchronously, so the window reads the restored store before the cloud step begins.
  onMainThread(services.reloadRestoredData);
}

void RestoreManager::resetCloudData(Run&) {
  reachStep(QStringLiteral("cloud"));
  // iCloud was off at start: local guids are rewritten and the restore closes at once.
  if (!useCloudKit_.load()) {
    keepLocalData();
    return;
  }
  // The subscription flag is cleared before any zone is deleted.
  Settings::shared().setDefaultCloudKitSubscribed(false);
  postEvent(QStringLiteral("Deleting Tidewell data in the sync database…"));
  // From here the store is the restored one: should the cloud not be reset, iCloud
  // stays off, so that no sync mixes the restored store with the old cloud data.
  useCloudKit_.store(false);
  // If deletion fails, fail has already run with useCloudKit_ false, so the settings switch stays
  // off; only success puts it back to true.
  if (!deleteCloudZones()) return;
  useCloudKit_.store(true);
  initializeCloudEnvironment();
}


// Without iCloud the restored feeds keep their records' names as the cloud would
// give them, so that switching iCloud on later finds no address-like guids.
void RestoreManager::keepLocalData() {
  // A background context on the live stack, which now holds the restored store.
  std::unique_ptr<ManagedObjectContext> context = stack_.newBackgroundContext();
  context->performAndWait([&] {
    StoreError error;
    const auto feeds = fetchRows<Channel>(*context, Channel::entity(), QStringLiteral("system == 0"), {}, error);
    if (!feeds) return;
    for (Channel* feed : *feeds) {
      const QString guid = feed->guid().value_or(QString());
      // An address-like guid, e.g. one of 40 characters, is replaced by its md5Hex; other guids
      // stay.
      if (!guid.isEmpty() && isAddressLikeGuid(guid)) feed->setGuid(md5Hex(guid));
    }
    // A failed save is only logged; the restore still closes.
    if (const auto failure = context->save()) logWhenEnabled(failure->message);
  });
  // CLOSE is posted before the restore flag clears.
  postEvent(closeEvent);
  syncManager_.setRestoreInProgress(false);
}

bool RestoreManager::deleteCloudZones() {
  // The worker thread blocks on the promise until accountStatus answers.
  std::promise<std::pair<CloudAccountStatus, std::optional<CloudError>>> answer;
  device_.container().accountStatus([&answer](CloudAccountStatus status, const std::optional<CloudError>& error) {
    answer.set_value({status, error});
  });
  const auto [status, statusError] = answer.get_future().get();
  if (statusError) {
    fail(statusError->localizedDescription());
    return false;
  }
  if (status != CloudAccountStatus::Available) {
    fail(QStringLiteral("Sync database not available"));
    return false;
  }
  auto fetch = CloudFetchRecordZonesOperation::fetchAllRecordZonesOperation();
  std::optional<QHash<CloudRecordZoneID, CloudRecordZone>> zones;
  std::optional<CloudError> fetchError;
  fetch->fetchRecordZonesCompletionBlock = [&](const auto& found, const std::optional<CloudError>& error) {
    // Both are read right after device_.run returns.
    zones = found;
    fetchError = error;
  };
  device_.run(fetch);
  if (fetchError) {
    fail(fetchError->localizedDescription());
    return false;
  }
  // No zone map means nothing to delete, which counts as success.
  if (!zones) return true;
  std::vector<CloudRecordZoneID> doomed;
  for (auto it = zones->cbegin(); it != zones->cend(); ++it)
    if (!(it.key() == CloudRecordZoneID::defaultZone())) doomed.push_back(it.key());
  // Batches of kZoneBatchSize: 650 zones go as 300, 300 and 50; the first failing batch stops the
  // rest.
  for (size_t start = 0; start < doomed.size(); start += kZoneBatchSize) {
    const std::vector<CloudRecordZoneID> batch(
        doomed.begin() + qsizetype(start), doomed.begin() + qsizetype(std::min(doomed.size(), start + kZoneBatchSize)));
    auto removal = std::make_shared<CloudModifyRecordZonesOperation>(std::vector<CloudRecordZone>{}, batch);
    std::optional<CloudError> removalError;
    removal->modifyRecordZonesCompletionBlock = [&](const auto&, const auto&, const std::optional<CloudError>& error) {
      removalError = error;
    };
    device_.run(removal);
    // Uploading now would mix the restored data with what is left of the old;
    // iCloud stays off until the user tries again.
    if (removalError) {
      fail(removalError->localizedDescription());
      return false;
    }
  }
  return true;
}

void RestoreManager::initializeCloudEnvironment() {
  reachStep(QStringLiteral("initialize"));
  postEvent(QStringLiteral("Initializing the sync database for Tidewell…"));
  Settings& settings = Settings::shared();
  settings.setDefaultUseCloudKit(true);
  // The cloud bookkeeping starts over: no snapshot upload, not subscribed, last clean date now.
  settings.setSnapshotLastUpload(std::nullopt);
  settings.setDefaultCloudKitSubscribed(false);
  settings.setSyncLastCleanDate(device_.clock().now());
  // An account check error is only logged; the upload still runs.
  if (const std::optional<Error> error = CloudAccountCheck(device_).run(true))
    logWhenEnabled(error->localizedDescription);
  uploadAfterRestore();
}

void RestoreManager::uploadAfterRestore() {
  postEvent(QStringLiteral("Uploading data to the sync database…"));
  // The wizard closes a moment later, while the upload goes on.
  closeTimer_->schedule(kCloseDelayMilliseconds, 0,
                        [] { NotificationCenter::defaultCenter().post(restoreNotification, closeEvent); });
  CloudUploads uploads(device_);
  // The three uploads run in this order; each error is logged and the next upload still runs.
  for (const auto& upload : {&CloudUploads::uploadFolders, &CloudUploads::uploadFeeds, &CloudUploads::uploadArchive})
    if (const std::optional<Error> error = (uploads.*upload)()) logWhenEnabled(error->localizedDescription);
  // The cloud half of a full sync; the feeds themselves follow with the next
  // regular refresh, which the end of this one arms.
  SyncManager& syncManager = syncManager_;
  // The restore flag stays set until the sync ends, so startRestore refuses a new restore
  // meanwhile.
  syncManager.setSyncing(true);
  // On completion, successful or not, the restore-completed notice goes out, both flags clear and
  // the next sync is armed at the refresh interval.
  CloudSync(device_, syncManager.syncQueue()).performCloudSync([&syncManager](bool) {
    NotificationCenter::defaultCenter().post(QStringLiteral("databaseRestoreCompleted"));
    syncManager.setRestoreInProgress(false);
    syncManager.setSyncing(false);
    syncManager.initNextSync(SyncManager::refreshIntervalSeconds());
  });
}

}  // namespace tidewell
