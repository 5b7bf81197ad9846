#include "mutations/MutationUpdateFeedStatusOperation.h"

#include "mutations/MutationCloudServices.h"
#include "mutations/MutationManager.h"
#include "mutations/MutationSteps.h"
#include "mutations/OwnChanges.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/predicate/ObjectReference.h"
#include "refresh/SaveError.h"
#include "store/Channel.h"
#include "store/Item.h"
#include "store/Settings.h"
#include "store/StoragePredicates.h"

namespace tidewell {

MutationUpdateFeedStatusOperation::MutationUpdateFeedStatusOperation(QString channelGuid)
    : channelGuid_(std::move(channelGuid)),
      autoDeleteNotifications_(Settings::shared().defaultAutoDeleteNotifications()) {}

MutationUpdateFeedStatusOperation::~MutationUpdateFeedStatusOperation() = default;

bool MutationUpdateFeedStatusOperation::onlyPendingChangeIsReadMark(const Item& item) {
  // A star removed here (by the user, or by a later local state that won over a
  // record holding one) is a change of its own, and so is a star or an extraction.
  const std::optional<QDateTime> read = item.read();
  const std::optional<QDateTime> modified = item.modified();
  return item.sync() == 0 && read && modified && *read == *modified && !item.starred() &&
         item.unstarred() != true && !item.reader();
}

void MutationUpdateFeedStatusOperation::start() {
  if (!beginExecution()) return;
  managedObjectContext()->perform([this, self = shared_from_this()] { apply(); });
}

std::vector<Channel*> MutationUpdateFeedStatusOperation::feedsWithUnreadArticles(
    ManagedObjectContext& context, const QString& format, const QVariantList& arguments, bool* failed) {
  StoreError error;
  const std::vector<ManagedObject*> rows = context.fetch(
      FetchRequest(Channel::entity(),
                   Predicate::fromFormat(format + QStringLiteral(" AND channel_items.@count > 0 AND ANY "
                                                                 "channel_items.read == nil"),
                                         arguments)),
      &error);
  *failed = !error.message.isEmpty();
  std::vector<Channel*> feeds;
  for (ManagedObject* row : rows)
    if (auto* feed = qobject_cast<Channel*>(row)) feeds.push_back(feed);
  return feeds;
}

void MutationUpdateFeedStatusOperation::apply() {
  ManagedObjectContext& context = *managedObjectContext();
  Channel* target = MutationManager::fetchChannel(channelGuid_, &context);
  if (!target || channelGuid_ == StorageCommon::favoritesGuid) return finish();
  if (target->system() != true)
    return markRead(*this, context, {target},
                    Predicate::fromFormat(QStringLiteral("item_channel == %@ AND (read == nil OR sync == 0)"),
                                          {QVariant::fromValue(ObjectReference::of(*target))}),
                    autoDeleteNotifications_);
  bool failed = false;
  const std::vector<Channel*> feeds =
      feedsWithUnreadArticles(context, QStringLiteral("system == 0"), {}, &failed);
  if (failed || feeds.empty()) return finish();
  markRead(*this, context, feeds, Predicate::fromFormat(QStringLiteral("read == nil OR sync == 0")),
           autoDeleteNotifications_);
}

void MutationUpdateFeedStatusOperation::markRead(SyncOperation& operation, ManagedObjectContext& context,
                                                 const std::vector<Channel*>& feeds,
                                                 const Predicate& articles, bool autoDeleteNotifications) {
  OwnChanges changes(context);
  const QDateTime now = QDateTime::currentDateTimeUtc();
  QStringList feedGuids;
  for (Channel* feed : feeds) {
    feed->setModified(now);
    feed->setRead(now);
    feed->setUnread(std::nullopt);
    MutationSteps::markChangedIfSynced(*feed);
    if (const std::optional<QString> guid = feed->guid()) feedGuids << *guid;
  }
  StoreError fetchError;
  const std::vector<ManagedObject*> items =
      context.fetch(FetchRequest(Item::entity(), articles), &fetchError);
  if (!fetchError.message.isEmpty()) {
    changes.revert();
    return operation.finish();
  }
  for (ManagedObject* row : items) {
    auto* item = qobject_cast<Item*>(row);
    if (!item) continue;
    if (onlyPendingChangeIsReadMark(*item)) item->setSync(1);
    item->setModified(now);
    item->setRead(now);
    if (autoDeleteNotifications) MutationSteps::removeDeliveredNotification(*item);
  }
  if (const std::optional<StoreError> error = changes.save()) return operation.finish(saveError(*error));
  MutationManager::shared().scheduleUnreadCountUpdate();
  if (MutationCloudServices* cloud = MutationCloudServices::reachable())
    MutationSteps::queueUpload(cloud->makeFeedsStatusUpload(feedGuids), false);
  operation.finish();
}

}  // namespace tidewell
