#pragma once

#include "refresh/SyncOperation.h"

#include <QString>

#include <optional>

namespace tidewell {

class Category;
class ManagedObject;
class OwnChanges;

// Applies a drop in the sidebar: a folder moved among the folders, or a feed moved
// within its folder or into another one; then numbers the list it landed in and,
// with iCloud on, uploads the changed folders and feeds.
//
// Made on the main thread from the sidebar's objects, whose guids it keeps; the work
// runs in the shared background context without holding the main thread, and the
// operation finishes (running its completion) once the new order is saved.
class FeedsDragAndDropOperation : public SyncOperation {
 public:
  // `newPosition`: the index in the target list once the dragged row is taken out; a
  // position past the end puts it last. `newParent`: the target folder of a feed.
  FeedsDragAndDropOperation(const ManagedObject* draggedObject, qint64 newPosition, const Category* newParent);
  ~FeedsDragAndDropOperation() override;

  void start() override;

 private:
  void apply();
  void dropFolder();
  void dropFeed();
  void saveAndUpload(OwnChanges& changes);

  enum class Dragged { folder, feed, other };
  Dragged dragged_ = Dragged::other;
  std::optional<QString> draggedGuid_;
  std::optional<bool> draggedSystem_;
  qint64 newPosition_;
  std::optional<QString> newParentGuid_;
};

}  // namespace tidewell
