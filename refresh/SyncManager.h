#pragma once

#include "platform/runtime/Clock.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/OperationQueue.h"

#include <QDateTime>
#include <QLatin1String>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace tidewell {

class OneShotTimer;
class SyncManagerDelegate;

// The coordinator of refreshing: owns the five serial queues every background
// operation runs on, the flags the rest of the program consults before it starts
// background work, the refresh timer, and the orders that build the refresh chains.
//
// The orders may be called from any thread; they decide, build and queue, and
// return without waiting for the chain.
class SyncManager {
 public:
  static inline const QLatin1String quotaExceededNotification{"quotaExceededNotification"};
  // Object: the status text, e.g. "Downloading new articles…".
  static inline const QLatin1String syncStatusUpdateNotification{"syncStatusUpdateNotification"};
  static inline const QLatin1String userDeletedCloudContainer{"userDeletedCloudContainer"};

  // What the time to the next timed refresh is: negative when overdue.
  struct NextSync {
    double seconds = 0;
    bool off = false;
  };

  // A step that joins the end of the local refresh chain when its subsystem is
  // present (the new-article notifications, the widget export). It gets the time
  // since which articles count as new.
  using ChainStepFactory = std::function<std::shared_ptr<Operation>(const QDateTime& previousUpdate)>;
  // The full refresh with the cloud: runs the chain and calls chainEnd once when
  // it has ended. Installed by the cloud subsystem.
  using CloudSync = std::function<void(std::function<void(bool)> chainEnd)>;

  // The instance of the process, on the real clock and the real network watcher.
  static SyncManager& shared();

  // A manager of its own; `isConnected` answers whether the network can be used
  // (none: the process's network watcher).
  explicit SyncManager(Clock& clock = Clock::system(), std::function<bool()> isConnected = {});
  ~SyncManager();
  SyncManager(const SyncManager&) = delete;
  SyncManager& operator=(const SyncManager&) = delete;

  // The error CloudKit work finishes with when there is no usable iCloud account.
  const Error& noValidiCloudAccount() const { return noValidiCloudAccount_; }

  // The refresh chains.
  OperationQueue& syncQueue() { return syncQueue_; }
  // Single operations: local edits, feed updates, the widget export.
  OperationQueue& serviceQueue() { return serviceQueue_; }
  // Per-feed clean-up.
  OperationQueue& cleanQueue() { return cleanQueue_; }
  // Search indexing.
  OperationQueue& indexQueue() { return indexQueue_; }
  // Zone and change-token work.
  OperationQueue& tokenQueue() { return tokenQueue_; }

  // A refresh chain is running.
  bool syncing() const { return syncing_.load(); }
  void setSyncing(bool syncing) { syncing_.store(syncing); }
  // A snapshot is replacing the store: every operation refuses to start.
  bool switching() const { return switching_.load(); }
  void setSwitching(bool switching) { switching_.store(switching); }
  // A snapshot restore is under way. Setting it stops and drains the queues
  // other than the refresh chains' and the shared background context.
  bool restoring() const { return restoring_.load(); }
  void setRestoring(bool restoring);
  // The program is quitting with work pending: no refresh starts, no timer is armed.
  bool backgroundModus() const { return backgroundModus_.load(); }
  void setBackgroundModus(bool backgroundModus) { backgroundModus_.store(backgroundModus); }
  // A backup restore is replacing the database (set by the restore procedure).
  bool restoreInProgress() const { return restoreInProgress_.load(); }
  void setRestoreInProgress(bool inProgress) { restoreInProgress_.store(inProgress); }

  // Not owned; must outlive the manager or be cleared first.
  void setDelegate(SyncManagerDelegate* delegate);
  SyncManagerDelegate* delegate() const;

  // Cancels the indexing and clean-up work, then blocks until every queue is empty
  // and the work they left in the shared background context has run.
  void stopAll();
  // For quitting: no refresh starts any more, the pending one is called off, and
  // everything queued or running is cancelled; then waits as stopAll() does, but
  // never past `bound`. On the main thread the wait keeps serving the main queue,
  // so work that hops there before it ends does not hold the quit. Answers whether
  // everything ended in time.
  bool stopAllBeforeQuit(std::chrono::milliseconds bound);

  // Arms the refresh timer to fire after `seconds`; 0 or less only disarms it.
  // Does nothing while a chain runs (its end re-arms) or in background mode.
  void initNextSync(qint64 seconds);
  // Cancels the pending timer; for quitting.
  void cancelNextSync();
  bool isNextSyncScheduled() const;
  NextSync nextSyncTimeInterval() const;
  // The refresh interval of the preferences, in seconds.
  static qint64 refreshIntervalSeconds();

  // The regular refresh: the full sync with the cloud when it is on and
  // installed, else the local refresh; then re-arms the timer.
  void sync();
  // The same, asked for by the user (the Sync command): every feed is asked, also
  // one whose first download an import has just made.
  void syncAskedByUser();
  bool runAskedByUser() const { return askedByUser_; }
  // Feed downloads, truncation, recount, then the steps that report the new
  // articles. `completion` (true) runs once when the chain has ended.
  void performLocalSync(std::function<void(bool)> completion = {});

  // The full sync with the cloud when it is installed, else the local refresh, with
  // neither the flags nor the timer touched; `completion` runs once at the chain's end.
  void performCloudSync(std::function<void(bool)> completion);

  // Seams for the subsystems that build on this one.
  void setNewArticleNotificationStep(ChainStepFactory factory);
  void setWidgetExportStep(ChainStepFactory factory);
  void setCloudSync(CloudSync cloudSync);

 private:
  bool isReachable() const;
  std::vector<std::shared_ptr<Operation>> localChain(const QDateTime& previousUpdate);
  void endChain(const QString& logLine);
  void endSync();
  void tellDelegateStarted();
  void tellDelegateEnded(bool regularSync);
  using Deadline = std::chrono::steady_clock::time_point;
  static bool drainQueues(std::initializer_list<OperationQueue*> queues, Deadline deadline = Deadline::max());
  static bool drainSharedBackgroundContext(Deadline deadline = Deadline::max());

  Clock& clock_;
  std::function<bool()> isConnected_;
  Error noValidiCloudAccount_;
  OperationQueue syncQueue_;
  OperationQueue serviceQueue_;
  OperationQueue cleanQueue_;
  OperationQueue indexQueue_;
  OperationQueue tokenQueue_;
  std::atomic<bool> syncing_{false};
  std::atomic<bool> askedByUser_{false};
  std::atomic<bool> switching_{false};
  std::atomic<bool> restoring_{false};
  std::atomic<bool> backgroundModus_{false};
  std::atomic<bool> restoreInProgress_{false};

  // Makes the test-and-set of `syncing` at the entry of sync() one step, so that
  // two callers (the timer, the menu, the network's return) never start two chains.
  std::mutex entryMutex_;
  // Guards the delegate, the timer and the seams.
  mutable std::mutex mutex_;
  SyncManagerDelegate* delegate_ = nullptr;
  std::unique_ptr<OneShotTimer> intervalTimer_;
  ChainStepFactory newArticleNotificationStep_;
  ChainStepFactory widgetExportStep_;
  CloudSync cloudSync_;
};

}  // namespace tidewell
