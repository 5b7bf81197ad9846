#pragma once

#include "platform/clouddb/CloudDatabaseOperation.h"
#include "platform/clouddb/CloudRecordZone.h"

#include <QHash>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tidewell {

// Zones by ID, or every zone. A missing zone is a ZoneNotFound error of its own, one
// the user deleted a UserDeletedZone error, and the operation then ends with
// PartialFailure. The map is absent only when the whole operation failed.
class CloudFetchRecordZonesOperation : public CloudDatabaseOperation {
 public:
  explicit CloudFetchRecordZonesOperation(std::vector<CloudRecordZoneID> recordZoneIDs)
      : recordZoneIDs(std::move(recordZoneIDs)) {}
  static std::shared_ptr<CloudFetchRecordZonesOperation> fetchAllRecordZonesOperation();

  std::vector<CloudRecordZoneID> recordZoneIDs;

  std::function<void(const std::optional<QHash<CloudRecordZoneID, CloudRecordZone>>& recordZonesByZoneID,
                     const std::optional<CloudError>&)>
      fetchRecordZonesCompletionBlock;

 protected:
  CloudOperationKind operationKind() const override { return CloudOperationKind::FetchRecordZones; }
  void run(CloudDatabase& database, CloudServer& server) override;
  void completeWithError(const CloudError& error) override;

 private:
  bool fetchesAll_ = false;
};

}  // namespace tidewell
