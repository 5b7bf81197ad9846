/*
 * Pages through the server's list of zone changes starting from the caller's token and hands each
 * zone ID to the block for its kind. It reports the final token once, at the end. A failure is
 * reported through completeWithError, which gives a null token with moreComing false.
 */
#include "platform/clouddb/CloudFetchDatabaseChangesOperation.h"

#include "platform/clouddb/CloudServer.h"

namespace tidewell {

void CloudFetchDatabaseChangesOperation::run(CloudDatabase&, CloudServer& server) {
  // A limit of zero or below falls back to kServerPageSize, 200 zones per page.
  const int limit = resultsLimit > 0 ? resultsLimit : kServerPageSize;
  ServerChangeToken token = previousServerChangeToken;
  for (;;) {
    // Cancellation is checked before each page, so a cancel takes effect between pages and throws
    // instead of completing normally.
    if (isCancelled()) throw CloudError(CloudError::OperationCancelled);
    const CloudServer::DatabaseChangesPage page = server.databaseChanges(token, limit);
    for (const CloudServer::DatabaseChange& change : page.changes) {
      // Any kind other than Changed or Deleted is treated as purged; when the chosen block is
      // empty the zone is skipped.
      const auto& block = change.kind == CloudServer::DatabaseChange::Changed ? recordZoneWithIDChangedBlock
                          : change.kind == CloudServer::DatabaseChange::Deleted
                              ? recordZoneWithIDWasDeletedBlock
                              : recordZoneWithIDWasPurgedBlock;
      if (block) block(change.zoneID);
    }
    token = page.token;
    // Only with fetchAllChanges does a page with more coming lead to another request, and the
    // intermediate token is handed out first. Otherwise moreComing reaches the completion, so the
    // caller knows to run again from that token.
    if (page.moreComing && fetchAllChanges) {
      if (changeTokenUpdatedBlock) changeTokenUpdatedBlock(token);
      continue;
    }
    if (fetchDatabaseChangesCompletionBlock)
      fetchDatabaseChangesCompletionBlock(token, page.moreComing, std::nullopt);
    return;
  }
}

void CloudFetchDatabaseChangesOperation::completeWithError(const CloudError& error) {
  if (fetchDatabaseChangesCompletionBlock)
    fetchDatabaseChangesCompletionBlock(ServerChangeToken(), false, error);
}

}  // namespace tidewell
