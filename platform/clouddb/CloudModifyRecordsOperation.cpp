/*
 * Saves and deletes records, letting a test's fault injector fail chosen saves before the request
 * goes out. modifyWithInjectedFailures builds one save outcome per record in the caller's order,
 * merging injected errors with the server's answers. run then calls the per-record block for each
 * save and gathers every failed save or delete into one PartialFailure error for the completion
 * block.
 */
#include "platform/clouddb/CloudModifyRecordsOperation.h"

#include "platform/clouddb/CloudDatabase.h"
#include "platform/clouddb/CloudServer.h"

namespace tidewell {

namespace {

// The records a test makes fail on their own never reach the server; the others go
// on as the server answers them, each in its place.
CloudServer::ModifyOutcome modifyWithInjectedFailures(CloudDatabase& database, CloudServer& server,
                                                      const CloudModifyRecordsOperation& operation) {
  const std::vector<CloudRecord>& records = operation.recordsToSave;
  std::vector<std::optional<CloudError>> injected(records.size());
  std::vector<CloudRecord> toServer;
  for (std::size_t index = 0; index < records.size(); ++index) {
    // Each record is looked up once, in order; a record with an injected error is kept back from
    // the server.
    injected[index] = database.faultInjector().takeRecordFailure(records[index].recordID());
    if (!injected[index]) toServer.push_back(records[index]);
  }
  // With nothing injected, the request goes out unchanged, atomic flag included.
  if (toServer.size() == records.size())
    return server.modifyRecords(records, operation.recordIDsToDelete, operation.savePolicy, operation.atomic,
                                database.deviceIdentifier());
  CloudServer::ModifyOutcome served;
  if (operation.atomic) {
    // One failed item fails an atomic request whole; nothing reaches the server.
    for (const CloudRecord& record : toServer)
      served.saves.push_back({record, CloudError(CloudError::BatchRequestFailed)});
    // Deletes get one BatchRequestFailed outcome each, so run can still pair them by index with
    // recordIDsToDelete.
    served.deletes.assign(operation.recordIDsToDelete.size(), {CloudError(CloudError::BatchRequestFailed)});
  } else {
    // Only the remaining records are sent; their outcomes are taken in order by the merge below.
    served = server.modifyRecords(toServer, operation.recordIDsToDelete, operation.savePolicy, false,
                                  database.deviceIdentifier());
  }
  CloudServer::ModifyOutcome outcome;
  outcome.deletes = std::move(served.deletes);
  // next walks served.saves while index walks records: with records A, B, C and B injected,
  // toServer is A, C, and the outcomes come out A (served 0), B (injected), C (served 1).
  std::size_t next = 0;
  for (std::size_t index = 0; index < records.size(); ++index) {
    if (!injected[index]) {
      outcome.saves.push_back(std::move(served.saves[next++]));
      continue;
    }
    // A copy, so attaching the server's record leaves the injected value untouched.
    CloudError error = *injected[index];
    // A changed record comes with the server's copy, as the server would send it.
    if (error.code() == CloudError::ServerRecordChanged && !error.serverRecord())
      if (std::vector<CloudServer::RecordFetch> current =
              server.fetchRecords({records[index].recordID()}, {});
          !current.empty() && current.front().record)
        error.setServerRecord(*current.front().record);
    // The record is reported as the caller sent it; if the fetch finds nothing, the error goes out
    // without a server record.
    outcome.saves.push_back({records[index], error});
  }
  return outcome;
}

}  // namespace

// Every save outcome reaches the per-record block first, success or not, before it is sorted;
// deletes have no per-record callback and are paired with recordIDsToDelete by index.
void CloudModifyRecordsOperation::run(CloudDatabase& database, CloudServer& server) {
  const CloudServer::ModifyOutcome outcome = modifyWithInjectedFailures(database, server, *this);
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
  // A run where every item succeeded passes nullopt rather than an empty PartialFailure.
  if (modifyRecordsCompletionBlock)
    modifyRecordsCompletionBlock(
        savedRecords, deletedRecordIDs,
        partialFailure.partialErrorCount() > 0 ? std::optional(partialFailure) : std::nullopt);
}

void CloudModifyRecordsOperation::completeWithError(const CloudError& error) {
  // The whole operation failed: both lists are empty and perRecordCompletionBlock is not called.
  if (modifyRecordsCompletionBlock) modifyRecordsCompletionBlock({}, {}, error);
}

}  // namespace tidewell
