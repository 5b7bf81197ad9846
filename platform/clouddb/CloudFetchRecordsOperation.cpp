/*
 * Fetches the records in one server call, then walks the results in request order. It tells the
 * per-record block about each result, collects found records by ID and gathers errors into a
 * PartialFailure for the final completion.
 */
#include "platform/clouddb/CloudFetchRecordsOperation.h"

#include "platform/clouddb/CloudServer.h"

namespace tidewell {

void CloudFetchRecordsOperation::run(CloudDatabase&, CloudServer& server) {
  const std::vector<CloudServer::RecordFetch> fetches = server.fetchRecords(recordIDs, desiredKeys);
  QHash<CloudRecordID, CloudRecord> recordsByRecordID;
  CloudError partialFailure(CloudError::PartialFailure);
  for (std::size_t index = 0; index < fetches.size(); ++index) {
    // Cancellation between records throws OperationCancelled; the per-record calls already made
    // for earlier records stand.
    if (isCancelled()) throw CloudError(CloudError::OperationCancelled);
    const CloudServer::RecordFetch& fetch = fetches[index];
    // The per-record block sees every result, found or not, before the record is added to the map.
    if (perRecordCompletionBlock) perRecordCompletionBlock(fetch.record, recordIDs[index], fetch.error);
    if (fetch.record) recordsByRecordID.insert(recordIDs[index], *fetch.record);
    if (fetch.error) partialFailure.addPartialError(recordIDs[index], *fetch.error);
  }
  if (fetchRecordsCompletionBlock)
    fetchRecordsCompletionBlock(recordsByRecordID, partialFailure.partialErrorCount() > 0
                                                       ? std::optional(partialFailure)
                                                       : std::nullopt);
}

void CloudFetchRecordsOperation::completeWithError(const CloudError& error) {
  if (fetchRecordsCompletionBlock) fetchRecordsCompletionBlock({}, error);
}

}  // namespace tidewell
