#pragma once

#include "platform/clouddb/CloudDatabaseOperation.h"
#include "platform/clouddb/CloudRecordZone.h"

#include <functional>
#include <optional>
#include <vector>

namespace tidewell {

// Creates and deletes zones. Saving a zone that exists changes nothing; saving one
// the user deleted brings it back, empty. Deleting a zone deletes its records.
class CloudModifyRecordZonesOperation : public CloudDatabaseOperation {
 public:
  CloudModifyRecordZonesOperation(std::vector<CloudRecordZone> recordZonesToSave,
                                  std::vector<CloudRecordZoneID> recordZoneIDsToDelete)
      : recordZonesToSave(std::move(recordZonesToSave)),
        recordZoneIDsToDelete(std::move(recordZoneIDsToDelete)) {}

  std::vector<CloudRecordZone> recordZonesToSave;
  std::vector<CloudRecordZoneID> recordZoneIDsToDelete;

  std::function<void(const std::vector<CloudRecordZone>& savedRecordZones,
                     const std::vector<CloudRecordZoneID>& deletedRecordZoneIDs,
                     const std::optional<CloudError>&)>
      modifyRecordZonesCompletionBlock;

 protected:
  CloudOperationKind operationKind() const override { return CloudOperationKind::ModifyRecordZones; }
  void run(CloudDatabase& database, CloudServer& server) override;
  void completeWithError(const CloudError& error) override;
};

}  // namespace tidewell
