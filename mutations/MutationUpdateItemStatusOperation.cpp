/*
 * Marks one article read, unread, starred or unstarred. apply fetches the article and changes it
 * through applyChange with the current UTC time. It recounts the affected feed counter, stamps
 * modified, then saves through OwnChanges and calls announce. applyChange, isInTargetState,
 * recountFeed and changesReadState are static so that the batch operation uses the same rules.
 * announce posts on the main queue and posts nothing if the operation was cancelled by then.
 */
#include "mutations/MutationUpdateItemStatusOperation.h"

#include "mutations/MutationManager.h"
#include "mutations/MutationSteps.h"
#include "mutations/OwnChanges.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/runtime/MainQueue.h"
#include "platform/runtime/NotificationCenter.h"
#include "refresh/SaveError.h"
#include "refresh/SyncManager.h"
#include "store/Channel.h"
#include "store/Item.h"
#include "store/NotificationNames.h"
#include "store/Settings.h"
#include "store/StoragePredicates.h"

namespace tidewell {

using Type = MutationManagerOperationType;

MutationUpdateItemStatusOperation::MutationUpdateItemStatusOperation(QString itemGuid, QString channelGuid,
                                                                     MutationManagerOperationType operationType)
    : itemGuid_(std::move(itemGuid)), channelGuid_(std::move(channelGuid)), operationType_(operationType) {}

MutationUpdateItemStatusOperation::~MutationUpdateItemStatusOperation() = default;

void MutationUpdateItemStatusOperation::applyChange(Item& item, MutationManagerOperationType type,
                                                    const QDateTime& now, bool removeDeliveredNotification) {
  switch (type) {
    case Type::statusRead:
      // Only the read case removes a delivered notification, and only when the caller passes true.
      item.setRead(now);
      if (removeDeliveredNotification) MutationSteps::removeDeliveredNotification(item);
      break;
    case Type::statusUnread:
      item.setRead(std::nullopt);
      break;
    case Type::statusStarred:
      // Starring and unstarring set the date and the unstarred flag together.
      item.setStarred(now);
      item.setUnstarred(false);
      break;
    case Type::statusUnstarred:
      item.setStarred(std::nullopt);
      item.setUnstarred(true);
      break;
  }
}

bool MutationUpdateItemStatusOperation::isInTargetState(const Item& item, MutationManagerOperationType type) {
  switch (type) {
    case Type::statusRead:
      return item.read().has_value();
    case Type::statusUnread:
      return !item.read().has_value();
    case Type::statusStarred:
      return item.starred().has_value();
    case Type::statusUnstarred:
      return !item.starred().has_value();
  }
  // Reached only for a value outside the four cases above, which then never counts as being in the
  // target state.
  return false;
}

void MutationUpdateItemStatusOperation::recountFeed(Channel& feed, MutationManagerOperationType type,
                                                    ManagedObjectContext& context) {
  // Read and unread recount the unread counter; the two star types recount the starred one.
  if (changesReadState(type))
    feed.setUnread(StorageCommon::unreadCount(context, &feed));
  else
    feed.setStarred(StorageCommon::starredCount(context, &feed));
}

void MutationUpdateItemStatusOperation::start() {
  if (!beginExecution()) return;
  managedObjectContext()->perform([this, self = shared_from_this()] { apply(); });
}

void MutationUpdateItemStatusOperation::apply() {
  ManagedObjectContext& context = *managedObjectContext();
  OwnChanges changes(context);
  Item* item = MutationManager::fetchItem(itemGuid_, channelGuid_, &context);
  // An article without a feed is handled like a missing one, and nothing is changed.
  Channel* feed = item ? item->itemChannel() : nullptr;
  if (!feed) return finish();

  const QDateTime now = QDateTime::currentDateTimeUtc();
  // Unlike the batch, this does not check isInTargetState first, so an article already in that
  // state is still stamped and saved.
  applyChange(*item, operationType_, now, Settings::shared().defaultAutoDeleteNotifications());
  // Kept in a member because announce reads it after the save.
  if (operationType_ == Type::statusStarred) itemStarred_ = true;
  recountFeed(*feed, operationType_, context);
  item->setModified(now);
  MutationSteps::markChangedIfSynced(*item);

  // A snapshot is replacing the store: the change would be written into the store
  // that is going away.
  if (SyncManager::shared().switching()) {
    changes.revert();
    return finish();
  }
  // Only star changes recount favourites; read changes leave them alone.
  if (!changesReadState(operationType_)) StorageCommon::updateFavoritesCount(context);
  if (const std::optional<StoreError> error = changes.save()) return finish(saveError(*error));
  announce();
  finish();
}

void MutationUpdateItemStatusOperation::announce() {
  QVariantMap userInfo{{NotificationName::itemGuidKey, itemGuid_}, {NotificationName::channelGuidKey, channelGuid_}};
  const bool readChange = changesReadState(operationType_);
  if (!readChange) userInfo.insert(NotificationName::starredKey, itemStarred_);
  // The lambda keeps the operation alive so isCancelled can be checked when it runs on the main
  // queue.
  MainQueue::async([self = std::static_pointer_cast<MutationUpdateItemStatusOperation>(shared_from_this()),
                    userInfo, readChange] {
    if (self->isCancelled()) return;
    // Only read changes ask for an unread-count update.
    if (readChange) MutationManager::shared().scheduleUnreadCountUpdate();
    NotificationCenter::defaultCenter().post(NotificationName::itemUpdated, QVariant(), userInfo);
  });
}

}  // namespace tidewell
