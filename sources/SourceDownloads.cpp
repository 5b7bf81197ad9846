/*
 * Registers one factory per social source kind with the download manager; each call of a factory
 * builds a new shared operation for the given channel, start date and policy.
 */
#include "sources/SourceDownloads.h"

#include "refresh/SyncDownloadManagerOperation.h"
#include "sources/SyncMastodonOperation.h"
#include "sources/SyncRedditFeedOperation.h"

namespace tidewell {

void installSourceDownloads() {
  SyncDownloadManagerOperation::setDownloadFactory(
      SyncDownloadManagerOperation::SourceKind::mastodon,
      [](Channel* channel, const QDateTime& startDate, UpdatePolicy updatePolicy) {
        // Shared ownership is needed because the operation keeps itself alive through
        // shared_from_this in its callbacks.
        return std::make_shared<SyncMastodonOperation>(channel, startDate, updatePolicy);
      });
  SyncDownloadManagerOperation::setDownloadFactory(
      SyncDownloadManagerOperation::SourceKind::reddit,
      [](Channel* channel, const QDateTime& startDate, UpdatePolicy updatePolicy) {
        return std::make_shared<SyncRedditFeedOperation>(channel, startDate, updatePolicy);
      });
}

}  // namespace tidewell
