#include "mutations/MutationManager.h"

#include "mutations/MutationAdhocDownloadOperation.h"
#include "mutations/MutationCloudServices.h"
#include "mutations/MutationDeleteFeedOperation.h"
#include "mutations/MutationDeleteGroupOperation.h"
#include "mutations/MutationUpdateAllCounts.h"
#include "mutations/MutationUpdateFeed.h"
#include "mutations/MutationUpdateFeedStatusOperation.h"
#include "mutations/MutationUpdateFeedTitle.h"
#include "mutations/MutationUpdateGroup.h"
#include "mutations/MutationUpdateGroupStandard.h"
#include "mutations/MutationUpdateGroupStatusOperation.h"
#include "mutations/MutationUpdateGroupTitle.h"
#include "mutations/MutationUpdateItemDisplayDataOperation.h"
#include "mutations/MutationUpdateItemOperation.h"
#include "mutations/MutationUpdateItemReaderOperation.h"
#include "mutations/MutationUpdateItemStatusOperation.h"
#include "mutations/MutationUpdateSystemCounts.h"
#include "mutations/OwnChanges.h"
#include "platform/runtime/MainQueue.h"
#include "store/Settings.h"
#include "store/Tombstone.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/predicate/ObjectReference.h"
#include "platform/runtime/OneShotTimer.h"
#include "refresh/SyncManager.h"
#include "refresh/SyncManagerDelegate.h"
#include "platform/runtime/NotificationCenter.h"
#include "store/Category.h"
#include "store/Channel.h"
#include "store/Item.h"

