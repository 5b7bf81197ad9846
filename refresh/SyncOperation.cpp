/*
 * Runs the shared life cycle of the background operations. beginExecution() is the start gate: it
 * refuses cancelled work and work during a store switch. Under a lock, the operation picks its
 * managed object context and network task group once, at their first read, and keeps them from
 * then on. finish() happens once: it logs any error, reacts to the quota and deleted-zone cloud
 * errors, runs the subclass's willFinish hook, and only then marks the operation finished. A given
 * context must be set before the first read of contextReference() or networkTasks(), because a
 * later one no longer changes the choice.
 */
#include "refresh/SyncOperation.h"

#include "platform/clouddb/CloudError.h"
#include "platform/objectstore/StoreError.h"
#include "platform/runtime/NotificationCenter.h"
#include "refresh/SyncManager.h"
#include "store/CoreDataStackManager.h"
#include "store/LogWriter.h"
#include "store/Settings.h"

#include <QDebug>
#include <QtGlobal>

namespace tidewell {

namespace {

// Long user infos (a whole record, a page of partial errors) are cut so that one
// failure cannot flood the log file.
constexpr int kUserInfoLogLimit = 12345;

// Streams the map through QDebug into the string, so nested values appear as Qt's debug output
// prints them.
QString debugDescription(const QVariantMap& userInfo) {
  QString text;
  QDebug(&text) << userInfo;
  return text;
}

}  // namespace

SyncOperation::SyncOperation() = default;

SyncOperation::~SyncOperation() = default;

// Operation::cancel() comes first so that isCancelled() is already true inside finish(). An
// operation that is not executing is only marked cancelled here, and its start() then sees the
// flag through beginExecution().
void SyncOperation::cancel() {
  Operation::cancel();
  if (isExecuting()) finish();
}

// The raw pointer stays valid as long as the operation lives, because context_ keeps a shared
// reference and is never reset.
ManagedObjectContext* SyncOperation::managedObjectContext() {
  return contextReference().get();
}

std::shared_ptr<ManagedObjectContext> SyncOperation::contextReference() {
  std::lock_guard lock(contextMutex_);
  fixContext();
  return context_;
}

std::shared_ptr<UrlSessionTaskGroup> SyncOperation::networkTasks() {
  std::lock_guard lock(contextMutex_);
  fixContext();
  return networkTasks_;
}

// Runs with contextMutex_ held. Once context_ is set it is never replaced, so a context handed in
// after the first read is ignored. networkTasks_ always comes from the same source as the context,
// so it is null when a context was given without a group.
void SyncOperation::fixContext() {
  if (context_) return;
  if (givenContext_) {
    context_ = givenContext_;
    networkTasks_ = givenNetworkTasks_;
    return;
  }
  CoreDataStackManager& stack = CoreDataStackManager::shared();
  context_ = stack.backgroundContextReference();
  networkTasks_ = stack.networkTasks();
}

void SyncOperation::setManagedObjectContext(std::shared_ptr<ManagedObjectContext> context,
                                            std::shared_ptr<UrlSessionTaskGroup> networkTasks) {
  std::lock_guard lock(contextMutex_);
  givenContext_ = std::move(context);
  givenNetworkTasks_ = std::move(networkTasks);
}

// Executing is set before the check so that the cancel() below sees isExecuting() and finishes the
// operation, instead of leaving it started but never finished.
bool SyncOperation::beginExecution() {
  setExecuting(true);
  if (isCancelled() || SyncManager::shared().switching()) {
    cancel();
    return false;
  }
  return true;
}

// exchange() lets only the first caller through, even when a cancel and the work's own end race on
// different threads. Every later call returns before touching any state.
void SyncOperation::finish(const std::optional<Error>& error) {
  if (finishing_.exchange(true)) return;
  if (error) {
    reportError(*error);
    reactToCloudError(*error);
  }
  willFinish(error);
  setExecuting(false);
  setFinished(true);
}

QStringList SyncOperation::errorLogEntries(const Error& error) {
  QStringList entries{QStringLiteral("Operation error: ") + error.localizedDescription};
  // Store errors that carry underlying errors get one entry listing each of them, numbered from 1,
  // for example "1.\t…" and "2.\t…" for two. The userInfo dump is left out in that case.
  if (error.domain == StoreError::domain() && !error.underlyingErrors.empty()) {
    QString detailed = QStringLiteral("NSDetailedErrors:\n");
    int number = 1;
    for (const Error& underlying : error.underlyingErrors)
      detailed += QString::number(number++) + QStringLiteral(".\t") + underlying.localizedDescription + u'\n';
    entries << detailed;
  } else if (!error.userInfo.isEmpty()) {
    entries << debugDescription(error.userInfo).left(kUserInfoLogLimit);
  }
  return entries;
}

void SyncOperation::reportError(const Error& error) {
  // With logging off, nothing reaches the log file; only the description goes to Qt's warning
  // output.
  if (!Settings::shared().defaultEnableLogging()) {
    qWarning().noquote() << QStringLiteral("Sync error: %1").arg(error.localizedDescription);
    return;
  }
  for (const QString& entry : errorLogEntries(error)) StorageCommon::log(entry);
}

void SyncOperation::reactToCloudError(const Error& error) {
  // On a quota error, the notification goes out first, then every operation on the manager's sync,
  // service and token queues is cancelled.
  if (error.domain != CloudError::kDomain) return;
  if (error.code == CloudError::QuotaExceeded) {
    NotificationCenter::defaultCenter().post(SyncManager::quotaExceededNotification);
    SyncManager& manager = SyncManager::shared();
    manager.syncQueue().cancelAllOperations();
    manager.serviceQueue().cancelAllOperations();
    manager.tokenQueue().cancelAllOperations();
  } else if (error.code == CloudError::UserDeletedZone) {
    // A deleted zone is only logged while the purge has not been confirmed in settings; after
    // confirmation it passes silently.
    if (!Settings::shared().syncChannelZonePurgeConfirmed())
      StorageCommon::log(QStringLiteral("Operation userDeletedZone error: ") + error.localizedDescription);
  }
}

}  // namespace tidewell
