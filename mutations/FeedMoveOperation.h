#pragma once

#include "platform/objectstore/ObjectID.h"
#include "refresh/SyncOperation.h"

namespace tidewell {

class Category;
class Channel;

// The sidebar's "Move to": puts one feed first in another folder, without numbering
// the others, and uploads it with iCloud on. Made on the main thread from the
// sidebar's objects; finishes once the move is saved.
class FeedMoveOperation : public SyncOperation {
 public:
  FeedMoveOperation(const Channel* sourceRow, const Category* destinationCategory);
  ~FeedMoveOperation() override;

  void start() override;

 private:
  void apply();

  const ObjectID feedID_;
  const ObjectID folderID_;
};

}  // namespace tidewell
