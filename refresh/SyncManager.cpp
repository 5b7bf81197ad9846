#include "refresh/SyncManager.h"

#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/runtime/MainQueue.h"
#include "platform/runtime/OneShotTimer.h"
#include "refresh/MutationServices.h"
#include "refresh/ReachabilityManager.h"
#include "refresh/SyncDownloadManagerOperation.h"
#include "refresh/SyncItemTruncationOperation.h"
#include "refresh/SyncManagerDelegate.h"
#include "refresh/SyncOperation.h"
#include "store/CoreDataStackManager.h"
#include "store/LogWriter.h"
#include "store/Settings.h"

#include <condition_variable>
#include <mutex>

namespace tidewell {

namespace {

constexpr qint64 kOneDaySeconds = 86400;

void logWhenEnabled(const QString& line) {
  if (Settings::shared().defaultEnableLogging()) StorageCommon::log(line);
}

}  // namespace

SyncManager& SyncManager::shared() {
  static SyncManager* const instance = new SyncManager();
  return *instance;
}

SyncManager::SyncManager(Clock& clock, std::function<bool()> isConnected)
    : clock_(clock),
      isConnected_(std::move(isConnected)),
      noValidiCloudAccount_(QStringLiteral("Tidewell"), 999,
                            QStringLiteral("No usable sync database available")) {
  for (OperationQueue* queue : {&syncQueue_, &serviceQueue_, &cleanQueue_, &indexQueue_, &tokenQueue_})
    queue->setMaxConcurrentOperationCount(1);
}

SyncManager::~SyncManager() = default;

void SyncManager::setRestoring(bool restoring) {
  restoring_.store(restoring);
  if (!restoring) return;
  for (OperationQueue* queue : {&cleanQueue_, &indexQueue_, &serviceQueue_, &tokenQueue_})
    queue->cancelAllOperations();
  drainQueues({&cleanQueue_, &indexQueue_, &serviceQueue_, &tokenQueue_});
  drainSharedBackgroundContext();
}

void SyncManager::setDelegate(SyncManagerDelegate* delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = delegate;
}

void SyncManager::stopAll() {
  indexQueue_.cancelAllOperations();
  cleanQueue_.cancelAllOperations();
  drainQueues({&syncQueue_, &serviceQueue_, &tokenQueue_, &indexQueue_, &cleanQueue_});
  drainSharedBackgroundContext();
}

bool SyncManager::stopAllBeforeQuit(std::chrono::milliseconds bound) {
  const Deadline deadline = std::chrono::steady_clock::now() + bound;
  setBackgroundModus(true);
  cancelNextSync();
  const std::initializer_list<OperationQueue*> queues = {&syncQueue_, &serviceQueue_, &tokenQueue_,
                                                         &indexQueue_, &cleanQueue_};
  for (OperationQueue* queue : queues) queue->cancelAllOperations();
  return drainQueues(queues, deadline) && drainSharedBackgroundContext(deadline);
}

bool SyncManager::drainQueues(std::initializer_list<OperationQueue*> queues, Deadline deadline) {
  for (OperationQueue* queue : queues)
    if (!queue->waitUntilAllOperationsAreFinished(deadline)) return false;
  return true;
}

// A cancelled operation leaves its queue at once, while the perform blocks it
// enqueued may still be waiting in the shared context; quitting or replacing the
// store under them would lose or corrupt their writes. The wait is the queues' own
// (serving the main queue when on the main thread): a block ahead in the context
// may need the main thread before it ends.
bool SyncManager::drainSharedBackgroundContext(Deadline deadline) {
  struct Mark {
    std::mutex mutex;
    std::condition_variable reached;
    bool done = false;
  };
  ManagedObjectContext* context = CoreDataStackManager::shared().backgroundManagedObjectContext();
  // Work of the context itself has nothing ahead of it to wait for.
  if (context->isOnQueue()) return true;
  auto mark = std::make_shared<Mark>();
  context->perform([mark] {
    std::lock_guard lock(mark->mutex);
    mark->done = true;
    mark->reached.notify_all();
  });
  std::unique_lock lock(mark->mutex);
  return MainQueue::waitFor(
      mark->reached, lock, [&mark] { return mark->done; }, deadline);
}

void SyncManager::initNextSync(qint64 seconds) {
  if (syncing() || backgroundModus()) return;
  std::lock_guard lock(mutex_);
  if (intervalTimer_) intervalTimer_->cancel();
  if (seconds <= 0) return;
  if (!intervalTimer_) intervalTimer_ = std::make_unique<OneShotTimer>(clock_);
  intervalTimer_->schedule(seconds * 1000, 0, [this] { sync(); });
  logWhenEnabled(QStringLiteral("initNextSync at ") +
                 LogWriter::dateDescription(clock_.now().addSecs(seconds)));
}

void SyncManager::cancelNextSync() {
  std::lock_guard lock(mutex_);
  if (intervalTimer_) intervalTimer_->cancel();
}

bool SyncManager::isNextSyncScheduled() const {
  std::lock_guard lock(mutex_);
  return intervalTimer_ && intervalTimer_->isScheduled();
}

qint64 SyncManager::refreshIntervalSeconds() {
  return Settings::shared().defaultRefreshInterval() * 60;
}

SyncManager::NextSync SyncManager::nextSyncTimeInterval() const {
  const Settings& settings = Settings::shared();
  const qint64 minutes = settings.defaultRefreshInterval();
  if (minutes < 1) return {0, true};
  const std::optional<QDateTime> lastRefresh =
      settings.defaultUseCloudKit() ? settings.defaultLastSyncDate() : settings.defaultLastDownloadDate();
  // A refresh that never happened is long overdue.
  const QDateTime last = lastRefresh.value_or(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
  const qint64 dueMilliseconds = last.toMSecsSinceEpoch() + minutes * 60 * 1000;
  return {static_cast<double>(dueMilliseconds - clock_.nowMilliseconds()) / 1000.0, false};
}

bool SyncManager::isReachable() const {
  return isConnected_ ? isConnected_() : ReachabilityManager::shared().isConnected();
}

void SyncManager::sync() {
  {
    std::lock_guard entry(entryMutex_);
    if (backgroundModus() || syncing()) return;
    if (!isReachable() || restoreInProgress()) {
      initNextSync(refreshIntervalSeconds());
      return;
    }
    setSyncing(true);
  }
  tellDelegateStarted();

  CloudSync cloudSync;
  {
    std::lock_guard lock(mutex_);
    cloudSync = cloudSync_;
  }
  // The full sync with the cloud belongs to the cloud subsystem; without it, as
  // without a usable account, the local refresh runs.
  if (Settings::shared().defaultUseCloudKit() && cloudSync) {
    cloudSync([this](bool) { endSync(); });
    return;
  }
  performLocalSync([this](bool) { endSync(); });
}

void SyncManager::performCloudSync(std::function<void(bool)> completion) {
  CloudSync cloudSync;
  {
    std::lock_guard lock(mutex_);
    cloudSync = cloudSync_;
  }
  if (cloudSync) return cloudSync(std::move(completion));
  performLocalSync(std::move(completion));
}

void SyncManager::syncAskedByUser() {
  if (syncing()) return;
  askedByUser_ = true;
  sync();
  if (!syncing()) askedByUser_ = false;
}

void SyncManager::endSync() {
  askedByUser_ = false;
  setSyncing(false);
  initNextSync(refreshIntervalSeconds());
  tellDelegateEnded(true);
}

void SyncManager::performLocalSync(std::function<void(bool)> completion) {
  const QDateTime previousUpdate =
      Settings::shared().defaultLastDownloadDate().value_or(clock_.now().addSecs(-kOneDaySeconds));
  logWhenEnabled(QStringLiteral("starting performLocalSync"));

  std::vector<std::shared_ptr<Operation>> chain = localChain(previousUpdate);
  // The end belongs to this chain's own last step: an operation of another chain
  // that happens to be last in the queue could end before this one or never.
  if (completion) {
    if (chain.empty()) {
      endChain(QStringLiteral("ending performLocalSync"));
      completion(true);
      return;
    }
    chain.back()->setCompletionBlock([this, completion = std::move(completion)] {
      endChain(QStringLiteral("ending performLocalSync"));
      completion(true);
    });
  }
  for (const auto& operation : chain) syncQueue_.addOperation(operation);
}

// Every step depends on the one before. The new-article notifications follow the
// recount, so that they run only once the new articles are saved and counted.
std::vector<std::shared_ptr<Operation>> SyncManager::localChain(const QDateTime& previousUpdate) {
  std::vector<std::shared_ptr<Operation>> chain;
  auto append = [&chain](std::shared_ptr<Operation> operation) {
    if (!operation) return;
    if (!chain.empty()) operation->addDependency(chain.back());
    chain.push_back(std::move(operation));
  };
  // The manager's clock also drives the download watchdog, so one clock paces a run.
  append(std::make_shared<SyncDownloadManagerOperation>(clock_));
  append(std::make_shared<SyncItemTruncationOperation>());
  if (MutationServices* mutations = MutationServices::installed()) append(mutations->makeUpdateAllCounts());

  ChainStepFactory notificationStep, widgetStep;
  {
    std::lock_guard lock(mutex_);
    notificationStep = newArticleNotificationStep_;
    widgetStep = widgetExportStep_;
  }
  if (notificationStep) append(notificationStep(previousUpdate));
  if (widgetStep) append(widgetStep(previousUpdate));
  return chain;
}

void SyncManager::endChain(const QString& logLine) {
  setSyncing(false);
  logWhenEnabled(logLine);
}

void SyncManager::setNewArticleNotificationStep(ChainStepFactory factory) {
  std::lock_guard lock(mutex_);
  newArticleNotificationStep_ = std::move(factory);
}

void SyncManager::setWidgetExportStep(ChainStepFactory factory) {
  std::lock_guard lock(mutex_);
  widgetExportStep_ = std::move(factory);
}

void SyncManager::setCloudSync(CloudSync cloudSync) {
  std::lock_guard lock(mutex_);
  cloudSync_ = std::move(cloudSync);
}

SyncManagerDelegate* SyncManager::delegate() const {
  std::lock_guard lock(mutex_);
  return delegate_;
}

// On the main thread (a refresh the user asked for, the one at start) the delegate
// hears of the start at once, ahead of anything the chain then reports: the status
// texts of its steps would otherwise reach the window first and be covered by the
// start's own text for the whole run.
void SyncManager::tellDelegateStarted() {
  if (MainQueue::isCurrent()) {
    if (SyncManagerDelegate* delegate = this->delegate()) delegate->syncStarted();
    return;
  }
  MainQueue::async([this] {
    if (SyncManagerDelegate* delegate = this->delegate()) delegate->syncStarted();
  });
}

void SyncManager::tellDelegateEnded(bool regularSync) {
  MainQueue::async([this, regularSync] {
    if (SyncManagerDelegate* delegate = this->delegate()) delegate->syncEnded(regularSync);
  });
}

}  // namespace tidewell
