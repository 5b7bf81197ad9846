#include "mutations/MutationUpdateGroup.h"

#include "mutations/MutationManager.h"
#include "mutations/MutationSteps.h"
#include "mutations/OwnChanges.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "refresh/SaveError.h"
#include "store/Category.h"
#include "store/NotificationNames.h"

namespace tidewell {

MutationUpdateGroup::MutationUpdateGroup(QString guid, QString title, qint64 position, bool deleteFolder)
    : guid_(std::move(guid)), title_(std::move(title)), position_(position), delete_(deleteFolder) {}

MutationUpdateGroup::~MutationUpdateGroup() = default;

void MutationUpdateGroup::start() {
  if (!beginExecution()) return;
  managedObjectContext()->perform([this, self = shared_from_this()] { apply(); });
}

void MutationUpdateGroup::apply() {
  ManagedObjectContext& context = *managedObjectContext();
  OwnChanges changes(context);
  Category* folder = MutationManager::fetchCategory(guid_, &context);
  if (delete_) {
    if (!folder || !folder->categoryChannels().empty()) return finish();
    context.deleteObject(folder);
  } else {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (!folder) {
      folder = context.insertNewObject<Category>(Category::entity());
      folder->setCreated(now);
      folder->setGuid(guid_);
      folder->setStandard(false);
      folder->setSystem(false);
    }
    folder->setModified(now);
    folder->setTitle(title_);
    folder->setPosition(position_);
    folder->setSync(1);
  }
  if (const std::optional<StoreError> error = changes.save()) return finish(saveError(*error));
  MutationSteps::postOnMainQueue(NotificationName::feedsUpdated);
  finish();
}

}  // namespace tidewell
