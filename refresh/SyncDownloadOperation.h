#pragma once

#include "refresh/SyncDownloadBaseOperation.h"

#include <memory>
#include <mutex>

namespace tidewell {

class FeedChannel;
class FeedData;
class FeedItem;
class FeedMedia;
class Item;

// Refreshes one RSS, RDF or Atom feed: a conditional GET through FeedChannel, the
// feed's authentication status as the server answered, and the merge of a parsed
// document into the feed's articles and media.
class SyncDownloadOperation : public SyncDownloadBaseOperation {
 public:
  SyncDownloadOperation(Channel* channel, QDateTime startDate, UpdatePolicy updatePolicy);
  ~SyncDownloadOperation() override;

  void start() override;
  // Cancels the running request as well; the operation finishes at once.
  void cancel() override;

  // Merges one parsed document into the store and ends the operation; runs on the
  // context's queue.
  void mergeFeedData(const FeedData& document, const QString& feedAddress);

  // The poster choices of a new article: the first large picture, else the first
  // medium that is neither audio nor video.
  static const FeedMedia* firstLargePicture(const FeedItem& item);
  static const FeedMedia* firstVisualMedia(const FeedItem& item);

 private:
  void startDownload();
  void downloadFinished(const std::shared_ptr<FeedChannel>& fetcher, const std::optional<Error>& error,
                        int authentication, const QString& feedAddress);
  // True when the status ended the operation (credentials refused).
  bool storeAuthenticationStatus(int authentication, const QString& feedAddress);

  void updateFeedFields(const FeedData& document, const QString& feedAddress);
  void writeArticle(Item* article, const FeedItem& item, QString content, QDateTime& newestDate);
  void addMedia(Item* article, const FeedItem& item, const QString& feedAddress);

  std::mutex fetcherMutex_;
  std::shared_ptr<FeedChannel> feedChannel_;
};

}  // namespace tidewell
