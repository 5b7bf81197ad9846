#pragma once

#include "refresh/SyncOperation.h"

#include <QString>

#include <vector>

namespace tidewell {

class Channel;
class Item;
class ManagedObjectContext;
class Predicate;

// Marks everything of one feed read, or of every feed when the target is the smart
// list "Unread Items" or "Latest Zivi", in one pass: each feed and article gets the
// same read instant. With iCloud on, the stamped feeds' read marks are uploaded, from
// which other machines mark the articles read. Built by MutationManager::markAllRead.
class MutationUpdateFeedStatusOperation : public SyncOperation {
 public:
  explicit MutationUpdateFeedStatusOperation(QString channelGuid);
  ~MutationUpdateFeedStatusOperation() override;

  void start() override;

  const QString& channelGuid() const { return channelGuid_; }
  bool autoDeleteNotifications() const { return autoDeleteNotifications_; }

  // The pass shared with the folder's: stamps the feeds, then every article the
  // predicate selects, saves, asks for the recount and queues the read-mark upload.
  // Finishes `operation` on every path.
  static void markRead(SyncOperation& operation, ManagedObjectContext& context,
                       const std::vector<Channel*>& feeds, const Predicate& articles,
                       bool autoDeleteNotifications);
  // Whether the article's only unsent change is an earlier read mark, which the
  // feed's new read mark carries to iCloud: such an article is in step again.
  static bool onlyPendingChangeIsReadMark(const Item& item);
  // The feeds that hold an unread article, among those `format` selects.
  static std::vector<Channel*> feedsWithUnreadArticles(ManagedObjectContext& context, const QString& format,
                                                       const QVariantList& arguments, bool* failed);

 private:
  void apply();

  const QString channelGuid_;
  const bool autoDeleteNotifications_;
};

}  // namespace tidewell
