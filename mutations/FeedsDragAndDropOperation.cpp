/*
 * Reorders the sidebar after a drop. The constructor keeps only guids and flags read from the
 * sidebar's objects. apply picks dropFolder or dropFeed. Each renumbers the list the row landed
 * in, marks changed rows that were in step, and ends in saveAndUpload, which finishes once the
 * save is done.
 */
#include "mutations/FeedsDragAndDropOperation.h"

#include "mutations/MutationManager.h"
#include "mutations/MutationSteps.h"
#include "mutations/OwnChanges.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/predicate/ObjectReference.h"
#include "refresh/SaveError.h"
#include "store/Category.h"
#include "store/Channel.h"
#include "store/StoragePredicates.h"

#include <algorithm>

namespace tidewell {

namespace {

// Where a row dropped at `position` lands in a list of `size` rows.
qsizetype insertionIndex(qint64 position, size_t size) {
  // A position of 7 in 3 rows gives 3, which is last; a position of -2 gives 0.
  return qsizetype(std::clamp<qint64>(position, 0, qint64(size)));
}

}  // namespace

FeedsDragAndDropOperation::FeedsDragAndDropOperation(const ManagedObject* draggedObject, qint64 newPosition,
                                                     const Category* newParent)
    : newPosition_(newPosition) {
  // Any other kind of object leaves dragged_ as other, so apply only finishes.
  if (const auto* folder = qobject_cast<const Category*>(draggedObject)) {
    dragged_ = Dragged::folder;
    draggedGuid_ = folder->guid();
    draggedSystem_ = folder->system();
  } else if (const auto* feed = qobject_cast<const Channel*>(draggedObject)) {
    dragged_ = Dragged::feed;
    draggedGuid_ = feed->guid();
  }
  if (newParent) newParentGuid_ = newParent->guid();
}

FeedsDragAndDropOperation::~FeedsDragAndDropOperation() = default;

void FeedsDragAndDropOperation::start() {
  if (!beginExecution()) return;
  managedObjectContext()->perform([this, self = shared_from_this()] { apply(); });
}

void FeedsDragAndDropOperation::apply() {
  // A folder drop needs draggedSystem_ to be exactly false, so an unknown flag is refused.
  // Position 0 is refused too, since the smart-list folder holds 0.
  if (dragged_ == Dragged::folder && draggedSystem_ == false && newPosition_ > 0 && draggedGuid_) return dropFolder();
  if (dragged_ == Dragged::feed && draggedGuid_ && newParentGuid_) return dropFeed();
  finish();
}

void FeedsDragAndDropOperation::dropFolder() {
  ManagedObjectContext& context = *managedObjectContext();
  OwnChanges changes(context);
  // Only folders with at least one feed are fetched, in the sort's order.
  std::vector<ManagedObject*> folders =
      context.fetch(FetchRequest(Category::entity(), Predicate::fromFormat(QStringLiteral("category_channels.@count > 0")),
                                 StorageCommon::categorySortDescriptors()));
  Category* folder = MutationManager::fetchCategory(*draggedGuid_, &context);
  // An empty folder takes no part in the numbering; it keeps its place until a sort.
  if (auto found = std::find(folders.begin(), folders.end(), folder); folder && found != folders.end()) {
    folders.erase(found);
    // Folders [S, A, B, C] with C dropped at 1: removing C gives [S, A, B], and inserting it at 1
    // gives [S, C, A, B].
    folders.insert(folders.begin() + insertionIndex(newPosition_, folders.size()), folder);
  }
  const QDateTime now = QDateTime::currentDateTimeUtc();
  // User folders are numbered from 1 whether or not the smart-list folder, which
  // holds position 0, is in the list, as a sort numbers them.
  qint64 position = 0;
  for (ManagedObject* object : folders) {
    auto* row = qobject_cast<Category*>(object);
    if (!row) continue;
    // The system folder is set back to 0 and does not count toward the numbering.
    if (row->system() == true) {
      row->setPosition(0);
      continue;
    }
    // For [S, C, A, B] this gives S 0, C 1, A 2, B 3. A row already at its number is left as it
    // is, so it is not marked changed.
    if (row->position() == ++position) continue;
    row->setPosition(position);
    // Only a folder in step (sync 1) is set to 0 for the next folder upload. Other values, such as
    // -1, are kept.
    if (row->sync() == 1) {
      row->setSync(0);
      row->setModified(now);
    }
  }
  saveAndUpload(changes);
}

void FeedsDragAndDropOperation::dropFeed() {
  ManagedObjectContext& context = *managedObjectContext();
  OwnChanges changes(context);
  // A target folder deleted meanwhile ends the operation with no change.
  Category* target = MutationManager::fetchCategory(*newParentGuid_, &context);
  if (!target) return finish();
  StoreError fetchError;
  std::vector<ManagedObject*> feeds = context.fetch(
      FetchRequest(Channel::entity(),
                   Predicate::fromFormat(QStringLiteral("channel_category == %@"),
                                         {QVariant::fromValue(ObjectReference::of(*target))}),
                   StorageCommon::categorySortDescriptors()),
      &fetchError);
  // A non-empty message is how the fetch reports a failure.
  if (!fetchError.message.isEmpty()) return finish(saveError(fetchError));
  Channel* feed = MutationManager::fetchChannel(*draggedGuid_, &context);
  if (!feed) return finish();

  const QDateTime now = QDateTime::currentDateTimeUtc();
  // A move within the folder takes the feed out first. A feed from another folder is new to this
  // list and, if it was in step, is marked changed.
  if (auto found = std::find(feeds.begin(), feeds.end(), feed); found != feeds.end()) {
    feeds.erase(found);
  } else if (feed->sync() == 1) {
    feed->setSync(0);
    feed->setModified(now);
  }
  // Feeds [a, b, c] with a dropped at 2: [b, c] becomes [b, c, a], numbered 0, 1, 2.
  feeds.insert(feeds.begin() + insertionIndex(newPosition_, feeds.size()), feed);
  for (size_t index = 0; index < feeds.size(); ++index) {
    auto* row = qobject_cast<Channel*>(feeds[index]);
    if (!row || row->position() == qint64(index)) continue;
    row->setPosition(qint64(index));
    row->setModified(now);
    MutationSteps::markChangedIfSynced(*row);
  }
  // The folder is set after numbering, so the fetched list above holds only the target's earlier
  // feeds.
  feed->setChannelCategory(target);
  saveAndUpload(changes);
}

void FeedsDragAndDropOperation::saveAndUpload(OwnChanges& changes) {
  if (const std::optional<StoreError> error = changes.save()) return finish(saveError(*error));
  // Both uploads are queued whichever kind of row moved.
  MutationSteps::queueCategoryUpload();
  MutationSteps::queueChannelUpload();
  finish();
}

}  // namespace tidewell
