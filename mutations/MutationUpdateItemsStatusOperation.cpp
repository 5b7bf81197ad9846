/*
 * Applies one read or starred change to many articles, named by object ID, in a single save.
 * Objects that are missing, and articles already in the target state, are skipped. The rest get
 * applyChange with one shared timestamp, and their distinct feeds are collected. If nothing
 * changed, the operation was cancelled or the store is switching, OwnChanges takes every edit
 * back. Otherwise each feed is recounted once, the context is saved, feedsUpdated is posted, and
 * an upload is queued when cloud services are reachable.
 */
#include "mutations/MutationUpdateItemsStatusOperation.h"

#include "mutations/MutationCloudServices.h"
#include "mutations/MutationManager.h"
#include "mutations/MutationSteps.h"
#include "mutations/MutationUpdateItemStatusOperation.h"
#include "mutations/OwnChanges.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "refresh/SaveError.h"
#include "refresh/SyncManager.h"
#include "store/Channel.h"
#include "store/Item.h"
#include "store/NotificationNames.h"
#include "store/Settings.h"

namespace tidewell {

MutationUpdateItemsStatusOperation::MutationUpdateItemsStatusOperation(std::vector<ObjectID> objectIDs,
                                                                       MutationManagerOperationType operationType)
    : objectIDs_(std::move(objectIDs)),
      operationType_(operationType),
      autoDeleteNotifications_(Settings::shared().defaultAutoDeleteNotifications()) {}

MutationUpdateItemsStatusOperation::~MutationUpdateItemsStatusOperation() = default;

void MutationUpdateItemsStatusOperation::start() {
  if (!beginExecution()) return;
  managedObjectContext()->perform([this, self = shared_from_this()] { apply(); });
}

void MutationUpdateItemsStatusOperation::apply() {
  ManagedObjectContext& context = *managedObjectContext();
  OwnChanges changes(context);
  const QDateTime now = QDateTime::currentDateTimeUtc();
  std::vector<Channel*> feeds;
  int changed = 0;
  for (const ObjectID& id : objectIDs_) {
    auto* item = qobject_cast<Item*>(context.existingObject(id));
    if (!item || MutationUpdateItemStatusOperation::isInTargetState(*item, operationType_)) continue;
    MutationUpdateItemStatusOperation::applyChange(*item, operationType_, now, autoDeleteNotifications_);
    ++changed;
    item->setModified(now);
    Channel* feed = item->itemChannel();
    // A linear search keeps each feed once: three articles of one feed and one of another give two
    // entries.
    if (feed && std::find(feeds.begin(), feeds.end(), feed) == feeds.end()) feeds.push_back(feed);
    MutationSteps::markChangedIfSynced(*item);
  }
  if (changed == 0 || isCancelled() || SyncManager::shared().switching()) {
    changes.revert();
    return finish();
  }
  // Recounting after the loop counts each feed once, with all of its changes in place.
  for (Channel* feed : feeds) MutationUpdateItemStatusOperation::recountFeed(*feed, operationType_, context);
  if (const std::optional<StoreError> error = changes.save()) return finish(saveError(*error));
  if (isCancelled()) return finish();

  MutationManager::shared().scheduleUnreadCountUpdate();
  MutationSteps::postOnMainQueue(NotificationName::feedsUpdated);
  if (MutationCloudServices* cloud = MutationCloudServices::reachable())
    MutationSteps::queueUpload(cloud->makeItemsUpload(), objectIDs_.size() >= 2);
  finish();
}

}  // namespace tidewell
