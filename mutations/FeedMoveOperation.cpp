/*
 * Moves one feed into another folder. The constructor keeps only object IDs. start sends apply to
 * the context's queue. apply reads both objects again, sets the new folder, position 0 and the
 * modified time, saves, and queues a feed upload.
 */
#include "mutations/FeedMoveOperation.h"

#include "mutations/MutationSteps.h"
#include "mutations/OwnChanges.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "refresh/SaveError.h"
#include "store/Category.h"
#include "store/Channel.h"

namespace tidewell {

// A null row or folder leaves a null ID, and apply then finishes without changing anything.
FeedMoveOperation::FeedMoveOperation(const Channel* sourceRow, const Category* destinationCategory)
    : feedID_(sourceRow ? sourceRow->objectID() : ObjectID()),
      folderID_(destinationCategory ? destinationCategory->objectID() : ObjectID()) {}

FeedMoveOperation::~FeedMoveOperation() = default;

void FeedMoveOperation::start() {
  if (!beginExecution()) return;
  // self keeps the operation alive until the queued block has run.
  managedObjectContext()->perform([this, self = shared_from_this()] { apply(); });
}

void FeedMoveOperation::apply() {
  ManagedObjectContext& context = *managedObjectContext();
  auto* feed = feedID_.isNull() ? nullptr : qobject_cast<Channel*>(context.existingObject(feedID_));
  auto* folder = folderID_.isNull() ? nullptr : qobject_cast<Category*>(context.existingObject(folderID_));
  // Either was deleted meanwhile, or the feed is in that folder already.
  if (!feed || !folder || feed->channelCategory() == folder) return finish();
  OwnChanges changes(context);
  feed->setChannelCategory(folder);
  feed->setPosition(0);
  feed->setModified(QDateTime::currentDateTimeUtc());
  MutationSteps::markChangedIfSynced(*feed);
  // A failed save finishes with its error and queues no upload.
  if (const std::optional<StoreError> error = changes.save()) return finish(saveError(*error));
  MutationSteps::queueChannelUpload();
  finish();
}

}  // namespace tidewell
