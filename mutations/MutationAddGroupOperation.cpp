/*
 * Creates a folder. start refuses an empty title on the calling thread. insertFolder checks for a
 * taken name and inserts the folder on the context queue. uploadFolder checks the iCloud account
 * and saves the folder's record; it is static so other operations can use it. markFolderSynced
 * then sets sync to 1 on the context queue. Each path finishes the operation once, and the
 * captured shared pointers keep it alive while the callbacks hold references to it.
 */
#include "mutations/MutationAddGroupOperation.h"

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

namespace tidewell {

namespace {

void refuseEmptyTitle() {
  MutationSteps::post(MutationFeedback::groupMutationFeedBack,
                      MutationSteps::refusal(QStringLiteral("Entered folder title is empty"),
                                             QStringLiteral("Empty folder names are not allowed.")));
}

// A record saved, or found to exist already: the folder is in step with iCloud.
void markFolderSynced(SyncOperation& operation, const QString& guid, bool queueCategoryUpload) {
  ManagedObjectContext& context = *operation.managedObjectContext();
  // operation and context are captured by reference; self keeps the operation alive until the
  // block runs.
  context.perform([&operation, &context, guid, queueCategoryUpload, self = operation.shared_from_this()] {
    OwnChanges changes(context);
    Category* folder = MutationManager::fetchCategory(guid, &context);
    // A folder deleted meanwhile finishes without error.
    if (!folder) return operation.finish();
    folder->setSync(1);
    if (const std::optional<StoreError> error = changes.save()) return operation.finish(saveError(*error));
    if (queueCategoryUpload) MutationSteps::queueCategoryUpload();
    operation.finish();
  });
}

}  // namespace

MutationAddGroupOperation::MutationAddGroupOperation(QString title, bool interactive)
    : title_(MutationSteps::cleanTitle(title)), interactive_(interactive) {}

MutationAddGroupOperation::~MutationAddGroupOperation() = default;

void MutationAddGroupOperation::start() {
  if (!beginExecution()) return;
  if (title_.isEmpty()) {
    refuseEmptyTitle();
    return finish();
  }
  managedObjectContext()->perform([this, self = shared_from_this()] { insertFolder(); });
}

void MutationAddGroupOperation::insertFolder() {
  ManagedObjectContext& context = *managedObjectContext();
  StoreError fetchError;
  const std::vector<ManagedObject*> folders = context.fetch(Category::fetchRequest(), &fetchError);
  // Not knowing the folders, a new one could double a name.
  if (!fetchError.message.isEmpty()) return finish(saveError(fetchError));
  for (ManagedObject* row : folders) {
    auto* folder = qobject_cast<Category*>(row);
    // A name matching either a title or a guid is taken. Since a guid is a folder's first title,
    // the old name of a renamed folder stays taken.
    if (folder && (folder->title() == title_ || folder->guid() == title_)) {
      if (interactive_)
        MutationSteps::post(MutationFeedback::groupMutationFeedBack,
                            MutationSteps::refusal(QStringLiteral("Folder already exists or is equal to a previous one"),
                                                   QStringLiteral("Please enter a unique name.")));
      // A duplicate ends without an error; only an interactive caller hears about it.
      return finish();
    }
  }
  OwnChanges changes(context);
  auto* folder = context.insertNewObject<Category>(Category::entity());
  folder->setSystem(false);
  folder->setTitle(title_);
  folder->setGuid(title_);
  folder->setStandard(false);
  folder->setCreated(QDateTime::currentDateTimeUtc());
  // The position is the count of existing folders, so with 4 folders the new one gets 4.
  folder->setPosition(qint64(folders.size()));
  // -1 means not yet uploaded; uploadFolder below moves it to 1 when the save works.
  folder->setSync(-1);
  if (const std::optional<StoreError> error = changes.save()) return finish(saveError(*error));

  const ObjectID id = folder->objectID();
  if (interactive_)
    MutationSteps::post(
        MutationFeedback::groupMutationFeedBack,
        {{MutationFeedback::resultKey, true},
         {MutationFeedback::messageKey, QStringLiteral("Folder has been successfully created.")},
         {MutationFeedback::informationKey,
          QStringLiteral("To use this new folder, add a new subscription or move existing subscriptions in Edit "
                         "modus.")}},
        QVariant::fromValue(id));
  MutationSteps::postOnMainQueue(NotificationName::feedsUpdated);
  // The title is passed as the guid, since the folder was stored with its title as its guid.
  uploadFolder(*this, title_);
}

void MutationAddGroupOperation::uploadFolder(SyncOperation& operation, const QString& guid) {
  MutationCloudServices* cloud = MutationCloudServices::installed();
  // Without iCloud sync here the folder waits at -1 for the folder upload of a sync.
  if (!Settings::shared().defaultUseCloudKit() || !cloud) return operation.finish();
  std::shared_ptr<Operation> keep = operation.shared_from_this();
  // The account answer arrives on another thread. An error or a missing account finishes with that
  // error and leaves the folder at -1.
  cloud->accountStatus([&operation, keep, cloud, guid](const std::optional<Error>& error, bool available) {
    if (error) return operation.finish(error);
    if (!available) return operation.finish(SyncManager::shared().noValidiCloudAccount());
    ManagedObjectContext& context = *operation.managedObjectContext();
    std::optional<MutationCloudServices::FolderRecord> record;
    // The record is filled on the context queue before this thread goes on.
    context.performAndWait([&] {
      if (Category* folder = MutationManager::fetchCategory(guid, &context))
        record = MutationCloudServices::FolderRecord{guid, folder->title(), folder->position().value_or(0),
                                                     folder->created(), folder->modified()};
    });
    // A folder deleted meanwhile finishes without error.
    if (!record) return operation.finish();
    cloud->saveFolderRecord(*record, [&operation, keep, guid](const std::optional<Error>& recordError) {
      if (!recordError) return markFolderSynced(operation, guid, false);
      // A record already on the server also counts as in step, and this path queues a folder
      // upload too.
      if (recordError->code == MutationCloudServices::kServerRecordChanged)
        return markFolderSynced(operation, guid, true);
      // Any other error finishes with it and leaves the folder at -1.
      operation.finish(recordError);
    });
  });
}

}  // namespace tidewell
