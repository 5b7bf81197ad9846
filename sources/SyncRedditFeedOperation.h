#pragma once

#include "parsing/FeedMedia.h"
#include "refresh/SyncDownloadBaseOperation.h"
#include "sources/RedditChildData.h"

#include <QByteArray>
#include <QJsonObject>
#include <QUrl>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tidewell {

class UrlResponse;
class UrlSession;
class UrlSessionTask;
class NetError;

// Refreshes one feed whose address is a Reddit listing: one GET of the listing as
// JSON, each post newer than the feed's cut-off and not yet stored becomes an
// article, edited self posts are updated, and the digest of the answer is kept in
// the feed's `latest` so that an unchanged answer costs nothing more.
class SyncRedditFeedOperation : public SyncDownloadBaseOperation {
 public:
  SyncRedditFeedOperation(Channel* channel, QDateTime startDate, UpdatePolicy updatePolicy);
  ~SyncRedditFeedOperation() override;

  void start() override;
  // Cancels the running request as well; the operation finishes at once.
  void cancel() override;

  // The session the listing is fetched with: UrlSession::shared() unless one is set
  // before the start.
  void setSession(UrlSession& session) { session_ = &session; }

  // The JSON form of a listing address with the largest page, or none.
  static std::optional<QUrl> listingURL(const QString& feedAddress);
  // The text stored in `latest` for an answer body.
  static QString bodyDigest(const QByteArray& body);

  // The picture of one gallery entry of post `name`, from the whole answer, whose
  // untyped parse is kept for the rest of the run.
  std::optional<FeedMedia> galleryMedia(const QByteArray& body, const QString& name, const QString& mediaID);

  // Merges one decoded answer and ends the operation; runs on the context's queue,
  // after every post name has been added to the new guids.
  void mergeListing(const QByteArray& body, const std::vector<RedditChildData>& children);

 private:
  void loadListing();
  void handleListingResponse(const UrlResponse& response, const QByteArray& body,
                             const std::optional<NetError>& error, const QUrl& url);
  void updateEditedPost(const ItemReference& reference, double edited, const QString& content,
                        const QString& summary);

  UrlSession* session_ = nullptr;
  std::optional<QJsonObject> gallery_;
  std::mutex taskMutex_;
  std::shared_ptr<UrlSessionTask> task_;
};

}  // namespace tidewell
