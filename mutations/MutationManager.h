#pragma once

#include "mutations/MutationManagerOperationType.h"
#include "platform/objectstore/ObjectID.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/OperationQueue.h"
#include "refresh/MutationServices.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace tidewell {

class Category;
class Channel;
class Item;
class ManagedObject;
class ManagedObjectContext;
class OneShotTimer;
class SyncManager;

// The front door of local changes, and the lookups and the coalesced smart-list
// recount that the change operations and the downloads share.
//
// Every entry point is called on the thread of the objects it is given (nearly
// always the main thread with view-context objects), reads only their guids and
// queues one operation; it never waits for the change. An object without the guid
// an entry point needs queues nothing. A completion runs once on a background thread
// after the operation has finished, also when it changed nothing; a view that
// reacts to it hops to the main queue with performOnMainQueue.
class MutationManager : public MutationServices {
 public:
  using Completion = std::function<void()>;

  // How long the recount waits after the first request, gathering those that
  // follow: short when idle, a little longer while a refresh keeps writing the
  // store. The counts are never further behind the store than this.
  static constexpr qint64 kUnreadCountDelayMilliseconds = 100;
  static constexpr qint64 kUnreadCountDelayWhileSyncingMilliseconds = 300;

  // The instance of the process; made on first use, it installs itself as the
  // refresh engine's MutationServices.
  static MutationManager& shared();
  // A manager of its own, for tests; not installed.
  MutationManager(Clock& clock, SyncManager& syncManager);
  ~MutationManager() override;
  MutationManager(const MutationManager&) = delete;
  MutationManager& operator=(const MutationManager&) = delete;

  // Article state. ---------------------------------------------------------------
  // Marks one article read, unread, starred or unstarred; with iCloud on and the
  // network there, its upload follows on the service queue.
  void updateItemStatus(const Item& item, MutationManagerOperationType type, Completion completion = {});
  // Keeps a reader extraction (none drops it), its poster and the view mode.
  void updateItemReader(const Item& item, const std::optional<QString>& reader, const std::optional<QString>& poster,
                        qint64 engine, Completion completion);
  // Keeps the poster and summary a list worked out for an article's row.
  void updateItemDisplayData(const ObjectID& objectID, const std::optional<QString>& poster,
                             const std::optional<QString>& summary, Completion completion = {});
  // The state another machine gave an article (a silent push); `channelGuid` is the
  // record's zone, "Item Zone" for the shared one.
  void updateItem(const QString& itemGuid, const QString& channelGuid, const QDateTime& modified,
                  const std::optional<QDateTime>& read, const std::optional<QDateTime>& starred,
                  Completion completion = {});
  // Marks everything of a feed, a smart list or a folder read. Any other object, or
  // one without guid, queues nothing and calls the completion at once.
  void markAllRead(const ManagedObject* object, Completion completion = {});

  // Feeds. ------------------------------------------------------------------------
  // Downloads one feed now, keeping articles from `startDate` on.
  void reloadFeed(const Channel& channel, const QDateTime& startDate, Completion completion);
  void renameFeed(const Channel& channel, const std::optional<QString>& title);
  void deleteFeed(const Channel& channel);
  // Throws the local copy of the feed away and rebuilds it from iCloud. `queued` runs
  // on the calling thread right before the resync is queued. Answers whether it was:
  // not for a feed without guid or without the cloud sync.
  bool resyncFeed(const Channel& channel, Completion completion, Completion queued = {});

  // Everything again from iCloud. -------------------------------------------------
  // Asks whether a snapshot from iCloud replaced the store instead; the answer comes
  // once, on any thread.
  using SnapshotRestore = std::function<void(std::function<void(bool restored)> completion)>;
  // Stops the queued work, marks the engine busy and clears the last sync date, then
  // restores a snapshot when one is due (see setSnapshotRestore) or queues the full
  // resync. Blocks while the queues drain.
  void resyncAll(Completion completion = {});
  // The answer to a deleted iCloud zone: the full resync, ending with syncEnded(true).
  void resyncAllAfterPurge();
  // Installed by the snapshots; without it no snapshot is restored.
  void setSnapshotRestore(SnapshotRestore restore);

  // Folders. ----------------------------------------------------------------------
  void renameGroup(const Category& category, const std::optional<QString>& title);
  // A folder another machine created or changed (a silent push).
  void updateGroup(const QString& guid, const QString& title, qint64 position, Completion completion = {});
  // Whether the folder is collapsed in the sidebar (the sidebar sets its own object first).
  void updateGroupStandard(const Category& category, bool standard);
  void deleteGroup(const Category& category);

  // Runs the block on the main queue later; from any thread.
  static void performOnMainQueue(std::function<void()> block);

  // Records the deletion of a feed or folder still to be sent to iCloud, once per
  // table, attribute and id, and saves it. On the queue of `context`; a failure is
  // dropped (the row is taken back) and the caller is not told.
  static void addTombstone(const QString& table, const QString& attribute, const QString& id,
                           ManagedObjectContext* context);

  // Lookups by guid; on the queue of `context`. A failed fetch counts as not found.
  static Channel* fetchChannel(const QString& guid, ManagedObjectContext* context);
  static Category* fetchCategory(const QString& guid, ManagedObjectContext* context);
  // `channelGuid` "Item Zone" names an article of the shared cloud zone, which is
  // looked up by its identifier; any other names the feed the guid belongs to.
  static Item* fetchItem(const QString& guid, const QString& channelGuid, ManagedObjectContext* context);

  // Runs the recount of the smart lists a moment after the first request, for every
  // request made meanwhile; nothing when a recount is armed or queued and not begun
  // yet, since it will see the change.
  void scheduleUnreadCountUpdate() override;
  OperationQueue& unreadQueue() { return unreadQueue_; }
  // A recount asked for and not yet saved: armed, queued or running.
  bool unreadCountUpdatePending();

  bool zonesChecked() const { return zonesChecked_.load(); }
  void setZonesChecked(bool checked) { zonesChecked_.store(checked); }

  // MutationServices.
  Channel* fetchChannel(const QString& guid, ManagedObjectContext& context) override;
  std::shared_ptr<SyncOperation> makeUpdateAllCounts() override;
  std::shared_ptr<SyncOperation> makeUpdateSystemCounts() override;

 private:
  void enqueue(OperationQueue& queue, const std::shared_ptr<Operation>& operation, Operation::QueuePriority priority,
               Operation::QualityOfService quality, Completion completion);

  Clock& clock_;
  SyncManager& syncManager_;
  std::atomic<bool> zonesChecked_{false};
  OperationQueue unreadQueue_;
  // Makes the empty-queue test and the re-arming one step for callers on several threads.
  std::mutex unreadMutex_;
  // Armed and not yet handed to the queue; guarded by unreadMutex_.
  bool unreadRequested_ = false;
  std::unique_ptr<OneShotTimer> unreadTimer_;
  std::mutex snapshotMutex_;
  SnapshotRestore snapshotRestore_;
};

}  // namespace tidewell
