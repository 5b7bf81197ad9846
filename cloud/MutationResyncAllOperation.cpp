/*
 * Runs the resync of everything. start uploads the pending local changes when performSync is set,
 * clears the feeds, user folders, counters, tokens and search index, and finishes the operation.
 * With performSync a one-shot timer then chains checkZones, firstSync and endCheck, and endCheck
 * repeats the sync once if no non-system feed came back. endResync resets the sync manager's
 * flags, schedules the next sync and tells the delegate on the main queue. Each delayed step
 * captures a shared pointer from self(), so the object outlives the finished operation until the
 * chain ends.
 */
#include "cloud/MutationResyncAllOperation.h"

#include "cloud/CloudSync.h"
#include "cloud/CloudSyncDevice.h"
#include "cloud/CloudUploads.h"
#include "mutations/MutationSteps.h"
#include "mutations/OwnChanges.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/runtime/MainQueue.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/runtime/OneShotTimer.h"
#include "refresh/SaveError.h"
#include "refresh/SearchIndexRemoval.h"
#include "refresh/SyncManager.h"
#include "refresh/SyncManagerDelegate.h"
#include "store/Category.h"
#include "store/Channel.h"
#include "store/CheckedFetch.h"
#include "store/LogWriter.h"
#include "store/NotificationNames.h"
#include "store/Settings.h"
#include "store/Token.h"

