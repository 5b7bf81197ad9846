#pragma once

#include "platform/runtime/Clock.h"
#include "platform/runtime/OperationQueue.h"
#include "refresh/MutationServices.h"

#include <QString>

#include <memory>
#include <mutex>

namespace tidewell {

class Category;
class Channel;
class Item;
class ManagedObjectContext;
class OneShotTimer;
class SyncManager;

// The front door of local changes, and the lookups and the debounced smart-list
// recount that the change operations and the downloads share.
class MutationManager : public MutationServices {
 public:
  // How long the recount waits after the last request: short when idle, longer
  // while a refresh keeps writing the store.
  static constexpr qint64 kUnreadCountDelayMilliseconds = 100;
  static constexpr qint64 kUnreadCountDelayWhileSyncingMilliseconds = 1000;

  // The instance of the process; made on first use, it installs itself as the
  // refresh engine's MutationServices.
  static MutationManager& shared();
  // A manager of its own, for tests; not installed.
  MutationManager(Clock& clock, SyncManager& syncManager);
  ~MutationManager() override;
  MutationManager(const MutationManager&) = delete;
  MutationManager& operator=(const MutationManager&) = delete;

  // Lookups by guid; on the queue of `context`. A failed fetch counts as not found.
  static Channel* fetchChannel(const QString& guid, ManagedObjectContext* context);
  static Category* fetchCategory(const QString& guid, ManagedObjectContext* context);
  // `channelGuid` "Item Zone" names an article of the shared cloud zone, which is
  // looked up by its identifier; any other names the feed the guid belongs to.
  static Item* fetchItem(const QString& guid, const QString& channelGuid, ManagedObjectContext* context);

  // Runs the recount of the smart lists once requests have been quiet for a moment;
  // nothing when a recount is queued or running already, since it will see the change.
  void scheduleUnreadCountUpdate() override;
  OperationQueue& unreadQueue() { return unreadQueue_; }

  bool zonesChecked() const { return zonesChecked_.load(); }
  void setZonesChecked(bool checked) { zonesChecked_.store(checked); }

  // MutationServices.
  Channel* fetchChannel(const QString& guid, ManagedObjectContext& context) override;
  std::shared_ptr<SyncOperation> makeUpdateAllCounts() override;
  std::shared_ptr<SyncOperation> makeUpdateSystemCounts() override;

 private:
  Clock& clock_;
  SyncManager& syncManager_;
  std::atomic<bool> zonesChecked_{false};
  OperationQueue unreadQueue_;
  // Makes the empty-queue test and the re-arming one step for callers on several threads.
  std::mutex unreadMutex_;
  std::unique_ptr<OneShotTimer> unreadTimer_;
};

}  // namespace tidewell