namespace tidewell {

namespace {

// The name of the shared cloud zone whose article records are named by the
// article's identifier.
const QString kItemZone = QStringLiteral("Item Zone");

template <typename T>
T* firstMatch(ManagedObjectContext* context, const QString& entity, const Predicate& predicate) {
  if (!context) return nullptr;
  const std::vector<ManagedObject*> found = context->fetch(FetchRequest(entity, predicate));
  return found.empty() ? nullptr : qobject_cast<T*>(found.front());
}

}  // namespace

MutationManager& MutationManager::shared() {
  static MutationManager* const instance = [] {
    auto* manager = new MutationManager(Clock::system(), SyncManager::shared());
    MutationServices::install(manager);
    MutationUpdateFeed::installFeedUpdates();
    return manager;
  }();
  return *instance;
}

MutationManager::MutationManager(Clock& clock, SyncManager& syncManager)
    : clock_(clock), syncManager_(syncManager), unreadTimer_(std::make_unique<OneShotTimer>(clock)) {
  // One recount at a time: two side by side could save an older count over a newer one.
  unreadQueue_.setMaxConcurrentOperationCount(1);
}

MutationManager::~MutationManager() = default;

void MutationManager::enqueue(OperationQueue& queue, const std::shared_ptr<Operation>& operation,
                              Operation::QueuePriority priority, Operation::QualityOfService quality,
                              Completion completion) {
  operation->setQueuePriority(priority);
  operation->setQualityOfService(quality);
  if (completion) operation->setCompletionBlock(std::move(completion));
  queue.addOperation(operation);
}

void MutationManager::updateItemStatus(const Item& item, MutationManagerOperationType type, Completion completion) {
  const Channel* feed = item.itemChannel();
  const std::optional<QString> channelGuid = feed ? feed->guid() : std::nullopt;
  const std::optional<QString> itemGuid = item.guid();
  const std::optional<QString> identifier = item.identifier();
  if (!channelGuid || !itemGuid || !identifier) return;
  auto status = std::make_shared<MutationUpdateItemStatusOperation>(*itemGuid, *channelGuid, type);
  enqueue(syncManager_.serviceQueue(), status, Operation::QueuePriority::VeryHigh,
          Operation::QualityOfService::UserInteractive, std::move(completion));
  MutationCloudServices* cloud = MutationCloudServices::reachable();
  std::shared_ptr<SyncOperation> upload =
      cloud ? cloud->makeItemStatusUpload(*itemGuid, *identifier, *channelGuid, type) : nullptr;
  if (!upload) return;
  upload->addDependency(status);
  enqueue(syncManager_.serviceQueue(), upload, Operation::QueuePriority::Normal,
          Operation::QualityOfService::UserInitiated, {});
}

void MutationManager::updateItemReader(const Item& item, const std::optional<QString>& reader,
                                       const std::optional<QString>& poster, qint64 engine, Completion completion) {
  const Channel* feed = item.itemChannel();
  const std::optional<QString> channelGuid = feed ? feed->guid() : std::nullopt;
  const std::optional<QString> itemGuid = item.guid();
  if (!channelGuid || !itemGuid) return;
  enqueue(syncManager_.serviceQueue(),
          std::make_shared<MutationUpdateItemReaderOperation>(*itemGuid, *channelGuid, reader, poster, engine),
          Operation::QueuePriority::VeryHigh, Operation::QualityOfService::UserInitiated,
          completion ? std::move(completion) : [] {});
}

void MutationManager::updateItemDisplayData(const ObjectID& objectID, const std::optional<QString>& poster,
                                            const std::optional<QString>& summary, Completion completion) {
  enqueue(syncManager_.serviceQueue(),
          std::make_shared<MutationUpdateItemDisplayDataOperation>(objectID, poster, summary, true),
          Operation::QueuePriority::Normal, Operation::QualityOfService::Default, std::move(completion));
}

void MutationManager::updateItem(const QString& itemGuid, const QString& channelGuid, const QDateTime& modified,
                                 const std::optional<QDateTime>& read, const std::optional<QDateTime>& starred,
                                 Completion completion) {
  enqueue(syncManager_.serviceQueue(),
          std::make_shared<MutationUpdateItemOperation>(itemGuid, channelGuid, modified, read, starred),
          Operation::QueuePriority::VeryHigh, Operation::QualityOfService::UserInitiated, std::move(completion));
}

void MutationManager::markAllRead(const ManagedObject* object, Completion completion) {
  std::shared_ptr<Operation> operation;
  if (const auto* feed = qobject_cast<const Channel*>(object)) {
    if (const std::optional<QString> guid = feed->guid())
      operation = std::make_shared<MutationUpdateFeedStatusOperation>(*guid);
  } else if (const auto* folder = qobject_cast<const Category*>(object)) {
    if (const std::optional<QString> guid = folder->guid())
      operation = std::make_shared<MutationUpdateGroupStatusOperation>(*guid);
  }
  if (!operation) {
    if (completion) completion();
    return;
  }
  enqueue(syncManager_.serviceQueue(), operation, Operation::QueuePriority::VeryHigh,
          Operation::QualityOfService::UserInteractive, std::move(completion));
}

void MutationManager::reloadFeed(const Channel& channel, const QDateTime& startDate, Completion completion) {
  const std::optional<QString> guid = channel.guid();
  if (!guid) return;
  enqueue(syncManager_.serviceQueue(), std::make_shared<MutationAdhocDownloadOperation>(*guid, startDate),
          Operation::QueuePriority::VeryHigh, Operation::QualityOfService::UserInitiated,
          completion ? std::move(completion) : [] {});
}

void MutationManager::renameFeed(const Channel& channel, const std::optional<QString>& title) {
  const std::optional<QString> guid = channel.guid();
  if (!guid) return;
  enqueue(syncManager_.serviceQueue(), std::make_shared<MutationUpdateFeedTitle>(*guid, title),
          Operation::QueuePriority::Normal, Operation::QualityOfService::Default, {});
}

void MutationManager::deleteFeed(const Channel& channel) {
  const std::optional<QString> guid = channel.guid();
  if (!guid) return;
  enqueue(syncManager_.serviceQueue(), std::make_shared<MutationDeleteFeedOperation>(*guid),
          Operation::QueuePriority::Normal, Operation::QualityOfService::Default, {});
}

bool MutationManager::resyncFeed(const Channel& channel, Completion completion, Completion queued) {
  const std::optional<QString> guid = channel.guid();
  MutationCloudServices* cloud = MutationCloudServices::installed();
  std::shared_ptr<SyncOperation> resync = guid && cloud ? cloud->makeFeedResync(*guid) : nullptr;
  if (!resync) return false;
  if (queued) queued();
  enqueue(syncManager_.serviceQueue(), resync, Operation::QueuePriority::Normal,
          Operation::QualityOfService::Default, std::move(completion));
  return true;
}

void MutationManager::setSnapshotRestore(SnapshotRestore restore) {
  std::lock_guard lock(snapshotMutex_);
  snapshotRestore_ = std::move(restore);
}

namespace {

// The snapshot threshold that never restores a snapshot by itself.
constexpr qint64 kNoSnapshotRestore = 999999999;

void tellSyncEnded(SyncManager& syncManager, bool initiatedByPurging) {
  MainQueue::async([&syncManager, initiatedByPurging] {
    if (SyncManagerDelegate* delegate = syncManager.delegate()) delegate->syncEnded(initiatedByPurging);
  });
}

}  // namespace

void MutationManager::resyncAll(Completion completion) {
  for (OperationQueue* queue :
       {&syncManager_.syncQueue(), &syncManager_.serviceQueue(), &syncManager_.tokenQueue()})
    queue->cancelAllOperations();
  syncManager_.stopAll();
  syncManager_.setSyncing(true);
  syncManager_.setRestoring(false);
  MainQueue::async([this] {
    if (SyncManagerDelegate* delegate = syncManager_.delegate()) delegate->syncStarted();
  });
  Settings::shared().setDefaultLastSyncDate(std::nullopt);
  NotificationCenter::defaultCenter().post(QString(SyncManager::syncStatusUpdateNotification),
                                           QStringLiteral("Preparing resync all operation…"));

  auto queueResync = [this, completion] {
    MutationCloudServices* cloud = MutationCloudServices::installed();
    if (std::shared_ptr<SyncOperation> resync = cloud ? cloud->makeResyncAll(true, false) : nullptr) {
      enqueue(syncManager_.serviceQueue(), resync, Operation::QueuePriority::Normal,
              Operation::QualityOfService::Default, completion);
      return;
    }
    // Without the cloud sync nothing can come back: nothing is cleared.
    syncManager_.setSyncing(false);
    tellSyncEnded(syncManager_, false);
    if (completion) completion();
  };
  SnapshotRestore restore;
  {
    std::lock_guard lock(snapshotMutex_);
    restore = snapshotRestore_;
  }
  if (!restore || Settings::shared().snapshotThreshold() == kNoSnapshotRestore || syncManager_.restoring())
    return queueResync();
  restore([this, completion, queueResync](bool restored) {
    if (!restored) return queueResync();
    if (completion) completion();
    syncManager_.performCloudSync([this](bool) {
      syncManager_.setRestoring(false);
      syncManager_.setSyncing(false);
      tellSyncEnded(syncManager_, false);
    });
  });
}

void MutationManager::resyncAllAfterPurge() {
  MutationCloudServices* cloud = MutationCloudServices::installed();
  if (std::shared_ptr<SyncOperation> resync = cloud ? cloud->makeResyncAll(true, true) : nullptr)
    enqueue(syncManager_.serviceQueue(), resync, Operation::QueuePriority::Normal,
            Operation::QualityOfService::Default, {});
}

void MutationManager::renameGroup(const Category& category, const std::optional<QString>& title) {
  const std::optional<QString> guid = category.guid();
  if (!guid) return;
  enqueue(syncManager_.serviceQueue(), std::make_shared<MutationUpdateGroupTitle>(*guid, title),
          Operation::QueuePriority::Normal, Operation::QualityOfService::Default, {});
}

void MutationManager::updateGroup(const QString& guid, const QString& title, qint64 position, Completion completion) {
  enqueue(syncManager_.serviceQueue(), std::make_shared<MutationUpdateGroup>(guid, title, position, false),
          Operation::QueuePriority::Normal, Operation::QualityOfService::Default, std::move(completion));
}

void MutationManager::updateGroupStandard(const Category& category, bool standard) {
  const std::optional<QString> guid = category.guid();
  if (!guid) return;
  enqueue(syncManager_.serviceQueue(), std::make_shared<MutationUpdateGroupStandard>(*guid, standard),
          Operation::QueuePriority::VeryHigh, Operation::QualityOfService::UserInitiated, {});
}

void MutationManager::deleteGroup(const Category& category) {
  const std::optional<QString> guid = category.guid();
  if (!guid) return;
  enqueue(syncManager_.serviceQueue(), std::make_shared<MutationDeleteGroupOperation>(*guid),
          Operation::QueuePriority::Normal, Operation::QualityOfService::Default, {});
}

void MutationManager::performOnMainQueue(std::function<void()> block) { MainQueue::async(std::move(block)); }

void MutationManager::addTombstone(const QString& table, const QString& attribute, const QString& id,
                                   ManagedObjectContext* context) {
  if (!context) return;
  OwnChanges changes(*context);
  if (!Tombstone::recordDeletion(*context, table, attribute, id, QDateTime::currentDateTimeUtc())) return;
  changes.save();
}

Channel* MutationManager::fetchChannel(const QString& guid, ManagedObjectContext* context) {
  return firstMatch<Channel>(context, Channel::entity(), Predicate::fromFormat(QStringLiteral("guid == %@"), {guid}));
}

Category* MutationManager::fetchCategory(const QString& guid, ManagedObjectContext* context) {
  return firstMatch<Category>(context, Category::entity(),
                              Predicate::fromFormat(QStringLiteral("guid == %@"), {guid}));
}

Item* MutationManager::fetchItem(const QString& guid, const QString& channelGuid, ManagedObjectContext* context) {
  if (channelGuid == kItemZone)
    return firstMatch<Item>(context, Item::entity(), Predicate::fromFormat(QStringLiteral("identifier == %@"), {guid}));
  Channel* channel = fetchChannel(channelGuid, context);
  if (!channel) return nullptr;
  return firstMatch<Item>(
      context, Item::entity(),
      Predicate::fromFormat(QStringLiteral("guid == %@ AND item_channel == %@"),
                            {guid, QVariant::fromValue(ObjectReference::of(*channel))}));
}

Channel* MutationManager::fetchChannel(const QString& guid, ManagedObjectContext& context) {
  return fetchChannel(guid, &context);
}

void MutationManager::scheduleUnreadCountUpdate() {
  std::lock_guard lock(unreadMutex_);
  // A recount already armed, or waiting to begin, counts this change too. Later
  // requests never push it back: a refresh asks after every feed it saves, and a
  // recount that waited for a quiet moment would leave the counts behind the list
  // until the whole refresh had ended. One already counting may have read the
  // rows before this change was saved, so another one follows it.
  if (unreadRequested_) return;
  for (const std::shared_ptr<Operation>& recount : unreadQueue_.operations())
    if (!recount->isExecuting() && !recount->isFinished()) return;
  const qint64 delay =
      syncManager_.syncing() ? kUnreadCountDelayWhileSyncingMilliseconds : kUnreadCountDelayMilliseconds;
  unreadRequested_ = true;
  unreadTimer_->schedule(delay, 0, [this] {
    std::lock_guard handOff(unreadMutex_);
    unreadQueue_.addOperation(makeUpdateSystemCounts());
    unreadRequested_ = false;
  });
}

bool MutationManager::unreadCountUpdatePending() {
  std::lock_guard lock(unreadMutex_);
  return unreadRequested_ || unreadQueue_.operationCount() > 0;
}

std::shared_ptr<SyncOperation> MutationManager::makeUpdateAllCounts() {
  return std::make_shared<MutationUpdateAllCounts>();
}

std::shared_ptr<SyncOperation> MutationManager::makeUpdateSystemCounts() {
  return std::make_shared<MutationUpdateSystemCounts>();
}

}  // namespace tidewell
