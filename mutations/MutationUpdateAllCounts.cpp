#include "mutations/MutationUpdateAllCounts.h"

#include "mutations/MutationUpdateSystemCounts.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/predicate/ObjectReference.h"
#include "refresh/SaveError.h"
#include "store/Channel.h"
#include "store/Item.h"
#include "store/StoragePredicates.h"

namespace tidewell {

namespace {

// A counter is absent rather than 0, and a failed count leaves it absent too.
std::optional<qint64> countOrNone(ManagedObjectContext& context, FetchRequest& request, const QString& format,
                                  const Channel& feed) {
  request.predicate = Predicate::fromFormat(format, {QVariant::fromValue(ObjectReference::of(feed))});
  const qint64 count = context.count(request);
  return count > 0 ? std::optional<qint64>(count) : std::nullopt;
}

}  // namespace

MutationUpdateAllCounts::MutationUpdateAllCounts() = default;

MutationUpdateAllCounts::~MutationUpdateAllCounts() = default;

void MutationUpdateAllCounts::start() {
  if (!beginExecution()) return;
  managedObjectContext()->perform([this, self = shared_from_this()] { recount(); });
}

void MutationUpdateAllCounts::recount() {
  ManagedObjectContext& context = *managedObjectContext();
  // A failed fetch leaves every counter as it is; the save below still runs.
  const std::vector<ManagedObject*> channels = context.fetch(Channel::fetchRequest());
  FetchRequest request(Item::entity());
  for (ManagedObject* object : channels) {
    auto* channel = qobject_cast<Channel*>(object);
    if (!channel) continue;
    // A system row without a guid is counted like a feed.
    if (const std::optional<QString> guid = channel->guid(); channel->system() == true && guid) {
      channel->setUnread(MutationUpdateSystemCounts::countSmartList(*channel, context));
      if (*guid == StorageCommon::favoritesGuid)
        channel->setStarred(MutationUpdateSystemCounts::countFavoritesStarred(*channel, context));
      continue;
    }
    channel->setUnread(
        countOrNone(context, request, QStringLiteral("item_channel == %@ AND read == nil AND sync < 2"), *channel));
    channel->setStarred(
        countOrNone(context, request, QStringLiteral("item_channel == %@ AND starred != nil AND sync < 2"), *channel));
  }
  if (const std::optional<StoreError> error = context.save()) {
    finish(saveError(*error));
    return;
  }
  finish();
}

}  // namespace tidewell
