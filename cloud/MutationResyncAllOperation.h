#pragma once

#include "refresh/SyncOperation.h"

#include <functional>
#include <memory>

namespace tidewell {

class CloudSync;
class CloudSyncDevice;
class OneShotTimer;
class SyncManager;

// Empties the store of everything iCloud can give back (feeds, user folders, the
// smart lists' counters, the change tokens, the search index) and then, with
// `performSync`, checks the zones and runs a full sync that brings it all back, once
// more when the first brought no feed.
//
// With `performSync` the store is cleared only while the network and the iCloud
// account are there and after the local changes not yet sent are uploaded: what
// could not come back is never thrown away. The operation itself ends when the store
// is cleared; the resync as a whole ends with the sync delegate's syncEnded, on every
// path, which also lets the refresh engine go on.
class MutationResyncAllOperation : public SyncOperation {
 public:
  static constexpr qint64 kZoneCheckDelayMilliseconds = 2000;
  static constexpr qint64 kFirstSyncDelayMilliseconds = 4000;

  // `isConnected` answers whether the network can be used; the delays run on the
  // device's clock.
  MutationResyncAllOperation(CloudSyncDevice& device, CloudSync& sync, SyncManager& syncManager,
                             std::function<bool()> isConnected);
  ~MutationResyncAllOperation() override;

  bool performSync() const { return performSync_; }
  void setPerformSync(bool performSync) { performSync_ = performSync; }
  bool initiatedByPurging() const { return initiatedByPurging_; }
  void setInitiatedByPurging(bool purging) { initiatedByPurging_ = purging; }

  void start() override;

  static Error noNetworkError();

 private:
  std::optional<Error> uploadLocalChanges();
  std::optional<Error> clearStore();
  void deleteAllTokens();
  void checkZones();
  void firstSync();
  void endCheck();
  // The end of the whole resync: the refresh engine may run again.
  void endResync();
  std::shared_ptr<MutationResyncAllOperation> self();

  CloudSyncDevice& device_;
  CloudSync& sync_;
  SyncManager& syncManager_;
  std::function<bool()> isConnected_;
  bool performSync_ = true;
  bool initiatedByPurging_ = false;
  std::unique_ptr<OneShotTimer> timer_;
};

}  // namespace tidewell
