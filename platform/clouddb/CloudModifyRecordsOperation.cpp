#include "platform/clouddb/CloudModifyRecordsOperation.h"

#include "platform/clouddb/CloudDatabase.h"
#include "platform/clouddb/CloudServer.h"

namespace tidewell {

void CloudModifyRecordsOperation::run(CloudDatabase& database, CloudServer& server) {
  const CloudServer::ModifyOutcome outcome =
      server.modifyRecords(recordsToSave, recordIDsToDelete, savePolicy, atomic, database.deviceIdentifier());
  std::vector<CloudRecord> savedRecords;
  std::vector<CloudRecordID> deletedRecordIDs;
  CloudError partialFailure(CloudError::PartialFailure);
  for (const CloudServer::SaveOutcome& save : outcome.saves) {
    if (perRecordCompletionBlock) perRecordCompletionBlock(save.record, save.error);
    if (save.error)
      partialFailure.addPartialError(save.record.recordID(), *save.error);
    else
      savedRecords.push_back(save.record);
  }
  for (std::size_t index = 0; index < outcome.deletes.size(); ++index) {
    if (outcome.deletes[index].error)
      partialFailure.addPartialError(recordIDsToDelete[index], *outcome.deletes[index].error);
    else
      deletedRecordIDs.push_back(recordIDsToDelete[index]);
  }
  if (modifyRecordsCompletionBlock)
    modifyRecordsCompletionBlock(
        savedRecords, deletedRecordIDs,
        partialFailure.partialErrorCount() > 0 ? std::optional(partialFailure) : std::nullopt);
}

void CloudModifyRecordsOperation::completeWithError(const CloudError& error) {
  if (modifyRecordsCompletionBlock) modifyRecordsCompletionBlock({}, {}, error);
}

}  // namespace tidewell
