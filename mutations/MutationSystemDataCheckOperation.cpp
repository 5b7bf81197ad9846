#include "mutations/MutationSystemDataCheckOperation.h"

#include "mutations/OwnChanges.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/runtime/OneShotTimer.h"
#include "platform/runtime/TargetQueue.h"
#include "refresh/SaveError.h"
#include "store/Category.h"
#include "store/Channel.h"
#include "store/NotificationNames.h"
#include "store/StoragePredicates.h"

#include <QStringList>

namespace tidewell {

namespace {

const QString kSystemFolder = QStringLiteral("Smart Filters");

struct SmartList {
  QString title;
  qint64 position;
  bool smart;
};

const SmartList kSmartLists[] = {
    {QStringLiteral("Latest Zivi"), 0, false},
    {QStringLiteral("Unread Items"), 1, false},
    {QStringLiteral("Favorites"), 2, true},
};

// A new or emptied store starts its cloud history over: the last sync date and the
// change tokens the user defaults still hold from older versions belong to the
// store that is gone.
const QStringList kKeysOfAnEarlierStore{QStringLiteral("defaultLastSyncDate"), QStringLiteral("Server Zone"),
                                        QStringLiteral("Category Zone"), QStringLiteral("Channel Zone"),
                                        QStringLiteral("Item Zone")};

// System rows are named by their guid, which the user cannot change; a title can be
// changed by hand, and looking rows up by it would make a second row with the guid.
Predicate systemRowNamed(const QString& name) {
  return Predicate::fromFormat(QStringLiteral("system == 1 AND guid == %@"), {name});
}

void postFeedsUpdatedLater() {
  // Owned by its own block: the block frees it once it has run, and so does a main
  // queue that ends before running it.
  auto timer = std::make_shared<OneShotTimer>();
  timer->schedule(
      MutationSystemDataCheckOperation::kFeedsUpdatedDelayMilliseconds, 0,
      [owner = timer] {
        static_cast<void>(owner);
        NotificationCenter::defaultCenter().post(NotificationName::feedsUpdated);
      },
      TargetQueue::main());
}

}  // namespace

MutationSystemDataCheckOperation::MutationSystemDataCheckOperation() = default;

MutationSystemDataCheckOperation::~MutationSystemDataCheckOperation() = default;

void MutationSystemDataCheckOperation::start() {
  if (!beginExecution()) return;
  managedObjectContext()->perform([this, self = shared_from_this()] { ensureSystemData(); });
}

void MutationSystemDataCheckOperation::ensureSystemData() {
  ManagedObjectContext& context = *managedObjectContext();
  OwnChanges changes(context);
  StoreError fetchError;
  const std::vector<ManagedObject*> folders =
      context.fetch(FetchRequest(Category::entity(), systemRowNamed(kSystemFolder)), &fetchError);
  if (!fetchError.message.isEmpty()) {
    // Without knowing whether the folder exists, making one could double it.
    finish(saveError(fetchError));
    return;
  }
  auto* folder = folders.empty() ? nullptr : qobject_cast<Category*>(folders.front());
  if (!folder) {
    folder = context.insertNewObject<Category>(Category::entity());
    folder->setSystem(true);
    folder->setTitle(kSystemFolder);
    folder->setGuid(kSystemFolder);
    folder->setPosition(-1);
    for (const QString& key : kKeysOfAnEarlierStore) UserDefaults::standard().removeObjectForKey(key);
  } else if (folder->title() != kSystemFolder) {
    folder->setTitle(kSystemFolder);
  }
  for (const SmartList& list : kSmartLists)
    ensureSmartList(context, list.title, list.title, folder, list.position, list.smart);

  if (!context.hasChanges()) {
    finish();
    return;
  }
  if (const std::optional<StoreError> error = changes.save()) {
    finish(saveError(*error));
    return;
  }
  postFeedsUpdatedLater();
  finish();
}

void MutationSystemDataCheckOperation::ensureSmartList(ManagedObjectContext& context, const QString& guid,
                                                       const QString& title, Category* folder, qint64 position,
                                                       bool smart) {
  StoreError fetchError;
  const std::vector<ManagedObject*> existing =
      context.fetch(FetchRequest(Channel::entity(), systemRowNamed(guid)), &fetchError);
  if (!fetchError.message.isEmpty()) return;
  if (!existing.empty()) {
    auto* list = qobject_cast<Channel*>(existing.front());
    if (list && list->title() != title) list->setTitle(title);
    return;
  }
  auto* list = context.insertNewObject<Channel>(Channel::entity());
  list->setSystem(true);
  list->setSmart(smart);
  list->setPosition(position);
  list->setTitle(title);
  list->setGuid(guid);
  list->setUrl(QString());
  list->setPredicate(StorageCommon::smartListPredicate(title));
  list->setChannelCategory(folder);
}

}  // namespace tidewell
