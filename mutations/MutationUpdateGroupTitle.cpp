#include "mutations/MutationUpdateGroupTitle.h"

#include "mutations/MutationFeedback.h"
#include "mutations/MutationManager.h"
#include "mutations/MutationSteps.h"
#include "mutations/OwnChanges.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "refresh/SaveError.h"
#include "store/Category.h"
#include "store/NotificationNames.h"

namespace tidewell {

MutationUpdateGroupTitle::MutationUpdateGroupTitle(std::optional<QString> categoryGuid,
                                                   std::optional<QString> newTitle)
    : categoryGuid_(std::move(categoryGuid)),
      newTitle_(newTitle ? std::optional<QString>(MutationSteps::cleanTitle(*newTitle)) : std::nullopt) {}

MutationUpdateGroupTitle::~MutationUpdateGroupTitle() = default;

void MutationUpdateGroupTitle::start() {
  if (!beginExecution()) return;
  managedObjectContext()->perform([this, self = shared_from_this()] { apply(); });
}

void MutationUpdateGroupTitle::apply() {
  ManagedObjectContext& context = *managedObjectContext();
  Category* folder = categoryGuid_ ? MutationManager::fetchCategory(*categoryGuid_, &context) : nullptr;
  if (!folder || folder->title() == newTitle_) return finish();
  if (!newTitle_ || newTitle_->isEmpty()) {
    MutationSteps::post(MutationFeedback::groupMutationFeedBack,
                        MutationSteps::refusal(QStringLiteral("Entered folder title is empty"),
                                               QStringLiteral("Empty folder names are not allowed.")));
    return finish();
  }
  // A folder may take back the title its guid was made from, whoever holds it now.
  if (newTitle_ != folder->guid()) {
    StoreError fetchError;
    const qint64 taken = context.count(
        FetchRequest(Category::entity(), Predicate::fromFormat(QStringLiteral("title == %@"), {*newTitle_})),
        &fetchError);
    if (taken < 0) return finish(saveError(fetchError));
    if (taken > 0) {
      MutationSteps::post(MutationFeedback::groupMutationFeedBack,
                          MutationSteps::refusal(QStringLiteral("An equally named folder already exists"),
                                                 QStringLiteral("Please enter another name")));
      return finish();
    }
  }
  OwnChanges changes(context);
  folder->setTitle(newTitle_);
  MutationSteps::markChanged(*folder, QDateTime::currentDateTimeUtc());
  if (const std::optional<StoreError> error = changes.save()) return finish(saveError(*error));
  MutationSteps::postOnMainQueue(NotificationName::feedsUpdated);
  MutationSteps::post(MutationFeedback::groupMutationFeedBack, {{MutationFeedback::resultKey, true}});
  MutationSteps::queueCategoryUpload();
  finish();
}

}  // namespace tidewell
