#pragma once

#include "platform/clouddb/CloudError.h"
#include "platform/clouddb/CloudFaultInjector.h"
#include "platform/clouddb/CloudRecord.h"
#include "platform/runtime/OperationQueue.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tidewell {

class CloudDatabaseOperation;
class CloudServer;

// The private database of the user's iCloud container as one device sees it. Get it
// from CloudContainer::privateCloudDatabase(). Its operations may run on any
// operation queue once given the database, or on the database's own queue through
// addOperation.
class CloudDatabase : public std::enable_shared_from_this<CloudDatabase> {
 public:
  using RecordCompletion =
      std::function<void(const std::optional<CloudRecord>&, const std::optional<CloudError>&)>;

  // `server` is null when the container could not be opened; `serverProblem` says why.
  CloudDatabase(std::shared_ptr<CloudServer> server, QString serverProblem, QString deviceIdentifier,
                std::shared_ptr<CloudFaultInjector> faultInjector);
  ~CloudDatabase();
  CloudDatabase(const CloudDatabase&) = delete;
  CloudDatabase& operator=(const CloudDatabase&) = delete;

  // Gives the operation this database and runs it on the database's own queue.
  void addOperation(const std::shared_ptr<CloudDatabaseOperation>& operation);

  // One record by ID; a missing one completes with UnknownItem.
  void fetchRecord(const CloudRecordID& recordID, RecordCompletion completion);
  // Saves one record unless the server's copy changed since it was fetched
  // (ServerRecordChanged, with the server's record in the error).
  void saveRecord(const CloudRecord& record, RecordCompletion completion);

  CloudFaultInjector& faultInjector() const { return *faultInjector_; }
  const QString& deviceIdentifier() const { return deviceIdentifier_; }

  // For tests, on the whole account: see CloudServer.
  void setQuotaLimit(std::optional<qint64> bytes);
  void expireChangeTokens();
  void markZoneDeletedByUser(const CloudRecordZoneID& zoneID);

  // What operations run against. Null when the container could not be opened.
  std::shared_ptr<CloudServer> server() const { return server_; }
  // Why an operation of that kind may not reach the server now: the account, an
  // injected failure, or a container that could not be opened.
  std::optional<CloudError> admissionError(CloudOperationKind kind) const;

 private:
  std::shared_ptr<CloudServer> server_;
  QString serverProblem_;
  QString deviceIdentifier_;
  std::shared_ptr<CloudFaultInjector> faultInjector_;
  OperationQueue queue_;
};

}  // namespace tidewell
