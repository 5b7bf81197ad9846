#pragma once

#include "refresh/SyncOperation.h"

#include <QString>

#include <atomic>

namespace tidewell {

class Category;
class Tombstone;

// Deletes an empty folder here and its record in iCloud. A folder that still holds
// feeds here, or that a feed record in iCloud still names, is refused. Offline the
// folder goes here at once and a tombstone carries the deletion to the next sync,
// whose replay runs this again with the tombstone: it deletes the record, or brings
// the folder back when iCloud still files feeds under it.
class MutationDeleteGroupOperation : public SyncOperation {
 public:
  // `tombstone`: the replay's row, an object of the operation's context.
  explicit MutationDeleteGroupOperation(QString categoryGuid, Tombstone* tombstone = nullptr);
  ~MutationDeleteGroupOperation() override;

  void start() override;

  const QString& categoryGuid() const { return categoryGuid_; }
  bool deletionPrevented() const { return deletionPrevented_.load(); }

 private:
  void startUserDeletion();
  // False when the save failed; the operation has then finished with its error.
  bool deleteFolderLocally();
  void checkCloud();
  void answerFeedsInCloud(const std::optional<Error>& error, bool feedsFound);
  void deleteRecord();
  void restoreFolder();
  void refuse(const QString& message, const QString& information);
  void addTombstone();
  void removeTombstoneRow();

  const QString categoryGuid_;
  Tombstone* tombstone_;
  Category* category_ = nullptr;
  std::atomic<bool> deletionPrevented_{false};
};

}  // namespace tidewell
