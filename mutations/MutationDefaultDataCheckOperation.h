#pragma once

#include "refresh/SyncOperation.h"

namespace tidewell {

// Makes sure a new feed has a folder to go into: with no user folder in the store it
// has the folder "Subscriptions" made, a second later, on the sync queue. The add-feed
// sheets queue it when their folder list is empty.
class MutationDefaultDataCheckOperation : public SyncOperation {
 public:
  static constexpr qint64 kDefaultFolderDelayMilliseconds = 1000;

  MutationDefaultDataCheckOperation();
  ~MutationDefaultDataCheckOperation() override;

  void start() override;

 private:
  void ensureDefaultFolder();
};

}  // namespace tidewell
