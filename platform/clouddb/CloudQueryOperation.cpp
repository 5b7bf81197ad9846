/*
 * Runs one page of a query. On a fresh operation it asks the server once for every matching record
 * ID in the zone and fixes that list in a shared cursor state. It then fetches the slice from the
 * cursor's offset up to the page limit. Records go to recordFetchedBlock, and the completion gets
 * a cursor sharing the same state when IDs remain.
 */
#include "platform/clouddb/CloudQueryOperation.h"

#include "platform/clouddb/CloudServer.h"

#include <algorithm>

namespace tidewell {

void CloudQueryOperation::run(CloudDatabase&, CloudServer& server) {
  std::optional<CloudQueryCursor> position = cursor_;
  if (!position) {
    auto state = std::make_shared<CloudQueryCursor::State>();
    state->zoneID = zoneID;
    state->recordIDs = server.matchQuery(*query_, zoneID);
    position = CloudQueryCursor(std::move(state), 0);
  }
  const std::vector<CloudRecordID>& matches = position->state_->recordIDs;
  // A resultsLimit of 0 or less falls back to 100: with 250 matches at offset 200, end is min(250,
  // 300) = 250, so no cursor follows.
  const std::size_t limit = std::size_t(resultsLimit > 0 ? resultsLimit : kServerPageSize);
  const std::size_t end = std::min(matches.size(), position->offset_ + limit);
  const std::vector<CloudRecordID> page(matches.begin() + qsizetype(position->offset_),
                                        matches.begin() + qsizetype(end));
  const std::vector<CloudServer::RecordFetch> fetches = server.fetchRecords(page, desiredKeys);
  for (const CloudServer::RecordFetch& fetch : fetches) {
    // Any fetch error other than UnknownItem fails the page before any record is delivered; an
    // UnknownItem record, deleted since the query ran, is skipped.
    if (fetch.error && fetch.error->code() != CloudError::UnknownItem) throw *fetch.error;
  }
  for (const CloudServer::RecordFetch& fetch : fetches) {
    // Cancellation is checked before each delivery, so a page can stop partway with some records
    // already handed over.
    if (isCancelled()) throw CloudError(CloudError::OperationCancelled);
    if (fetch.record && recordFetchedBlock) recordFetchedBlock(*fetch.record);
  }
  std::optional<CloudQueryCursor> next;
  // The next cursor shares this state and only moves the offset, so no matching is repeated.
  if (end < matches.size()) next = CloudQueryCursor(position->state_, end);
  if (queryCompletionBlock) queryCompletionBlock(next, std::nullopt);
}

void CloudQueryOperation::completeWithError(const CloudError& error) {
  if (queryCompletionBlock) queryCompletionBlock(std::nullopt, error);
}

}  // namespace tidewell
