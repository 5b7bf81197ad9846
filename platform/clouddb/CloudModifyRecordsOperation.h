#pragma once

#include "platform/clouddb/CloudDatabaseOperation.h"
#include "platform/clouddb/CloudRecord.h"
#include "platform/clouddb/CloudSavePolicy.h"

#include <functional>
#include <optional>
#include <vector>

namespace tidewell {

// Saves and deletes records. Each item succeeds or fails on its own (ServerRecordChanged,
// UnknownItem for a record to delete that is gone, ZoneNotFound, UserDeletedZone), and
// the operation then ends with PartialFailure; an atomic operation changes nothing when
// any item fails, and the others fail with BatchRequestFailed. Going over the storage
// quota fails the whole operation with QuotaExceeded and changes nothing.
class CloudModifyRecordsOperation : public CloudDatabaseOperation {
 public:
  CloudModifyRecordsOperation(std::vector<CloudRecord> recordsToSave,
                              std::vector<CloudRecordID> recordIDsToDelete)
      : recordsToSave(std::move(recordsToSave)), recordIDsToDelete(std::move(recordIDsToDelete)) {}

  std::vector<CloudRecord> recordsToSave;
  std::vector<CloudRecordID> recordIDsToDelete;
  CloudSavePolicy savePolicy = CloudSavePolicy::IfServerRecordUnchanged;
  bool atomic = true;

  // Once per record to save: as saved (dates and change tag set), or as sent with its error.
  std::function<void(const CloudRecord&, const std::optional<CloudError>&)> perRecordCompletionBlock;
  std::function<void(const std::vector<CloudRecord>& savedRecords,
                     const std::vector<CloudRecordID>& deletedRecordIDs, const std::optional<CloudError>&)>
      modifyRecordsCompletionBlock;

 protected:
  CloudOperationKind operationKind() const override { return CloudOperationKind::ModifyRecords; }
  void run(CloudDatabase& database, CloudServer& server) override;
  void completeWithError(const CloudError& error) override;
};

}  // namespace tidewell
