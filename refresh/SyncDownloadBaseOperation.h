#pragma once

#include "platform/net/UrlResponse.h"
#include "platform/objectstore/ObjectID.h"
#include "refresh/ItemReference.h"
#include "refresh/SyncOperation.h"
#include "refresh/UpdatePolicy.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QString>

#include <atomic>
#include <optional>
#include <vector>

namespace tidewell {

class Channel;
class Item;
class Media;
class ManagedObjectContext;

// The common part of the per-feed downloads: the feed, the oldest date worth
// importing, the update policy, the guids of the downloaded document, the one lookup
// of the feed's stored articles among them, the stored-guid rule and the final step
// that counts, saves and tells the rest of the program.
//
// The feed is an object of the operation's context; everything but the constructor's
// arguments is read and written on that context's queue.
class SyncDownloadBaseOperation : public SyncOperation {
 public:
  // Call on the context's queue: the feed's title is read here.
  SyncDownloadBaseOperation(Channel* channel, QDateTime startDate, UpdatePolicy updatePolicy);
  ~SyncDownloadBaseOperation() override;

  Channel* channel() const { return channel_; }
  const QString& channelTitle() const { return channelTitle_; }
  const QDateTime& startDate() const { return startDate_; }
  void setStartDate(const QDateTime& date) { startDate_ = date; }
  UpdatePolicy updatePolicy() const { return updatePolicy_; }
  bool showableNewsDetected() const { return showableNewsDetected_; }
  void setShowableNewsDetected() { showableNewsDetected_ = true; }
  // Set by the creator before the operation starts.
  bool background() const { return background_; }
  void setBackground(bool background) { background_ = background; }

  // The stored guids of the document's items, each once, in document order.
  const std::vector<QString>& newGuids() const { return newGuids_; }
  void addNewGuid(const QString& guid);
  bool hasNewGuid(const QString& guid) const { return pendingGuids_.contains(guid); }
  // Marks the guid handled; an item whose guid was handled already repeats one.
  void removeNewGuid(const QString& guid) { pendingGuids_.remove(guid); }

  // The feed's stored articles whose guid is among newGuids(), fetched in one query
  // at the first read and kept; none when that fetch failed. Read only once every
  // guid of the document has been added.
  const std::optional<std::vector<ItemReference>>& items();
  // The references with this guid, in fetch order.
  std::vector<const ItemReference*> references(const QString& guid);

  // "Invalid channel": a feed without address or title.
  static Error invalidChannelError();
  // Finds a picture size such as "800x600" in an address.
  static const QRegularExpression& imageSizeRegularExpression();

  // The guid an article is stored under: the item's guid cut from the front to 255
  // UTF-8 bytes (one beginning with "_" to 253 bytes behind "ID"), or the MD5 digits
  // of the two texts joined when the item has no guid. None: the item is not imported.
  static std::optional<QString> normalizeGuid(const std::optional<QString>& guid,
                                              const std::optional<QString>& first = std::nullopt,
                                              const std::optional<QString>& second = std::nullopt);

  // The most articles one lookup query names; longer guid lists take several queries.
  static constexpr int kGuidsPerLookupQuery = 500;

  // The run gave up waiting for this download: unless its server has answered, the
  // feed is marked as not answering.
  void noteTimedOut();

  // A reply fetched already by someone else (an import that read the feed to learn
  // its title): the download reads it instead of asking the server again. Set before
  // the operation starts.
  void setDownloadedReply(const UrlResponse& response, const QByteArray& body);

 protected:
  // The final step of every merge, on the context's queue: writes the feed's unread
  // count and, as the policy says, saves, posts "itemsUpdated" and finishes.
  void completeDownload();

  // Marks an article this download created (`stored` false) or changed (`stored`
  // true), so that the feed's unread count can be brought up to date without weighing
  // every unsaved article of the shared context.
  void noteArticleWritten(Item* article, bool stored);
  // The feed's unread count: its stored articles as saved, corrected by the ones this
  // download wrote. None when 0.
  std::optional<qint64> feedUnreadCount();

  // Log lines go out only while the user has logging on.
  static void logIfEnabled(const QString& message);

  // Rules both merges share. --------------------------------------------------
  // Raises the start date to the feed's stored date (23 hours earlier when that is
  // from today), except in a refresh on demand.
  void raiseStartDateToFeedDate();
  // The sync state of a new or changed article dated `date`; marks the download as
  // having something to show when the article goes straight into the lists.
  qint64 syncStateForArticle(const QDateTime& date);
  // The record name of a new article in the cloud, from the feed's guid and its own.
  std::optional<QString> articleIdentifier(const QString& guid) const;
  // Stores the feed's newest date for the next conditional request: the newest
  // article date, or the reply's Last-Modified date, never later than now.
  void storeFeedDate(const QDateTime& newestDate, const std::optional<QDateTime>& lastModified);

  // A date more than a day ahead keeps its time of day and moves to today: feeds that
  // announce the future would otherwise stay on top of every list.
  static QDateTime movedToToday(const QDateTime& date, const QDateTime& now);
  static bool isToday(const QDateTime& date);
  // A picture size in the address ("…/800x600/…") stands in for one the feed left out.
  static void applySizeFromAddress(Media* media, const QString& address);
  static bool isYesterday(const QDateTime& date);

  // The server's reply has arrived; what follows is this program's own work.
  void noteAnswered() { answered_ = true; }

  struct DownloadedReply {
    UrlResponse response;
    QByteArray body;
  };
  const std::optional<DownloadedReply>& downloadedReply() const { return downloadedReply_; }

  // Records how the download ended for the sidebar's error mark.
  void willFinish(const std::optional<Error>& error) override;

 private:
  Channel* const channel_;
  const ObjectID channelID_;
  const QString channelTitle_;
  QDateTime startDate_;
  const UpdatePolicy updatePolicy_;
  bool showableNewsDetected_ = false;
  bool background_ = false;
  std::vector<QString> newGuids_;
  QSet<QString> pendingGuids_;
  bool itemsLookedUp_ = false;
  std::optional<std::vector<ItemReference>> items_;
  QMultiHash<QString, qsizetype> itemIndex_;
  std::optional<DownloadedReply> downloadedReply_;
  std::atomic<bool> answered_{false};
  std::vector<Item*> newArticles_;
  std::vector<Item*> changedArticles_;
};

}  // namespace tidewell
