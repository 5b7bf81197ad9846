#pragma once

#include "platform/runtime/Error.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tidewell {

class CloudSyncDevice;

// The uploads of local changes: folders, feeds, feeds' read marks, article states,
// new articles and the deletions left as tombstones. A record that fails on its own
// (missing on the server, changed there) is an outcome for that record only; the
// rest of the batch still goes, and only a failure of the whole call ends a step
// with an error. A row is marked in step only when the cloud holds what it sent.
class CloudUploads {
 public:
  // Article states per request.
  static constexpr int kStateBatchSize = 300;
  // New articles per request.
  static constexpr int kArchiveBatchSize = 300;
  // Feed records per request, and the changed feeds one run of the feed upload looks at.
  static constexpr int kFeedBatchSize = 300;
  // Batches of articles whose marks one save of the store takes.
  static constexpr int kBatchesPerSave = 10;
  // Batches of articles built ahead of the request under way.
  static constexpr int kArchiveBatchesAhead = 6;
  // The same for article states. Their saves run while the next requests are under
  // way, so only the last one is waited for: small saves keep it short.
  static constexpr int kStateBatchesPerSave = 2;

  explicit CloudUploads(CloudSyncDevice& device) : device_(device) {}

  std::optional<Error> uploadFolders();
  std::optional<Error> uploadFeeds();
  std::optional<Error> uploadFeedStatus(const QStringList& feedGuids);
  // `standalone`: the upload runs on its own rather than in a sync, and ends by
  // rewriting the "System" record whatever it sent.
  std::optional<Error> uploadItemStates(bool standalone = false);
  std::optional<Error> uploadArchive();
  std::optional<Error> uploadDeletions();
  // Rewrites the "System" record whose push wakes the other devices.
  void saveArchiveMarker();

 private:
  CloudSyncDevice& device_;
};

}  // namespace tidewell
