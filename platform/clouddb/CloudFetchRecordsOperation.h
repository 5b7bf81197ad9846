#pragma once

#include "platform/clouddb/CloudDatabaseOperation.h"
#include "platform/clouddb/CloudRecord.h"

#include <QHash>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace tidewell {

// Records by ID. A missing record is an UnknownItem error of its own, and the
// operation then ends with PartialFailure.
class CloudFetchRecordsOperation : public CloudDatabaseOperation {
 public:
  explicit CloudFetchRecordsOperation(std::vector<CloudRecordID> recordIDs)
      : recordIDs(std::move(recordIDs)) {}

  std::vector<CloudRecordID> recordIDs;
  std::optional<QStringList> desiredKeys;  // none: every field

  std::function<void(const std::optional<CloudRecord>&, const CloudRecordID&,
                     const std::optional<CloudError>&)>
      perRecordCompletionBlock;
  std::function<void(const QHash<CloudRecordID, CloudRecord>& recordsByRecordID,
                     const std::optional<CloudError>&)>
      fetchRecordsCompletionBlock;

 protected:
  CloudOperationKind operationKind() const override { return CloudOperationKind::FetchRecords; }
  void run(CloudDatabase& database, CloudServer& server) override;
  void completeWithError(const CloudError& error) override;
};

}  // namespace tidewell
