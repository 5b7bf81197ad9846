#pragma once

#include "mutations/MutationManagerOperationType.h"
#include "platform/objectstore/ObjectID.h"
#include "refresh/SyncOperation.h"

#include <vector>

namespace tidewell {

// Marks many articles, named by object ID, read, unread, starred or unstarred:
// a range of rows, the rows scrolled past, all of "Latest Zivi". Articles in the
// target state already are left alone. Built by the views and queued on
// SyncManager::serviceQueue(); with iCloud on it queues the upload of the changes.
class MutationUpdateItemsStatusOperation : public SyncOperation {
 public:
  MutationUpdateItemsStatusOperation(std::vector<ObjectID> objectIDs, MutationManagerOperationType operationType);
  ~MutationUpdateItemsStatusOperation() override;

  void start() override;

  const std::vector<ObjectID>& objectIDs() const { return objectIDs_; }
  MutationManagerOperationType operationType() const { return operationType_; }
  // The preference as it was when the operation was made.
  bool autoDeleteNotifications() const { return autoDeleteNotifications_; }

 private:
  void apply();

  const std::vector<ObjectID> objectIDs_;
  const MutationManagerOperationType operationType_;
  const bool autoDeleteNotifications_;
};

}  // namespace tidewell
