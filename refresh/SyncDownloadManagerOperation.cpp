#include "refresh/SyncDownloadManagerOperation.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/runtime/MainQueue.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/runtime/OneShotTimer.h"
#include "refresh/FreshDownloads.h"
#include "refresh/SaveError.h"
#include "refresh/SyncDownloadOperation.h"
#include "refresh/SyncJSONFeedOperation.h"
#include "refresh/SyncManager.h"
#include "store/Channel.h"
#include "store/LogWriter.h"
#include "store/NotificationNames.h"
#include "store/Settings.h"
#include "store/StoragePredicates.h"

#include <QUrl>

#include <map>

namespace tidewell {

namespace {

// From this many feeds on, the downloads leave saving and posting to the end of the run.
constexpr int kFeedsForSingleSave = 200;
const QString kRedditDomain = QStringLiteral("reddit.com");

std::mutex factoriesMutex;
std::map<SyncDownloadManagerOperation::SourceKind, SyncDownloadManagerOperation::DownloadFactory>&
factories() {
  static std::map<SyncDownloadManagerOperation::SourceKind, SyncDownloadManagerOperation::DownloadFactory>
      table;
  return table;
}

SyncDownloadManagerOperation::DownloadFactory factory(SyncDownloadManagerOperation::SourceKind kind) {
  std::lock_guard lock(factoriesMutex);
  auto found = factories().find(kind);
  return found == factories().end() ? nullptr : found->second;
}

// The feed's own refresh interval has not run out yet.
bool isWithinOwnInterval(Channel* feed) {
  if (!Settings::shared().defaultUseFeedIntervalData()) return false;
  const std::optional<QDateTime> date = feed->date();
  const std::optional<qint64> interval = feed->interval();
  if (!date || !interval || *interval < 1) return false;
  return date->addSecs(*interval) > QDateTime::currentDateTimeUtc();
}

}  // namespace

SyncDownloadManagerOperation::SyncDownloadManagerOperation(Clock& clock)
    : timer_(std::make_unique<OneShotTimer>(clock)), interimTimer_(std::make_unique<OneShotTimer>(clock)) {
  downloadQueue_.setName(QStringLiteral("Downloads"));
}

SyncDownloadManagerOperation::~SyncDownloadManagerOperation() = default;

void SyncDownloadManagerOperation::setDownloadFactory(SourceKind kind, DownloadFactory factory) {
  std::lock_guard lock(factoriesMutex);
  factories()[kind] = std::move(factory);
}

SyncDownloadManagerOperation::DownloadFactory SyncDownloadManagerOperation::downloadFactory(SourceKind kind) {
  return factory(kind);
}

bool SyncDownloadManagerOperation::isRedditListing(const QString& address) {
  const QUrl url(address);
  if (!url.isValid() || !url.host().contains(kRedditDomain)) return false;
  return address.contains(QLatin1String(".rss")) || address.contains(QLatin1String(".json")) ||
         address.contains(QLatin1String("search.xml"));
}

UpdatePolicy SyncDownloadManagerOperation::updatePolicy() const {
  std::lock_guard lock(mutex_);
  return updatePolicy_;
}

qint64 SyncDownloadManagerOperation::watchdogSeconds(int downloadCount) {
  const qint64 fixed = Settings::shared().defaultDownloadTimeout();
  if (fixed != 0) return fixed;
  return std::max<qint64>(30, (downloadCount / 100) * 25);
}

void SyncDownloadManagerOperation::start() {
  if (!beginExecution()) return;
  NotificationCenter::defaultCenter().post(QString(SyncManager::syncStatusUpdateNotification),
                                           QStringLiteral("Downloading new articles…"));
  downloadQueue_.setMaxConcurrentOperationCount(kConcurrentDownloads);
  const QDateTime startDate = StorageCommon::removalCutoffDate();
  auto self = std::static_pointer_cast<SyncDownloadManagerOperation>(shared_from_this());
  managedObjectContext()->perform([self, startDate] { self->startRun(startDate); });
}

void SyncDownloadManagerOperation::cancel() {
  timer_->cancel();
  interimTimer_->cancel();
  bool wasRunning = false;
  {
    std::lock_guard lock(mutex_);
    wasRunning = remainingDownloads_ > 0 && !runEnded_;
    runEnded_ = true;
  }
  dropWaitingDownloads();
  downloadQueue_.cancelAllOperations();
  if (wasRunning) saveWhatCameIn();
  SyncOperation::cancel();
}

void SyncDownloadManagerOperation::startRun(const QDateTime& startDate) {
  if (isFinished()) return;
  askedByUser_ = SyncManager::shared().runAskedByUser();
  ManagedObjectContext& context = *managedObjectContext();
  FetchRequest request(
      Channel::entity(), Predicate::fromFormat(QStringLiteral("system == 0")),
      {SortDescriptor(QStringLiteral("type"), true), SortDescriptor(QStringLiteral("date"), false)});
  StoreError error;
  const std::vector<ManagedObject*> rows = context.fetch(request, &error);
  if (!error.message.isEmpty() || rows.empty()) {
    finish();
    return;
  }
  std::vector<Channel*> feeds;
  feeds.reserve(rows.size());
  for (ManagedObject* row : rows) {
    if (auto* feed = qobject_cast<Channel*>(row)) feeds.push_back(feed);
  }

  const bool singleSave = feeds.size() >= size_t(kFeedsForSingleSave) ||
                          UserDefaults::standard().boolForKey(QStringLiteral("syncBlockUpdates"));
  {
    std::lock_guard lock(mutex_);
    updatePolicy_ = singleSave ? UpdatePolicy::never : UpdatePolicy::standard;
  }

  // Feeds whose kind is not known yet come last, after every typed one.
  std::vector<std::shared_ptr<SyncDownloadBaseOperation>> downloads;
  std::vector<Channel*> deferred;
  scheduleDownloads(feeds, true, deferred, startDate, downloads);
  std::vector<Channel*> none;
  scheduleDownloads(deferred, false, none, startDate, downloads);

  if (downloads.empty()) {
    if (endRun()) context.perform([self = shared_from_this(), this] { finishRun(); });
    return;
  }
  {
    std::lock_guard lock(mutex_);
    if (runEnded_) return;
    remainingDownloads_ = int(downloads.size());
  }
  auto self = std::static_pointer_cast<SyncDownloadManagerOperation>(shared_from_this());
  timer_->schedule(watchdogSeconds(int(downloads.size())) * 1000, 0, [self] { self->watchdogFired(); });
  if (updatePolicy() == UpdatePolicy::never)
    interimTimer_->schedule(kInterimSaveSeconds * 1000, 0, [self] {
      self->managedObjectContext()->perform([self] { self->saveInterim(); });
    });
  for (const std::shared_ptr<SyncDownloadBaseOperation>& download : downloads)
    download->setCompletionBlock([self] { self->childFinished(); });
  {
    std::lock_guard lock(mutex_);
    waitingDownloads_.assign(downloads.begin(), downloads.end());
  }
  queueDownloads();
}

// The queue is handed a few downloads at a time: a cancel then has little to call
// off, and a run of a hundred thousand feeds holds no more in the queue than one of a
// hundred.
void SyncDownloadManagerOperation::queueDownloads() {
  for (;;) {
    std::shared_ptr<SyncDownloadBaseOperation> download;
    {
      std::lock_guard lock(mutex_);
      if (runEnded_ || waitingDownloads_.empty() || queuedDownloads_ >= kQueuedDownloads) return;
      download = std::move(waitingDownloads_.front());
      waitingDownloads_.pop_front();
      ++queuedDownloads_;
    }
    downloadQueue_.addOperation(download);
    bool ended = false;
    {
      std::lock_guard lock(mutex_);
      ended = runEnded_;
    }
    // A run that ended while this one was handed over did not cancel it.
    if (ended) download->cancel();
  }
}

// Downloads that never reached the queue are let go unstarted; they hold nothing
// but their feed.
void SyncDownloadManagerOperation::dropWaitingDownloads() {
  std::deque<std::shared_ptr<SyncDownloadBaseOperation>> dropped;
  std::lock_guard lock(mutex_);
  dropped.swap(waitingDownloads_);
}

void SyncDownloadManagerOperation::scheduleDownloads(
    const std::vector<Channel*>& feeds, bool deferral, std::vector<Channel*>& deferred,
    const QDateTime& startDate, std::vector<std::shared_ptr<SyncDownloadBaseOperation>>& downloads) {
  for (Channel* feed : feeds) {
    if (!feed->url()) continue;
    if (deferral && !feed->type()) {
      deferred.push_back(feed);
      continue;
    }
    if (std::shared_ptr<SyncDownloadBaseOperation> download = makeDownload(feed, startDate)) {
      download->setManagedObjectContext(contextReference(), networkTasks());
      download->setBackground(false);
      downloads.push_back(std::move(download));
    }
  }
}

std::shared_ptr<SyncDownloadBaseOperation> SyncDownloadManagerOperation::makeDownload(
    Channel* feed, const QDateTime& startDate) const {
  // Within the refresh interval, and within a few minutes also when the user refreshes
  // only by hand; a refresh the user asks for asks every feed.
  constexpr qint64 kFreshForAtLeastSeconds = 5 * 60;
  if (!askedByUser_ &&
      FreshDownloads::shared().take(feed->guid().value_or(QString()), QDateTime::currentDateTimeUtc(),
                                    std::max(SyncManager::refreshIntervalSeconds(), kFreshForAtLeastSeconds)))
    return nullptr;
  const QString type = feed->type().value_or(QString());
  if (type == QLatin1String("mastodon")) {
    const DownloadFactory mastodon = factory(SourceKind::mastodon);
    return mastodon ? mastodon(feed, startDate, UpdatePolicy::standard) : nullptr;
  }
  if (type == QLatin1String("twitter")) return nullptr;
  if (type == QLatin1String("json"))
    return std::make_shared<SyncJSONFeedOperation>(feed, startDate, UpdatePolicy::standard);
  if (isWithinOwnInterval(feed)) return nullptr;
  const UpdatePolicy policy = updatePolicy();
  if (isRedditListing(*feed->url())) {
    if (const DownloadFactory reddit = factory(SourceKind::reddit)) return reddit(feed, startDate, policy);
  }
  return std::make_shared<SyncDownloadOperation>(feed, startDate, policy);
}

void SyncDownloadManagerOperation::childFinished() {
  {
    std::lock_guard lock(mutex_);
    --queuedDownloads_;
  }
  queueDownloads();
  {
    std::lock_guard lock(mutex_);
    if (--remainingDownloads_ > 0) return;
  }
  // The last download has finished: its merge is in the context already, so the end
  // step queued behind it saves what the whole run stored.
  timer_->cancel();
  interimTimer_->cancel();
  if (endRun()) managedObjectContext()->perform([self = shared_from_this(), this] { finishRun(); });
}

// Only while the run goes on: its end saves anyway. A failed save is left to the
// end step, which tries again and reports it.
void SyncDownloadManagerOperation::saveInterim() {
  {
    std::lock_guard lock(mutex_);
    if (runEnded_) return;
  }
  if (!managedObjectContext()->hasChanges() || managedObjectContext()->save()) return;
  MainQueue::async([] { NotificationCenter::defaultCenter().post(QString(NotificationName::itemsUpdated)); });
}

// A cancelled run keeps what its finished downloads merged: after a quit those
// articles are not fetched again. The save waits in the context behind the merges
// under way, and whoever drains the context for the quit waits for it.
void SyncDownloadManagerOperation::saveWhatCameIn() {
  ManagedObjectContext* context = managedObjectContext();
  context->perform([self = shared_from_this(), context] {
    if (!context->hasChanges()) return;
    if (const std::optional<StoreError> error = context->save()) {
      StorageCommon::log(QStringLiteral("The articles of a cancelled refresh could not be saved: ") +
                         error->message);
      return;
    }
    MainQueue::async(
        [] { NotificationCenter::defaultCenter().post(QString(NotificationName::itemsUpdated)); });
  });
}

void SyncDownloadManagerOperation::watchdogFired() {
  timer_->cancel();
  interimTimer_->cancel();
  if (!endRun()) return;
  // Only the downloads under way were kept waiting; the ones that never started
  // say nothing about their feeds.
  for (const std::shared_ptr<Operation>& operation : downloadQueue_.operations()) {
    auto download = std::dynamic_pointer_cast<SyncDownloadBaseOperation>(operation);
    if (download && download->isExecuting()) download->noteTimedOut();
  }
  dropWaitingDownloads();
  downloadQueue_.cancelAllOperations();
  managedObjectContext()->perform([self = shared_from_this(), this] { finishRun(); });
}

bool SyncDownloadManagerOperation::endRun() {
  std::lock_guard lock(mutex_);
  if (runEnded_) return false;
  runEnded_ = true;
  return true;
}

void SyncDownloadManagerOperation::finishRun() {
  if (std::optional<StoreError> error = managedObjectContext()->save()) {
    finish(saveError(*error));
    return;
  }
  if (updatePolicy() == UpdatePolicy::never)
    MainQueue::async(
        [] { NotificationCenter::defaultCenter().post(QString(NotificationName::itemsUpdated)); });
  Settings::shared().setDefaultLastDownloadDate(QDateTime::currentDateTimeUtc());
  finish();
}

}  // namespace tidewell
