#include "mutations/MutationDeleteFeedOperation.h"

#include "mutations/MutationCloudServices.h"
#include "mutations/MutationManager.h"
#include "mutations/MutationSteps.h"
#include "mutations/OwnChanges.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "refresh/SaveError.h"
#include "refresh/SearchIndexRemoval.h"
#include "refresh/SyncManager.h"
#include "store/Channel.h"
#include "store/LogWriter.h"
#include "store/NotificationNames.h"
#include "store/Settings.h"
#include "store/Tombstone.h"

namespace tidewell {

namespace {

const QString kChannelTable = QStringLiteral("Channel");
const QString kGuidAttribute = QStringLiteral("guid");

}  // namespace

MutationDeleteFeedOperation::MutationDeleteFeedOperation(QString channelGuid, Tombstone* tombstone)
    : channelGuid_(std::move(channelGuid)), tombstone_(tombstone) {}

MutationDeleteFeedOperation::~MutationDeleteFeedOperation() = default;

void MutationDeleteFeedOperation::start() {
  if (!beginExecution()) return;
  StorageCommon::log(QStringLiteral("MutationDeleteFeedOperation started for ") + channelGuid_);
  SearchIndexRemoval::installed().removeDomain(channelGuid_);
  managedObjectContext()->perform([this, self = shared_from_this()] {
    if (tombstone_)
      replay();
    else
      deleteLocally();
  });
}

void MutationDeleteFeedOperation::deleteLocally() {
  ManagedObjectContext& context = *managedObjectContext();
  Channel* feed = MutationManager::fetchChannel(channelGuid_, &context);
  if (!feed) return finish();
  const qint64 unread = feed->unread().value_or(0);
  OwnChanges changes(context);
  feed->removeCachedFavicon();
  context.deleteObject(feed);
  if (const std::optional<StoreError> error = changes.save()) return finish(saveError(*error));
  MutationSteps::postOnMainQueue(NotificationName::feedsUpdated);
  MutationSteps::postOnMainQueue(NotificationName::itemsUpdated);
  if (unread > 0 && !isCancelled()) MutationManager::shared().scheduleUnreadCountUpdate();
  deleteInCloud();
}

void MutationDeleteFeedOperation::replay() {
  const std::optional<QString> id = tombstone_->id();
  const std::optional<QDateTime> deleted = tombstone_->created();
  if (id && deleted) {
    Channel* feed = MutationManager::fetchChannel(*id, managedObjectContext());
    const std::optional<QDateTime> added = feed ? feed->created() : std::nullopt;
    if (added && *added > *deleted) {
      StorageCommon::log(QStringLiteral("Feed %1 has been deleted on %2, but has been re-added on %3")
                             .arg(feed->title().value_or(QString()), deleted->toString(Qt::ISODate),
                                  added->toString(Qt::ISODate)));
      removeTombstoneRow();
      return finish();
    }
  }
  deleteInCloud();
}

void MutationDeleteFeedOperation::deleteInCloud() {
  if (!Settings::shared().defaultUseCloudKit()) return finish();
  MutationCloudServices* cloud = MutationCloudServices::reachable();
  // Offline, or without iCloud sync here yet: a later sync replays the deletion.
  if (!cloud) {
    addTombstone();
    return finish();
  }
  std::shared_ptr<Operation> self = shared_from_this();
  cloud->accountStatus([this, self, cloud](const std::optional<Error>& error, bool available) {
    if (error || !available) {
      managedObjectContext()->perform([this, self, error] {
        addTombstone();
        finish(error ? *error : SyncManager::shared().noValidiCloudAccount());
      });
      return;
    }
    cloud->deleteFeedRecords(channelGuid_, [this, self](const std::optional<Error>& deletionError) {
      managedObjectContext()->perform([this, self, deletionError] { answerCloudDeletion(deletionError); });
    });
  });
}

void MutationDeleteFeedOperation::answerCloudDeletion(const std::optional<Error>& error) {
  // A missing article zone means the articles are gone already.
  if (!error || error->code == MutationCloudServices::kZoneNotFound) {
    removeTombstoneRow();
    return finish(error);
  }
  // Anything iCloud still holds needs the tombstone: a replay keeps its own.
  addTombstone();
  finish(error);
}

void MutationDeleteFeedOperation::addTombstone() {
  MutationManager::addTombstone(kChannelTable, kGuidAttribute, channelGuid_, managedObjectContext());
}

void MutationDeleteFeedOperation::removeTombstoneRow() {
  // Left unsaved: the deletions replay saves the context once all its replays have run.
  if (tombstone_) managedObjectContext()->deleteObject(tombstone_);
  tombstone_ = nullptr;
}

}  // namespace tidewell