namespace tidewell {

MutationResyncAllOperation::MutationResyncAllOperation(CloudSyncDevice& device, CloudSync& sync,
                                                       SyncManager& syncManager,
                                                       std::function<bool()> isConnected)
    : device_(device),
      sync_(sync),
      syncManager_(syncManager),
      isConnected_(std::move(isConnected)),
      timer_(std::make_unique<OneShotTimer>(device.clock())) {
  setManagedObjectContext(device.contextReference());
}

MutationResyncAllOperation::~MutationResyncAllOperation() = default;

Error MutationResyncAllOperation::noNetworkError() {
  return Error(QStringLiteral("Tidewell"), 998, QStringLiteral("No network connection available"));
}

std::shared_ptr<MutationResyncAllOperation> MutationResyncAllOperation::self() {
  return std::static_pointer_cast<MutationResyncAllOperation>(shared_from_this());
}

void MutationResyncAllOperation::start() {
  // When execution cannot begin, the resync is still ended so the sync manager can go on, but
  // finish is not called here.
  if (!beginExecution()) return endResync();
  StorageCommon::log(QStringLiteral("MutationResyncAllOperation started"));
  std::optional<Error> refusal;
  if (performSync_) {
    // A missing isConnected callback counts as connected; the network is refused only when the
    // callback exists and answers false.
    if (isConnected_ && !isConnected_())
      refusal = noNetworkError();
    else
      refusal = device_.accountError();
    // Uploads run only after the network and account checks pass, and any upload error stops the
    // clear below.
    if (!refusal) refusal = uploadLocalChanges();
  }
  // Without performSync the store is cleared with no network, account or upload check.
  if (!refusal) refusal = clearStore();
  // A cancel that comes after the clear still ends the resync, and finish then gets no error.
  if (refusal || isCancelled()) {
    endResync();
    return finish(refusal);
  }
  MutationSteps::postOnMainQueue(NotificationName::feedsUpdated);
  MutationSteps::postOnMainQueue(NotificationName::itemsUpdated);
  SearchIndexRemoval::installed().removeAll();
  deleteAllTokens();
  // The zone check comes 2000 ms later; the lambda's shared pointer keeps the operation alive
  // after finish below.
  if (performSync_) timer_->schedule(kZoneCheckDelayMilliseconds, 0, [self = self()] { self->checkZones(); });
  finish();
}

// Changes still waiting for the next sync would go with the rows they belong to.
std::optional<Error> MutationResyncAllOperation::uploadLocalChanges() {
  CloudUploads uploads(device_);
  // Folders go before feeds, and feeds before article states; the first error skips the rest and
  // becomes the refusal.
  if (std::optional<Error> error = uploads.uploadFolders()) return error;
  if (std::optional<Error> error = uploads.uploadFeeds()) return error;
  return uploads.uploadItemStates();
}

std::optional<Error> MutationResyncAllOperation::clearStore() {
  std::optional<Error> failure;
  ManagedObjectContext& context = device_.context();
  // performAndWait returns only after the block has run, so failure is set before it is returned.
  context.performAndWait([&] {
    OwnChanges changes(context);
    StoreError fetchError;
    const std::optional<std::vector<ManagedObject*>> rows =
        checkedFetch(context, FetchRequest(Channel::entity()), fetchError);
    // A failed feed fetch deletes nothing and reports the fetch error.
    if (!rows) {
      failure = saveError(fetchError);
      return;
    }
    for (ManagedObject* object : *rows) {
      auto* row = static_cast<Channel*>(object);
      // System rows (system == 1) are kept with their unread and starred counters emptied; every
      // other feed row is deleted.
      if (row->system() == 1) {
        row->setUnread(std::nullopt);
        row->setStarred(std::nullopt);
      } else {
        context.deleteObject(row);
      }
    }
    // A failed folder fetch leaves the folders; the feeds still go.
    for (ManagedObject* folder : context.fetch(
             FetchRequest(Category::entity(), Predicate::fromFormat(QStringLiteral("system == 0")))))
      context.deleteObject(folder);
    // One save covers all the deletions, and its failure is what clearStore returns.
    if (const std::optional<StoreError> error = changes.save()) failure = saveError(*error);
  });
  return failure;
}

void MutationResyncAllOperation::deleteAllTokens() {
  ManagedObjectContext& context = device_.context();
  context.performAndWait([&] {
    OwnChanges changes(context);
    // The save result is ignored, so a failed token deletion does not stop the resync.
    for (ManagedObject* token : context.fetch(FetchRequest(Token::entity()))) context.deleteObject(token);
    (void)changes.save();
  });
}

void MutationResyncAllOperation::checkZones() {
  // The account check makes the silent-push subscriptions again.
  Settings::shared().setDefaultCloudKitSubscribed(false);
  sync_.checkCloudAccountStatus(true);
  // The first sync follows 4000 ms after the account check.
  timer_->schedule(kFirstSyncDelayMilliseconds, 0, [self = self()] { self->firstSync(); });
}

void MutationResyncAllOperation::firstSync() {
  // Without a change token every zone is read from its beginning.
  deleteAllTokens();
  MainQueue::async([self = self()] {
    if (SyncManagerDelegate* delegate = self->syncManager_.delegate()) delegate->syncStarted();
  });
  // The sync's success flag is ignored; endCheck decides by counting the feeds.
  sync_.performCloudSync([self = self()](bool) { self->endCheck(); });
}

void MutationResyncAllOperation::endCheck() {
  // The count starts at -1, so any value but zero, an unset count included, ends the resync
  // without a repeat.
  qint64 feeds = -1;
  ManagedObjectContext& context = device_.context();
  context.performAndWait([&] {
    feeds =
        context.count(FetchRequest(Channel::entity(), Predicate::fromFormat(QStringLiteral("system == 0"))));
  });
  if (feeds != 0) return endResync();
  // The first sync may have come before iCloud had the zones ready: once more.
  deleteAllTokens();
  NotificationCenter::defaultCenter().post(QString(SyncManager::syncStatusUpdateNotification),
                                           QStringLiteral("Repeating resync all operation…"));
  // The second sync always ends the resync, so the sync is repeated at most once.
  sync_.performCloudSync([self = self()](bool) { self->endResync(); });
}

void MutationResyncAllOperation::endResync() {
  // Without the sync (a backup restore) the caller owns the engine's state.
  if (!performSync_) return;
  syncManager_.setRestoring(false);
  syncManager_.setSyncing(false);
  syncManager_.initNextSync(SyncManager::refreshIntervalSeconds());
  // The delegate learns on the main queue whether a purge started the resync.
  MainQueue::async([self = self()] {
    if (SyncManagerDelegate* delegate = self->syncManager_.delegate())
      delegate->syncEnded(self->initiatedByPurging_);
  });
}

}  // namespace tidewell
