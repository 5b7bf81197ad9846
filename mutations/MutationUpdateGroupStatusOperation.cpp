#include "mutations/MutationUpdateGroupStatusOperation.h"

#include "mutations/MutationManager.h"
#include "mutations/MutationUpdateFeedStatusOperation.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/predicate/ObjectReference.h"
#include "store/Category.h"
#include "store/Channel.h"
#include "store/Settings.h"

namespace tidewell {

MutationUpdateGroupStatusOperation::MutationUpdateGroupStatusOperation(QString categoryGuid)
    : categoryGuid_(std::move(categoryGuid)),
      autoDeleteNotifications_(Settings::shared().defaultAutoDeleteNotifications()) {}

MutationUpdateGroupStatusOperation::~MutationUpdateGroupStatusOperation() = default;

void MutationUpdateGroupStatusOperation::start() {
  if (!beginExecution()) return;
  managedObjectContext()->perform([this, self = shared_from_this()] { apply(); });
}

void MutationUpdateGroupStatusOperation::apply() {
  ManagedObjectContext& context = *managedObjectContext();
  Category* folder = MutationManager::fetchCategory(categoryGuid_, &context);
  if (!folder) return finish();
  bool failed = false;
  const std::vector<Channel*> feeds = MutationUpdateFeedStatusOperation::feedsWithUnreadArticles(
      context, QStringLiteral("channel_category == %@"), {QVariant::fromValue(ObjectReference::of(*folder))}, &failed);
  if (failed || feeds.empty()) return finish();
  QVariantList references;
  for (Channel* feed : feeds) references << QVariant::fromValue(ObjectReference::of(*feed));
  MutationUpdateFeedStatusOperation::markRead(
      *this, context, feeds,
      Predicate::fromFormat(QStringLiteral("item_channel IN %@ AND (read == nil OR sync == 0)"),
                            {QVariant(references)}),
      autoDeleteNotifications_);
}

}  // namespace tidewell
