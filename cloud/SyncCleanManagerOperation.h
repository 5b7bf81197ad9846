#pragma once

#include "platform/runtime/OperationQueue.h"
#include "refresh/SyncOperation.h"

#include <atomic>
#include <functional>

namespace tidewell {

class CloudSyncDevice;

// Starts one periodic clean-up of the article records in iCloud: queues on the clean
// queue the orphan clean-up, one clean-up per feed known to iCloud and a closing step
// that records the date of the clean-up, then finishes without waiting for them.
// Clean-up work still queued from before makes it queue nothing.
class SyncCleanManagerOperation : public SyncOperation {
 public:
  // Runs exactly once: true when the queued clean-up has ended (or earlier clean-up
  // work was still queued), false when no feed qualified or the clean-up was
  // cancelled before its end.
  using CompletionHandler = std::function<void(bool)>;

  // `cleanQueue` runs one operation at a time.
  SyncCleanManagerOperation(CloudSyncDevice& device, OperationQueue& cleanQueue);

  void setCompletionHandler(CompletionHandler handler) { completionHandler_ = std::move(handler); }

  void start() override;
  // Cancels the whole clean queue, so the date of the last clean-up stays as it was.
  void cancel() override;

  // Whether a full sync at `now` is due for a clean-up: the last one (none counts as
  // 100 days ago) lies more than the clean period back.
  static bool isCleanUpDue(const QDateTime& now);

 private:
  void queueCleanUp();
  void complete(bool ended);
  void log(const QString& line) const;

  CloudSyncDevice& device_;
  OperationQueue& cleanQueue_;
  CompletionHandler completionHandler_;
  std::atomic<bool> completed_{false};
  bool logging_ = false;
};

}  // namespace tidewell
