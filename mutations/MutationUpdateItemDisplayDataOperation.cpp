#include "mutations/MutationUpdateItemDisplayDataOperation.h"

#include "mutations/OwnChanges.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "refresh/SaveError.h"
#include "store/Item.h"
#include "store/TextFunctions.h"

namespace tidewell {

namespace {

// A podcast's player lives in the article text; a summary must not replace it.
const QString kAudioPlayer = QStringLiteral("<audio ");

}  // namespace

MutationUpdateItemDisplayDataOperation::MutationUpdateItemDisplayDataOperation(ObjectID id,
                                                                               std::optional<QString> poster,
                                                                               std::optional<QString> summary,
                                                                               bool persistData)
    : id_(std::move(id)), poster_(std::move(poster)), summary_(std::move(summary)), persistData_(persistData) {}

MutationUpdateItemDisplayDataOperation::~MutationUpdateItemDisplayDataOperation() = default;

void MutationUpdateItemDisplayDataOperation::start() {
  if (!beginExecution()) return;
  if (!poster_ && !summary_) return finish();
  managedObjectContext()->perform([this, self = shared_from_this()] { apply(); });
}

void MutationUpdateItemDisplayDataOperation::apply() {
  ManagedObjectContext& context = *managedObjectContext();
  OwnChanges changes(context);
  auto* item = qobject_cast<Item*>(context.existingObject(id_));
  if (!item || item->indexed() == true) return finish();
  const bool newData = (poster_ && poster_ != item->poster()) || (summary_ && summary_ != item->summary());
  if (!newData) return finish();

  item->setPoster(poster_);
  if (summary_ && !summary_->isEmpty()) {
    const std::optional<QString> plain = plainTextSummary(*summary_);
    item->setSummary(plain);
    const std::optional<QString> content = item->content();
    if (!content)
      item->setContent(plain);
    else if (content->size() < summary_->size() && !content->contains(kAudioPlayer))
      item->setContent(plain);
  }
  item->setIndexed(true);
  if (persistData_) {
    if (const std::optional<StoreError> error = changes.save()) return finish(saveError(*error));
  }
  finish();
}

}  // namespace tidewell
