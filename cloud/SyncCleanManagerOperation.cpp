/*
 * Decides whether a periodic clean-up of the cloud article records is due and, when it is, queues
 * the work for it. start() gives up if the clean queue still holds work, and otherwise hops onto
 * the managed object context, where queueCleanUp() fetches the synced non-system channels. It then
 * queues the orphan clean-up, one SyncCleanOperation per channel with a guid, and a closing block,
 * and finishes at once. Several paths can call complete(): start, queueCleanUp, cancel, the
 * closing block and its completion block. completed_ lets only the first of them reach the
 * handler. Only the closing block writes the last clean date.
 */
#include "cloud/SyncCleanManagerOperation.h"

#include "cloud/CloudSyncDevice.h"
#include "cloud/SyncCleanOperation.h"
#include "cloud/SyncCleanOrphansOperation.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/runtime/BlockOperation.h"
#include "store/Channel.h"
#include "store/CheckedFetch.h"
#include "store/LogWriter.h"
#include "store/Settings.h"

namespace tidewell {

namespace {
// This is 100 days in seconds (100 × 86400), used as the age of a clean-up that was never
// recorded.
constexpr qint64 kMissingCleanDateAgeSeconds = 8640000;
}

SyncCleanManagerOperation::SyncCleanManagerOperation(CloudSyncDevice& device, OperationQueue& cleanQueue)
    : device_(device), cleanQueue_(cleanQueue) {
  setManagedObjectContext(device.contextReference());
}

bool SyncCleanManagerOperation::isCleanUpDue(const QDateTime& now) {
  const Settings& settings = Settings::shared();
  const QDateTime last = settings.syncLastCleanDate().value_or(now.addSecs(-kMissingCleanDateAgeSeconds));
  // Example: a last clean-up 10 days ago with a period of 7 days gives last + 7 days = 3 days ago,
  // which is before now, so it is due. A period of 14 days lands 4 days ahead, so it is not. With
  // no date and a 30-day period: now − 100d + 30d < now, so it is due.
  return last.toLocalTime().addDays(settings.syncCleanPeriod()) < now;
}

void SyncCleanManagerOperation::log(const QString& line) const {
  if (logging_) StorageCommon::log(line);
}

void SyncCleanManagerOperation::complete(bool ended) {
  // exchange returns the old value, so only the first caller finds false and reaches the handler.
  // Every later call returns here.
  if (completed_.exchange(true)) return;
  if (completionHandler_) completionHandler_(ended);
}

void SyncCleanManagerOperation::start() {
  logging_ = Settings::shared().defaultEnableLogging();
  if (!beginExecution()) {
    log(QStringLiteral("SyncCleanManagerOperation cancelled"));
    return;
  }
  // Any operation left on the clean queue reports true at once, without queueing anything or
  // touching the last clean date.
  if (const qsizetype busy = cleanQueue_.operationCount(); busy > 0) {
    // The earlier clean-up runs on alone.
    log(QStringLiteral("Still ") + QString::number(busy) + QStringLiteral(" cleaning operations busy"));
    complete(true);
    finish();
    return;
  }
  // The fetch must run on the context's queue. self keeps this operation alive until the block
  // runs, because start() returns without finishing.
  managedObjectContext()->perform([this, self = shared_from_this()] { queueCleanUp(); });
}

void SyncCleanManagerOperation::queueCleanUp() {
  // Cancelled while waiting for the context: cancel() has answered already.
  if (isCancelled()) return;
  ManagedObjectContext& context = *managedObjectContext();
  StoreError error;
  // Only non-system channels whose sync value is above -1 are cleaned. A failed fetch gives an
  // empty list and is treated like having no channels.
  const std::vector<ManagedObject*> feeds =
      checkedFetch(
          context,
          FetchRequest(Channel::entity(), Predicate::fromFormat(QStringLiteral("system == 0 AND sync > -1"))),
          error)
          .value_or(std::vector<ManagedObject*>());
  if (feeds.empty()) {
    log(QStringLiteral("No channels available for cleaning"));
    complete(false);
    finish();
    return;
  }
  // The orphan clean-up is queued first. On a queue that runs one operation at a time, it ends
  // before any per-channel clean-up starts.
  std::vector<std::shared_ptr<Operation>> work{std::make_shared<SyncCleanOrphansOperation>(device_)};
  for (const ManagedObject* object : feeds) {
    const auto* feed = static_cast<const Channel*>(object);
    // Each per-channel clean-up is keyed by guid, so a channel without one gets none.
    if (const std::optional<QString> guid = feed->guid())
      work.push_back(std::make_shared<SyncCleanOperation>(device_, *guid, feed->title().value_or(QString())));
  }
  log(QString::number(feeds.size()) + QStringLiteral(" channels added for cleaning"));

  const bool logging = logging_;
  // The flag lets the completion block tell a closing step that ran from one that was cancelled
  // before its body.
  auto closingRan = std::make_shared<std::atomic<bool>>(false);
  auto self = std::static_pointer_cast<SyncCleanManagerOperation>(shared_from_this());
  auto closing = std::make_shared<BlockOperation>([self, closingRan, logging] {
    closingRan->store(true);
    if (logging) StorageCommon::log(QStringLiteral("All SyncCleanOperations completed"));
    // This step runs after every clean-up queued before it, so the next period counts from the end
    // of this clean-up.
    Settings::shared().setSyncLastCleanDate(self->device_.clock().now());
    self->complete(true);
  });
  // A clean queue cancelled before the closing step (quitting, a restore) leaves the
  // date alone, and the handler still hears of the end.
  closing->setCompletionBlock([self, closingRan] {
    if (!closingRan->load()) self->complete(false);
  });
  work.push_back(closing);
  for (const auto& operation : work) cleanQueue_.addOperation(operation);
  // The manager ends here while the queued work runs on. The handler hears the outcome later, from
  // the closing step or its completion block.
  finish();
}

void SyncCleanManagerOperation::cancel() {
  // Once finished the manager has handed the clean-up over to the clean queue.
  if (isFinished()) return;
  log(QStringLiteral("SyncCleanManagerOperation cancelled"));
  // Clearing the queue also drops the closing step, so the last clean date stays as it was.
  cleanQueue_.cancelAllOperations();
  complete(false);
  SyncOperation::cancel();
}

}  // namespace tidewell
