#include "mutations/MutationDefaultDataCheckOperation.h"

#include "mutations/MutationAddGroupOperation.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/runtime/OneShotTimer.h"
#include "platform/runtime/TargetQueue.h"
#include "refresh/SaveError.h"
#include "refresh/SyncManager.h"
#include "store/Category.h"

namespace tidewell {

namespace {

const QString kDefaultFolder = QStringLiteral("Subscriptions");

void addDefaultFolderLater() {
  // Owned by its own block, which runs once; the block frees the timer after it.
  auto* timer = new OneShotTimer();
  timer->schedule(
      MutationDefaultDataCheckOperation::kDefaultFolderDelayMilliseconds, 0,
      [timer] {
        SyncManager::shared().syncQueue().addOperation(
            std::make_shared<MutationAddGroupOperation>(kDefaultFolder, false));
        TargetQueue::main().async([timer] { delete timer; });
      },
      TargetQueue::main());
}

}  // namespace

MutationDefaultDataCheckOperation::MutationDefaultDataCheckOperation() = default;

MutationDefaultDataCheckOperation::~MutationDefaultDataCheckOperation() = default;

void MutationDefaultDataCheckOperation::start() {
  if (!beginExecution()) return;
  managedObjectContext()->perform([this, self = shared_from_this()] { ensureDefaultFolder(); });
}

void MutationDefaultDataCheckOperation::ensureDefaultFolder() {
  StoreError fetchError;
  const qint64 userFolders = managedObjectContext()->count(
      FetchRequest(Category::entity(), Predicate::fromFormat(QStringLiteral("system != 1"))), &fetchError);
  if (userFolders < 0) return finish(saveError(fetchError));
  if (userFolders == 0) addDefaultFolderLater();
  finish();
}

}  // namespace tidewell
