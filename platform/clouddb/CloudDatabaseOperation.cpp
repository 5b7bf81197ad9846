/*
 * Runs each cloud operation on a dedicated pool of up to 64 threads. start marks it executing and
 * hands execute to that pool, where cancellation, a missing database and the database's admission
 * gate are checked in that order before run is called. Every path ends in setFinished(true), after
 * either run or completeWithError.
 */
#include "platform/clouddb/CloudDatabaseOperation.h"

#include "platform/clouddb/CloudDatabase.h"

#include <QThreadPool>

namespace tidewell {

namespace {

// Blocks of cloud operations often wait for a store context; a pool of their own
// keeps them from starving the process's shared pool.
QThreadPool& cloudPool() {
  // Created on first use and never deleted.
  static QThreadPool* const pool = [] {
    auto* threads = new QThreadPool;
    threads->setMaxThreadCount(64);
    return threads;
  }();
  return *pool;
}

}  // namespace

std::shared_ptr<CloudDatabase> CloudDatabaseOperation::database() const {
  std::lock_guard lock(mutex_);
  return database_;
}

void CloudDatabaseOperation::setDatabase(const std::shared_ptr<CloudDatabase>& database) {
  std::lock_guard lock(mutex_);
  database_ = database;
}

void CloudDatabaseOperation::start() {
  // A second start, or one after finishing, is ignored.
  if (isExecuting() || isFinished()) return;
  setExecuting(true);
  // The task holds a shared_ptr to the operation, keeping it alive until execute returns.
  auto self = std::static_pointer_cast<CloudDatabaseOperation>(shared_from_this());
  cloudPool().start([self] { self->execute(); });
}

void CloudDatabaseOperation::execute() {
  const std::shared_ptr<CloudDatabase> database = this->database();
  if (isCancelled()) {
    completeWithError(CloudError(CloudError::OperationCancelled));
  } else if (!database) {
    completeWithError(
        CloudError(CloudError::InvalidArguments, QStringLiteral("The operation has no database.")));
  } else if (std::optional<CloudError> refusal = database->admissionError(operationKind())) {
    completeWithError(*refusal);
  } else {
    try {
      // admissionError returned nothing, which includes a non-null server, so the server may be
      // dereferenced here.
      run(*database, *database->server());
    } catch (const CloudError& error) {
      // A thrown CloudError becomes the failure of the whole operation.
      completeWithError(error);
    }
  }
  // Finished only after run or completeWithError returned, so the completion block has run first.
  setFinished(true);
}

}  // namespace tidewell
