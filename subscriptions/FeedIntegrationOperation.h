#pragma once

#include "parsing/OPMLItem.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/OneShotTimer.h"
#include "platform/runtime/OperationQueue.h"
#include "refresh/SyncOperation.h"

#include <QString>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tidewell {

class Channel;
class SyncDownloadBaseOperation;
class MastodonCommon;
class UrlResponse;
class UrlSession;

// Turns an OPML document into subscriptions: new web feeds are fetched once to
// learn their title, Mastodon handles are looked up, and every new feed is
// stored in the folder its entry names. The reply fetched for the title is also
// the feed's first download: its articles are merged at once, and the refresh
// after the import leaves the feed alone. New feeds are saved as they come, so the
// sidebar shows each one while a slow server still keeps the import going, and the
// import's progress is announced as a status line. The operation ends only when all
// of that is done and saved, so what runs after it (the sync, the counts) sees every
// feed. Every entry that is not subscribed is named, with why, in skippedEntries().
class FeedIntegrationOperation : public SyncOperation {
 public:
  // Fetches run side by side up to this number, each bounded by its own time-out.
  static constexpr int kMaximumConcurrentFetches = 16;
  // How long a fetch waits for its server: the refresh's own patience, so a feed
  // the import accepts is not one every refresh gives up on.
  static double fetchTimeoutSeconds();
  // New feeds wait at most this long before they are saved and shown.
  static constexpr qint64 kShowFeedsMilliseconds = 500;
  // Longer addresses are no feed addresses anyone typed, and are left out.
  static constexpr qsizetype kMaximumAddressLength = 2048;
  static constexpr qint64 kSaveEvery = 100;
  // New feeds' first downloads handed to the download queue at a time; the rest wait here.
  static constexpr int kMaximumQueuedDownloads = 2 * kMaximumConcurrentFetches;
  // Feeds fetched or being fetched whose insertion and first download have not ended.
  // New fetches wait while there are this many, so that the replies held in memory and
  // the context's unsaved work stay bounded however long the list and however fast
  // the servers answer.
  static constexpr int kMaximumUnsettledFeeds = kMaximumConcurrentFetches + 2 * kMaximumQueuedDownloads;

  // An entry that was not subscribed, and why; the user is told.
  struct SkippedEntry {
    QString title;
    QString address;
    QString reason;
  };

  explicit FeedIntegrationOperation(QString opml);
  FeedIntegrationOperation() = delete;
  ~FeedIntegrationOperation() override;

  void start() override;
  // Stops the import where it stands: no further feed is fetched or added, the
  // fetches under way are called off, and what was added so far is saved.
  void cancel() override;

  const QString& opml() const { return opml_; }
  // Set only when the document is no OPML.
  std::optional<Error> error() const;
  // In document order; complete once the operation has finished.
  std::vector<SkippedEntry> skippedEntries() const;

  // For tests: the session the feeds are fetched with and the Mastodon client.
  void setSession(UrlSession* session) { session_ = session; }
  void setMastodon(MastodonCommon* mastodon) { mastodon_ = mastodon; }

  // The title a feed document names for itself; none when it names none.
  static std::optional<QString> extractTitle(const QString& text, bool json);

 private:
  struct Entry;
  struct Run;

  void walk(const std::vector<std::shared_ptr<OPMLItem>>& items);
  void importItem(const std::shared_ptr<OPMLItem>& item, int index);
  void skip(const OPMLItem& item, const QString& reason);
  // One entry's fetch or look-up has ended: the progress moves on.
  void entryDone();
  void postProgress(qint64 done, qint64 total);
  // Saves what was added within a moment, so that the sidebar shows it.
  void scheduleSave();
  void saveAddedFeeds();
  void startFetches();
  // After a cancel: the fetches not started yet are dropped and counted off.
  void dropWaitingFetches();
  void handleFeedResponse(const std::shared_ptr<Entry>& entry, const UrlResponse& response,
                          const QByteArray& body, const std::optional<Error>& error);
  void lookupMastodonAccount(const std::shared_ptr<Entry>& entry);
  void insertChannel(const std::shared_ptr<Entry>& entry);
  // True when a download now holds the entry's reply and will settle it.
  bool mergeFirstDownload(const std::shared_ptr<Entry>& entry, Channel* channel);
  // A fetched feed is stored with its first download, or dropped: a waiting fetch may start.
  void settled();
  // Hands waiting downloads to the queue up to the bound; after a cancel, drops them.
  void startDownloads();
  // One piece of started work has ended; the last one saves and finishes.
  void workEnded();
  void complete();
  static void logFeed(const QString& line);

  const QString opml_;
  mutable std::mutex mutex_;
  std::optional<Error> error_;
  std::vector<SkippedEntry> skipped_;
  qint64 created_ = 0;
  UrlSession* session_ = nullptr;
  MastodonCommon* mastodon_ = nullptr;
  std::deque<std::shared_ptr<Entry>> waitingFetches_;
  std::vector<std::shared_ptr<Entry>> runningEntries_;
  // The first downloads of the new feeds, merged from the replies fetched here.
  OperationQueue downloads_;
  std::deque<std::shared_ptr<SyncDownloadBaseOperation>> waitingDownloads_;
  int queuedDownloads_ = 0;
  int runningFetches_ = 0;
  // Fetched feeds handed to the insertion and not yet settled.
  int unsettled_ = 0;
  // Started work not yet ended, plus one for the walk itself.
  int outstanding_ = 1;
  // Entries fetched or looked up, of all that need it; what was last announced.
  qint64 entriesToDo_ = 0;
  qint64 entriesDone_ = 0;
  qint64 entriesAnnounced_ = -1;
  std::unique_ptr<OneShotTimer> saveTimer_;
  bool saveScheduled_ = false;
};

}  // namespace tidewell
