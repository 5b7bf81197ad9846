/*
 * Recounts the counters of the system lists in a background context of its own. start creates the
 * context and runs recount on its queue. recount fetches every Channel with system == 1 and stores
 * an unread count on each list that has a guid, plus a starred count on the favourites list. It
 * then saves and posts feedsUpdated on the main queue.
 */
#include "mutations/MutationUpdateSystemCounts.h"

#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/runtime/MainQueue.h"
#include "platform/runtime/NotificationCenter.h"
#include "refresh/SaveError.h"
#include "store/Channel.h"
#include "store/CoreDataStackManager.h"
#include "store/NotificationNames.h"
#include "store/StoragePredicates.h"

namespace tidewell {

namespace {

// Only these three guids are counted; any other system list gets no unread value.
bool isKnownSmartList(const QString& guid) {
  return guid == StorageCommon::unreadItemsGuid || guid == StorageCommon::latestZiviGuid ||
         guid == StorageCommon::favoritesGuid;
}

}  // namespace

MutationUpdateSystemCounts::MutationUpdateSystemCounts() = default;

MutationUpdateSystemCounts::~MutationUpdateSystemCounts() = default;

std::optional<qint64> MutationUpdateSystemCounts::countSmartList(const Channel& list, ManagedObjectContext& context) {
  const std::optional<QString> guid = list.guid();
  // Yields nullopt for a list without a guid or with another guid, and the caller stores that as
  // the list's unread count.
  if (!guid || !isKnownSmartList(*guid)) return std::nullopt;
  return StorageCommon::unreadCount(context, &list);
}

std::optional<qint64> MutationUpdateSystemCounts::countFavoritesStarred(const Channel& favorites,
                                                                       ManagedObjectContext& context) {
  return StorageCommon::starredCount(context, &favorites);
}

void MutationUpdateSystemCounts::start() {
  if (!beginExecution()) return;
  // A context of its own: the recount runs beside the refresh chain's work in the
  // shared background context instead of queueing behind it.
  context_ = CoreDataStackManager::shared().newBackgroundContext();
  // The lambda holds a shared pointer so that the operation and its context outlive the queued
  // block.
  context_->perform([this, self = shared_from_this()] { recount(); });
}

void MutationUpdateSystemCounts::recount() {
  ManagedObjectContext& context = *context_;
  // A failed fetch leaves every counter as it is; the save below still runs.
  const std::vector<ManagedObject*> lists =
      context.fetch(FetchRequest(Channel::entity(), Predicate::fromFormat(QStringLiteral("system == 1"))));
  for (ManagedObject* object : lists) {
    auto* list = qobject_cast<Channel*>(object);
    // Objects that are not a Channel, and lists without a guid, are skipped and keep their
    // counters.
    const std::optional<QString> guid = list ? list->guid() : std::nullopt;
    if (!guid) continue;
    list->setUnread(countSmartList(*list, context));
    if (*guid == StorageCommon::favoritesGuid) list->setStarred(countFavoritesStarred(*list, context));
  }
  // Saves the whole context directly, without OwnChanges, because only this operation edits it.
  if (const std::optional<StoreError> error = context.save()) {
    finish(saveError(*error));
    return;
  }
  MainQueue::async([] { NotificationCenter::defaultCenter().post(NotificationName::feedsUpdated); });
  finish();
}

}  // namespace tidewell
