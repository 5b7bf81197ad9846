/*
 * Applies a read and starred state that came from another machine to one stored article. start
 * hands apply to the context's queue. apply skips the article when its local modified date is
 * later than the incoming one, writes only the fields that differ, recounts the feed counter each
 * change touches and saves through OwnChanges. After the save it posts itemUpdated on the main
 * queue.
 */
#include "mutations/MutationUpdateItemOperation.h"

#include "mutations/MutationManager.h"
#include "mutations/MutationSteps.h"
#include "mutations/OwnChanges.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "refresh/SaveError.h"
#include "store/Channel.h"
#include "store/Item.h"
#include "store/NotificationNames.h"
#include "store/Settings.h"
#include "store/StoragePredicates.h"

namespace tidewell {

MutationUpdateItemOperation::MutationUpdateItemOperation(QString itemGuid, QString channelGuid, QDateTime modified,
                                                         std::optional<QDateTime> read,
                                                         std::optional<QDateTime> starred)
    : itemGuid_(std::move(itemGuid)),
      channelGuid_(std::move(channelGuid)),
      modified_(std::move(modified)),
      read_(std::move(read)),
      starred_(std::move(starred)) {}

MutationUpdateItemOperation::~MutationUpdateItemOperation() = default;

void MutationUpdateItemOperation::start() {
  if (!beginExecution()) return;
  // The lambda holds a shared pointer to the operation, so it stays alive until the block runs on
  // the context's queue.
  managedObjectContext()->perform([this, self = shared_from_this()] { apply(); });
}

void MutationUpdateItemOperation::apply() {
  ManagedObjectContext& context = *managedObjectContext();
  // Made before the first edit, so a failed save takes back only this operation's changes.
  OwnChanges changes(context);
  Item* item = MutationManager::fetchItem(itemGuid_, channelGuid_, &context);
  // An article no longer in the store ends the operation without an error.
  if (!item) return finish();
  // The local state is newer: it goes to iCloud with the next upload instead.
  if (const std::optional<QDateTime> localModified = item->modified(); localModified && *localModified > modified_)
    return finish();

  // Optionals compare by value: an absent incoming read date against a stored one counts as a
  // change, so the article turns unread.
  const bool readChanged = item->read() != read_;
  if (readChanged) item->setRead(read_);
  const bool starredChanged = item->starred() != starred_;
  if (starredChanged) item->setStarred(starred_);
  item->setSync(1);
  if (Settings::shared().defaultAutoDeleteNotifications() && item->read())
    MutationSteps::removeDeliveredNotification(*item);
  if (Channel* feed = item->itemChannel()) {
    if (readChanged) feed->setUnread(StorageCommon::unreadCount(context, feed));
    if (starredChanged) feed->setStarred(StorageCommon::starredCount(context, feed));
  }
  if (const std::optional<StoreError> error = changes.save()) return finish(saveError(*error));
  // Skipped when nothing changed or the operation was cancelled; the notification below is posted
  // in both cases.
  if ((readChanged || starredChanged) && !isCancelled()) MutationManager::shared().scheduleUnreadCountUpdate();
  // The starred key says whether the incoming state has a starred date, not whether it changed.
  MutationSteps::postOnMainQueue(NotificationName::itemUpdated,
                                 {{NotificationName::itemGuidKey, itemGuid_},
                                  {NotificationName::channelGuidKey, channelGuid_},
                                  {NotificationName::starredKey, starred_.has_value()}});
  finish();
}

}  // namespace tidewell
