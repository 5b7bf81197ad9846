#include "mutations/MutationManager.h"

#include "mutations/MutationUpdateAllCounts.h"
#include "mutations/MutationUpdateFeed.h"
#include "mutations/MutationUpdateSystemCounts.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/predicate/ObjectReference.h"
#include "platform/runtime/OneShotTimer.h"
#include "refresh/SyncManager.h"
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
    : clock_(clock), syncManager_(syncManager), unreadTimer_(std::make_unique<OneShotTimer>(clock)) {}

MutationManager::~MutationManager() = default;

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
  if (unreadQueue_.operationCount() > 0) return;
  const qint64 delay =
      syncManager_.syncing() ? kUnreadCountDelayWhileSyncingMilliseconds : kUnreadCountDelayMilliseconds;
  unreadTimer_->schedule(delay, 0, [this] { unreadQueue_.addOperation(makeUpdateSystemCounts()); });
}

std::shared_ptr<SyncOperation> MutationManager::makeUpdateAllCounts() {
  return std::make_shared<MutationUpdateAllCounts>();
}

std::shared_ptr<SyncOperation> MutationManager::makeUpdateSystemCounts() {
  return std::make_shared<MutationUpdateSystemCounts>();
}

}  // namespace tidewell
