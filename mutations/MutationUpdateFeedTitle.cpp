#include "mutations/MutationUpdateFeedTitle.h"

#include "mutations/MutationManager.h"
#include "mutations/MutationSteps.h"
#include "mutations/MutationUpdateFeed.h"
#include "mutations/OwnChanges.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/runtime/MainQueue.h"
#include "platform/runtime/NotificationCenter.h"
#include "refresh/SaveError.h"
#include "store/Channel.h"
#include "store/NotificationNames.h"

namespace tidewell {

MutationUpdateFeedTitle::MutationUpdateFeedTitle(std::optional<QString> channelGuid, std::optional<QString> newTitle)
    : channelGuid_(std::move(channelGuid)), newTitle_(std::move(newTitle)) {}

MutationUpdateFeedTitle::~MutationUpdateFeedTitle() = default;

void MutationUpdateFeedTitle::start() {
  if (!beginExecution()) return;
  managedObjectContext()->perform([this, self = shared_from_this()] { apply(); });
}

void MutationUpdateFeedTitle::apply() {
  ManagedObjectContext& context = *managedObjectContext();
  Channel* feed = channelGuid_ ? MutationManager::fetchChannel(*channelGuid_, &context) : nullptr;
  if (!feed || feed->title() == newTitle_) return finish();
  OwnChanges changes(context);
  feed->setTitle(newTitle_);
  MutationUpdateFeed::markChanged(*feed);
  if (const std::optional<StoreError> error = changes.save()) return finish(saveError(*error));
  MainQueue::async([] { NotificationCenter::defaultCenter().post(NotificationName::feedsUpdated); });
  MutationSteps::queueChannelUpload();
  finish();
}

}  // namespace tidewell
