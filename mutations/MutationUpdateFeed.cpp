#include "mutations/MutationUpdateFeed.h"

#include "mutations/MutationManager.h"
#include "mutations/OwnChanges.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/runtime/MainQueue.h"
#include "platform/runtime/NotificationCenter.h"
#include "refresh/FeedUpdateServices.h"
#include "refresh/SaveError.h"
#include "store/Channel.h"
#include "store/NotificationNames.h"

namespace tidewell {

MutationUpdateFeed::MutationUpdateFeed(std::optional<QString> channelGuid, std::optional<QString> field,
                                       QVariant value, bool notify)
    : channelGuid_(std::move(channelGuid)), field_(std::move(field)), value_(std::move(value)), notify_(notify) {}

MutationUpdateFeed::~MutationUpdateFeed() = default;

void MutationUpdateFeed::installFeedUpdates() {
  FeedUpdateServices::install([](const QString& channelGuid, const QString& field, const QVariant& value, bool notify) {
    return std::make_shared<MutationUpdateFeed>(channelGuid, field, value, notify);
  });
}

void MutationUpdateFeed::markChanged(Channel& feed) {
  feed.setModified(QDateTime::currentDateTimeUtc());
  if (feed.sync().value_or(0) >= 0) feed.setSync(0);
}

void MutationUpdateFeed::start() {
  if (!beginExecution()) return;
  managedObjectContext()->perform([this, self = shared_from_this()] { apply(); });
}

void MutationUpdateFeed::apply() {
  ManagedObjectContext& context = *managedObjectContext();
  Channel* feed = channelGuid_ ? MutationManager::fetchChannel(*channelGuid_, &context) : nullptr;
  // A feed deleted meanwhile is simply not there to change.
  if (!feed || !field_) return finish();
  OwnChanges changes(context);
  feed->setValue(*field_, value_);
  markChanged(*feed);
  if (const std::optional<StoreError> error = changes.save()) return finish(saveError(*error));
  if (notify_) MainQueue::async([] { NotificationCenter::defaultCenter().post(NotificationName::feedsUpdated); });
  finish();
}

}  // namespace tidewell
