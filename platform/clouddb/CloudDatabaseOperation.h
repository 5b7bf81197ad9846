#pragma once

#include "platform/clouddb/CloudError.h"
#include "platform/clouddb/CloudFaultInjector.h"
#include "platform/runtime/Operation.h"

#include <memory>
#include <mutex>

namespace tidewell {

class CloudDatabase;
class CloudServer;

// Base of the operations of the cloud database. Asynchronous: start() hands the
// work to a thread of the cloud pool, where the operation's blocks run; it finishes
// after its completion block ran. Set the database and the blocks before adding it
// to a queue. A cancelled operation stops at the next item and completes with
// OperationCancelled; so does one cancelled before it started.
class CloudDatabaseOperation : public Operation {
 public:
  std::shared_ptr<CloudDatabase> database() const;
  void setDatabase(const std::shared_ptr<CloudDatabase>& database);

  bool isAsynchronous() const override { return true; }
  void start() override;

 protected:
  virtual CloudOperationKind operationKind() const = 0;
  // Does the work, reporting every outcome through the blocks. A CloudError thrown
  // before the completion block ran ends the operation with that error.
  virtual void run(CloudDatabase& database, CloudServer& server) = 0;
  // Reports a failure of the whole operation through its completion block.
  virtual void completeWithError(const CloudError& error) = 0;

 private:
  void execute();

  mutable std::mutex mutex_;
  std::shared_ptr<CloudDatabase> database_;
};

}  // namespace tidewell
