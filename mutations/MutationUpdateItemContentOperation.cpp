#include "mutations/MutationUpdateItemContentOperation.h"

#include "mutations/MutationManager.h"
#include "mutations/MutationSteps.h"
#include "mutations/OwnChanges.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "refresh/SaveError.h"
#include "store/Item.h"

namespace tidewell {

MutationUpdateItemContentOperation::MutationUpdateItemContentOperation(QString itemGuid, QString channelGuid,
                                                                       QString content,
                                                                       std::optional<QString> poster)
    : itemGuid_(std::move(itemGuid)),
      channelGuid_(std::move(channelGuid)),
      content_(std::move(content)),
      poster_(std::move(poster)) {}

MutationUpdateItemContentOperation::~MutationUpdateItemContentOperation() = default;

void MutationUpdateItemContentOperation::start() {
  if (!beginExecution()) return;
  managedObjectContext()->perform([this, self = shared_from_this()] { apply(); });
}

void MutationUpdateItemContentOperation::apply() {
  ManagedObjectContext& context = *managedObjectContext();
  OwnChanges changes(context);
  Item* item = MutationManager::fetchItem(itemGuid_, channelGuid_, &context);
  if (!item) return finish();
  item->setContent(content_);
  item->setReader(std::nullopt);
  item->setEngine(0);
  item->setModified(QDateTime::currentDateTimeUtc());
  if (poster_) item->setPoster(poster_);
  MutationSteps::markChangedIfSynced(*item);
  if (const std::optional<StoreError> error = changes.save()) return finish(saveError(*error));
  finish();
}

}  // namespace tidewell
