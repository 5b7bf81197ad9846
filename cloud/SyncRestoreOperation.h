#pragma once

#include "refresh/SyncOperation.h"

namespace tidewell {

class SnapshotManager;

// The step of the full sync that lets the snapshot manager replace an empty or
// stale store by the newest snapshot before the zone downloads run.
class SyncRestoreOperation : public SyncOperation {
 public:
  explicit SyncRestoreOperation(SnapshotManager& manager);

  void start() override;

 private:
  SnapshotManager& manager_;
};

}  // namespace tidewell
