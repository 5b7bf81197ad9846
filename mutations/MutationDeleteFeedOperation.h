#pragma once

#include "refresh/SyncOperation.h"

#include <QString>

namespace tidewell {

class Tombstone;

// Removes one feed everywhere: its row here (with its articles and their media),
// its articles in the search index and its records in iCloud. When iCloud cannot be
// reached or refuses, a tombstone carries the deletion to a later sync, whose replay
// runs this again with the tombstone: then only the index and iCloud are cleaned, and
// the tombstone goes once iCloud is clean (or at once when the feed was added again).
class MutationDeleteFeedOperation : public SyncOperation {
 public:
  // `tombstone`: the replay's row, an object of the operation's context.
  explicit MutationDeleteFeedOperation(QString channelGuid, Tombstone* tombstone = nullptr);
  ~MutationDeleteFeedOperation() override;

  void start() override;

  const QString& channelGuid() const { return channelGuid_; }

 private:
  void deleteLocally();
  void replay();
  void deleteInCloud();
  void answerCloudDeletion(const std::optional<Error>& error);
  void addTombstone();
  void removeTombstoneRow();

  const QString channelGuid_;
  Tombstone* tombstone_;
};

}  // namespace tidewell
