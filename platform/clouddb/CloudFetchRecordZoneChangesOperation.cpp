/*
 * Fetches record changes zone by zone in the order of recordZoneIDs, each zone paging through the
 * server with its own configuration and reporting its own completion. Zone failures are gathered
 * into one PartialFailure error and do not stop the other zones. The operation's completion comes
 * last. A cancel at any point abandons the remaining zones and completes with OperationCancelled.
 */
#include "platform/clouddb/CloudFetchRecordZoneChangesOperation.h"

#include "platform/clouddb/CloudDatabase.h"
#include "platform/clouddb/CloudServer.h"

namespace tidewell {

void CloudFetchRecordZoneChangesOperation::run(CloudDatabase& database, CloudServer& server) {
  CloudError partialFailure(CloudError::PartialFailure);
  for (const CloudRecordZoneID& zoneID : recordZoneIDs) {
    // False means cancellation. A zone that failed still returns true, so the loop goes on to the
    // next zone.
    if (!fetchZone(database, server, zoneID, partialFailure)) {
      completeWithError(CloudError(CloudError::OperationCancelled));
      return;
    }
  }
  // The PartialFailure is handed out only when at least one zone added an error; otherwise the
  // completion gets nothing.
  if (fetchRecordZoneChangesCompletionBlock)
    fetchRecordZoneChangesCompletionBlock(
        partialFailure.partialErrorCount() > 0 ? std::optional(partialFailure) : std::nullopt);
}

bool CloudFetchRecordZoneChangesOperation::fetchZone(CloudDatabase& database, CloudServer& server,
                                                     const CloudRecordZoneID& zoneID,
                                                     CloudError& partialFailure) {
  // A zone with no entry gets a default Configuration: a null token (from the beginning), the
  // server page size, and every field.
  const Configuration configuration = configurationsByRecordZoneID.value(zoneID);
  const int limit = configuration.resultsLimit > 0 ? configuration.resultsLimit : kServerPageSize;
  ServerChangeToken token = configuration.previousServerChangeToken;
  for (;;) {
    if (isCancelled()) return false;
    CloudServer::ZoneChangesPage page;
    try {
      // An injected zone failure is taken before the server is asked, so each attempt uses up one
      // queued failure, and it goes down the same catch path as an error thrown by zoneChanges.
      if (std::optional<CloudError> injected = database.faultInjector().takeZoneFetchFailure(zoneID))
        throw *injected;
      page = server.zoneChanges(zoneID, token, limit, configuration.desiredKeys);
    } catch (const CloudError& error) {
      // The error is recorded under the zone ID and the zone completes with a null token;
      // returning true lets the next zone run.
      partialFailure.addPartialError(zoneID, error);
      if (recordZoneFetchCompletionBlock)
        recordZoneFetchCompletionBlock(zoneID, ServerChangeToken(), {}, false, error);
      return true;
    }
    for (const CloudServer::ZoneChange& change : page.changes) {
      // The caller may cancel from a block; the next change is then not reported.
      if (isCancelled()) return false;
      if (change.record) {
        if (recordChangedBlock) recordChangedBlock(*change.record);
      } else if (recordWithIDWasDeletedBlock) {
        recordWithIDWasDeletedBlock(change.deletedRecordID, change.deletedRecordType);
      }
    }
    token = page.token;
    // Only with fetchAllChanges does another page follow, after the intermediate token is
    // reported. Otherwise the zone completes with the page's token and moreComing as the server
    // gave it.
    if (page.moreComing && fetchAllChanges) {
      if (recordZoneChangeTokensUpdatedBlock) recordZoneChangeTokensUpdatedBlock(zoneID, token, {});
      continue;
    }
    if (recordZoneFetchCompletionBlock)
      recordZoneFetchCompletionBlock(zoneID, token, {}, page.moreComing, std::nullopt);
    return true;
  }
}

void CloudFetchRecordZoneChangesOperation::completeWithError(const CloudError& error) {
  if (fetchRecordZoneChangesCompletionBlock) fetchRecordZoneChangesCompletionBlock(error);
}

}  // namespace tidewell
