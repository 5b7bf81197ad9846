#include "mutations/MutationDeleteGroupOperation.h"

#include "mutations/MutationCloudServices.h"
#include "mutations/MutationFeedback.h"
#include "mutations/MutationManager.h"
#include "mutations/MutationSteps.h"
#include "mutations/OwnChanges.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "refresh/SaveError.h"
#include "refresh/SyncManager.h"
#include "store/Category.h"
#include "store/NotificationNames.h"
#include "store/Settings.h"
#include "store/Tombstone.h"

namespace tidewell {

namespace {

const QString kCategoryTable = QStringLiteral("Category");
const QString kGuidAttribute = QStringLiteral("guid");
const QString kNotDeleted = QStringLiteral("The folder could not be deleted");

}  // namespace

MutationDeleteGroupOperation::MutationDeleteGroupOperation(QString categoryGuid, Tombstone* tombstone)
    : categoryGuid_(std::move(categoryGuid)), tombstone_(tombstone) {}

MutationDeleteGroupOperation::~MutationDeleteGroupOperation() = default;

void MutationDeleteGroupOperation::start() {
  if (!beginExecution()) return;
  managedObjectContext()->perform([this, self = shared_from_this()] {
    if (tombstone_)
      checkCloud();
    else
      startUserDeletion();
  });
}

void MutationDeleteGroupOperation::startUserDeletion() {
  category_ = MutationManager::fetchCategory(categoryGuid_, managedObjectContext());
  if (!category_) return finish();
  if (!category_->categoryChannels().empty() || !category_->guid() || !category_->title())
    return refuse(QStringLiteral("Only empty folders can be deleted"),
                  QStringLiteral("Folders containing subscriptions cannot be deleted."));
  if (!Settings::shared().defaultUseCloudKit()) {
    if (deleteFolderLocally()) finish();
    return;
  }
  // Offline, or without iCloud sync here yet: the tombstone takes the deletion to
  // iCloud with a later sync.
  if (!MutationCloudServices::reachable()) {
    if (!deleteFolderLocally()) return;
    addTombstone();
    return finish();
  }
  checkCloud();
}

bool MutationDeleteGroupOperation::deleteFolderLocally() {
  ManagedObjectContext& context = *managedObjectContext();
  OwnChanges changes(context);
  context.deleteObject(category_);
  if (const std::optional<StoreError> error = changes.save()) {
    finish(saveError(*error));
    return false;
  }
  category_ = nullptr;
  MutationSteps::post(MutationFeedback::groupMutationFeedBack, {{MutationFeedback::resultKey, true}});
  MutationSteps::postOnMainQueue(NotificationName::feedsUpdated);
  return true;
}

void MutationDeleteGroupOperation::checkCloud() {
  MutationCloudServices* cloud = MutationCloudServices::installed();
  if (!cloud) return finish();
  std::shared_ptr<Operation> self = shared_from_this();
  cloud->accountStatus([this, self, cloud](const std::optional<Error>& error, bool available) {
    if (error) return finish(error);
    if (!available) return finish(SyncManager::shared().noValidiCloudAccount());
    cloud->findFeedsInFolder(
        categoryGuid_, [this, self](const std::optional<Error>& queryError, bool feedsFound) {
          managedObjectContext()->perform(
              [this, self, queryError, feedsFound] { answerFeedsInCloud(queryError, feedsFound); });
        });
  });
}

void MutationDeleteGroupOperation::answerFeedsInCloud(const std::optional<Error>& error, bool feedsFound) {
  // A query that failed knows nothing of the folder's feeds: deleting it now could
  // orphan them on another machine, so the folder stays (and so does a replay's
  // tombstone, for the next sync to try again).
  if (error) {
    if (!tombstone_)
      MutationSteps::post(MutationFeedback::groupMutationFeedBack,
                          MutationSteps::refusal(kNotDeleted, error->localizedDescription));
    return finish(error);
  }
  if (feedsFound) {
    deletionPrevented_.store(true);
    if (tombstone_) return restoreFolder();
    return refuse(
        kNotDeleted,
        QStringLiteral("There are related subscriptions found in the sync database. If you have moved subscriptions "
                       "from this folder to another, then you should first perform a sync."));
  }
  if (!tombstone_) {
    category_ = MutationManager::fetchCategory(categoryGuid_, managedObjectContext());
    // A folder that cannot be deleted here keeps its record, so that the two stay alike.
    if (category_ && !deleteFolderLocally()) return;
  }
  deleteRecord();
}

void MutationDeleteGroupOperation::deleteRecord() {
  MutationCloudServices* cloud = MutationCloudServices::installed();
  if (!cloud) {
    addTombstone();
    return finish();
  }
  std::shared_ptr<Operation> self = shared_from_this();
  cloud->deleteFolderRecord(categoryGuid_, [this, self](const std::optional<Error>& error) {
    managedObjectContext()->perform([this, self, error] {
      if (error && error->code != MutationCloudServices::kUnknownItem) {
        addTombstone();
        return finish(error);
      }
      removeTombstoneRow();
      finish(error);
    });
  });
}

void MutationDeleteGroupOperation::restoreFolder() {
  MutationCloudServices* cloud = MutationCloudServices::installed();
  if (!cloud) return finish();
  std::shared_ptr<Operation> self = shared_from_this();
  cloud->fetchFolderRecord(categoryGuid_,
                           [this, self](const std::optional<Error>& error,
                                        const std::optional<MutationCloudServices::FolderRecord>& record) {
                             managedObjectContext()->performAndWait([this, &record] {
                               // Without the record nothing comes back; the tombstone stays for the next
                               // sync.
                               if (!record) return;
                               ManagedObjectContext& context = *managedObjectContext();
                               // The folder may be here already (made again by hand, or by a folder
                               // download): it is brought in line instead of doubled.
                               Category* folder = MutationManager::fetchCategory(record->guid, &context);
                               if (!folder) {
                                 folder = context.insertNewObject<Category>(Category::entity());
                                 folder->setGuid(record->guid);
                                 folder->setSystem(false);
                                 folder->setStandard(false);
                               }
                               folder->setCreated(record->created);
                               folder->setModified(record->modified);
                               folder->setTitle(record->title);
                               folder->setPosition(record->position);
                               folder->setSync(1);
                               removeTombstoneRow();
                             });
                             finish(error);
                           });
}

void MutationDeleteGroupOperation::refuse(const QString& message, const QString& information) {
  MutationSteps::post(MutationFeedback::groupMutationFeedBack, MutationSteps::refusal(message, information));
  finish();
}

void MutationDeleteGroupOperation::addTombstone() {
  MutationManager::addTombstone(kCategoryTable, kGuidAttribute, categoryGuid_, managedObjectContext());
}

void MutationDeleteGroupOperation::removeTombstoneRow() {
  // Left unsaved: the replay saves the context once all its deletions have run.
  if (tombstone_) managedObjectContext()->deleteObject(tombstone_);
  tombstone_ = nullptr;
}

}  // namespace tidewell
