#include "mutations/MutationUpdateGroupStandard.h"

#include "mutations/MutationManager.h"
#include "mutations/OwnChanges.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "refresh/SaveError.h"
#include "store/Category.h"

namespace tidewell {

MutationUpdateGroupStandard::MutationUpdateGroupStandard(QString categoryGuid, bool standard)
    : categoryGuid_(std::move(categoryGuid)), standard_(standard) {}

MutationUpdateGroupStandard::~MutationUpdateGroupStandard() = default;

void MutationUpdateGroupStandard::start() {
  if (!beginExecution()) return;
  managedObjectContext()->perform([this, self = shared_from_this()] { apply(); });
}

void MutationUpdateGroupStandard::apply() {
  ManagedObjectContext& context = *managedObjectContext();
  Category* folder = MutationManager::fetchCategory(categoryGuid_, &context);
  if (!folder || folder->standard() == standard_) return finish();
  OwnChanges changes(context);
  folder->setStandard(standard_);
  if (const std::optional<StoreError> error = changes.save()) return finish(saveError(*error));
  finish();
}

}  // namespace tidewell
