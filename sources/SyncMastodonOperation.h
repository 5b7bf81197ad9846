#pragma once

#include "refresh/SyncDownloadBaseOperation.h"
#include "sources/ClientResult.h"
#include "sources/MastodonCommon.h"

#include <atomic>

namespace tidewell {

// Refreshes one feed of type "mastodon": asks the account's server for the statuses
// newer than the feed's `latest`, stores each one not yet stored as an article, and
// keeps the feed's `latest` and icon current.
//
// The feed's marker is written only once every status of the answer has been looked
// at: a download cancelled half-way leaves it where it was, so that the next run asks
// again for the statuses it did not store.
class SyncMastodonOperation : public SyncDownloadBaseOperation {
 public:
  SyncMastodonOperation(Channel* channel, QDateTime startDate, UpdatePolicy updatePolicy);
  ~SyncMastodonOperation() override;

  void start() override;

  // The client the statuses come from: MastodonCommon::shared() unless one is set
  // before the start.
  void setClient(MastodonCommon& client) { client_ = &client; }

  // Turns one answer into articles and ends the operation; runs on the context's queue.
  void mergeStatuses(const MastodonCommon::Statuses& statuses);

 private:
  void loadStatuses();
  void handleStatusesResult(ClientResult<MastodonCommon::Statuses> result);
  qint64 syncValue(const QDateTime& date);

  std::atomic<MastodonCommon*> client_{nullptr};
};

}  // namespace tidewell
