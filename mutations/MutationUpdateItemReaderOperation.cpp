/*
 * Stores an article's reader extraction, engine value and poster on the context's queue, saving
 * through OwnChanges so a failed save takes back only these edits.
 */
#include "mutations/MutationUpdateItemReaderOperation.h"

#include "mutations/MutationManager.h"
#include "mutations/MutationSteps.h"
#include "mutations/OwnChanges.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "refresh/SaveError.h"
#include "store/Item.h"

namespace tidewell {

MutationUpdateItemReaderOperation::MutationUpdateItemReaderOperation(QString itemGuid, QString channelGuid,
                                                                     std::optional<QString> reader,
                                                                     std::optional<QString> poster, qint64 engine)
    : itemGuid_(std::move(itemGuid)),
      channelGuid_(std::move(channelGuid)),
      reader_(std::move(reader)),
      poster_(std::move(poster)),
      engine_(engine) {}

MutationUpdateItemReaderOperation::~MutationUpdateItemReaderOperation() = default;

void MutationUpdateItemReaderOperation::start() {
  if (!beginExecution()) return;
  managedObjectContext()->perform([this, self = shared_from_this()] { apply(); });
}

void MutationUpdateItemReaderOperation::apply() {
  ManagedObjectContext& context = *managedObjectContext();
  OwnChanges changes(context);
  Item* item = MutationManager::fetchItem(itemGuid_, channelGuid_, &context);
  // A missing article finishes without an error.
  if (!item) return finish();
  // Written as given, so an absent reader clears the stored one; the poster is written only when
  // present and not empty.
  item->setReader(reader_);
  item->setEngine(engine_);
  if (poster_ && !poster_->isEmpty()) item->setPoster(poster_);
  MutationSteps::markChangedIfSynced(*item);
  if (const std::optional<StoreError> error = changes.save()) return finish(saveError(*error));
  finish();
}

}  // namespace tidewell
