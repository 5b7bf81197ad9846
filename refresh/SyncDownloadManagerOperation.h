#pragma once

#include "platform/runtime/Clock.h"
#include "platform/runtime/OperationQueue.h"
#include "refresh/SyncOperation.h"
#include "refresh/UpdatePolicy.h"

#include <QDateTime>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tidewell {

class Channel;
class OneShotTimer;
class SyncDownloadBaseOperation;

// The download step of every refresh: picks each subscribed feed that is due, runs the
// download of its kind on a queue of its own, 25 at a time, under a watchdog, and ends
// the run with one save of its context.
//
// A run ends exactly once: through its last download, the watchdog, or a cancel (which
// stops the watchdog and saves only what the downloads already merged, so that a quit
// keeps the articles that came in).
class SyncDownloadManagerOperation : public SyncOperation {
 public:
  // Makes the download of a kind this library cannot name (Mastodon accounts and
  // Reddit listings live in the sources library, which builds on this one).
  using DownloadFactory = std::function<std::shared_ptr<SyncDownloadBaseOperation>(
      Channel* channel, const QDateTime& startDate, UpdatePolicy updatePolicy)>;
  enum class SourceKind { mastodon, reddit };

  static constexpr int kConcurrentDownloads = 25;
  // Downloads handed to the download queue at a time; the rest of a run waits here,
  // so that however many feeds there are, cancelling the queue stays quick.
  static constexpr int kQueuedDownloads = 2 * kConcurrentDownloads;
  // A run that saves once at its end shows what it has merged so far after this
  // long, so that a slow feed does not keep the others' articles out of sight.
  static constexpr qint64 kInterimSaveSeconds = 5;

  // `clock` drives the watchdog.
  explicit SyncDownloadManagerOperation(Clock& clock = Clock::system());
  ~SyncDownloadManagerOperation() override;

  void start() override;
  void cancel() override;

  // The policy of this run's RSS, Atom and Reddit downloads, fixed once the feeds
  // are fetched.
  UpdatePolicy updatePolicy() const;

  // Seconds the watchdog allows a run of this many downloads: the preference
  // "defaultDownloadTimeout" when set, else 25 per full hundred and at least 30.
  static qint64 watchdogSeconds(int downloadCount);

  // Installed by the sources library at launch; without one, such feeds are skipped
  // (Mastodon) or fetched as plain feeds (Reddit).
  static void setDownloadFactory(SourceKind kind, DownloadFactory factory);
  // The installed factory of a kind, or none; for the download of one feed now.
  static DownloadFactory downloadFactory(SourceKind kind);
  // An address on the Reddit service (any host containing its domain) that names a
  // listing (".rss", ".json" or "search.xml" in the address).
  static bool isRedditListing(const QString& address);

 private:
  void startRun(const QDateTime& startDate);
  void scheduleDownloads(const std::vector<Channel*>& feeds, bool deferral, std::vector<Channel*>& deferred,
                         const QDateTime& startDate,
                         std::vector<std::shared_ptr<SyncDownloadBaseOperation>>& downloads);
  std::shared_ptr<SyncDownloadBaseOperation> makeDownload(Channel* feed, const QDateTime& startDate) const;
  void queueDownloads();
  void dropWaitingDownloads();
  void childFinished();
  void watchdogFired();
  void saveInterim();
  void saveWhatCameIn();
  // Schedules the end step unless the run has ended already; true when it did.
  bool endRun();
  void finishRun();

  OperationQueue downloadQueue_;
  std::unique_ptr<OneShotTimer> timer_;
  std::unique_ptr<OneShotTimer> interimTimer_;
  mutable std::mutex mutex_;
  // Read once as the run starts, on the context's queue.
  bool askedByUser_ = false;
  UpdatePolicy updatePolicy_ = UpdatePolicy::standard;
  int remainingDownloads_ = 0;
  int queuedDownloads_ = 0;  // handed to the queue and not finished
  std::deque<std::shared_ptr<SyncDownloadBaseOperation>> waitingDownloads_;
  bool runEnded_ = false;
};

}  // namespace tidewell
