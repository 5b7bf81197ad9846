/*
 * Looks up zones either by the given IDs or, in the fetch-all form, by listing every zone the
 * server has. The zones found and an optional PartialFailure go to one completion block. An error
 * for the whole operation reaches that block with no map at all.
 */
#include "platform/clouddb/CloudFetchRecordZonesOperation.h"

#include "platform/clouddb/CloudServer.h"

namespace tidewell {

std::shared_ptr<CloudFetchRecordZonesOperation>
CloudFetchRecordZonesOperation::fetchAllRecordZonesOperation() {
  auto operation = std::make_shared<CloudFetchRecordZonesOperation>(std::vector<CloudRecordZoneID>());
  // fetchesAll_ is private, so only this factory makes an operation that ignores recordZoneIDs and
  // lists every zone.
  operation->fetchesAll_ = true;
  return operation;
}

void CloudFetchRecordZonesOperation::run(CloudDatabase&, CloudServer& server) {
  QHash<CloudRecordZoneID, CloudRecordZone> zones;
  CloudError partialFailure(CloudError::PartialFailure);
  if (fetchesAll_) {
    for (const CloudRecordZoneID& zoneID : server.allRecordZones())
      zones.insert(zoneID, CloudRecordZone(zoneID));
  } else {
    // The loop pairs outcome i with recordZoneIDs[i]. A zone with an error is left out of the map
    // and recorded in the PartialFailure.
    const std::vector<CloudServer::ItemOutcome> outcomes = server.fetchRecordZones(recordZoneIDs);
    for (std::size_t index = 0; index < outcomes.size(); ++index) {
      if (outcomes[index].error)
        partialFailure.addPartialError(recordZoneIDs[index], *outcomes[index].error);
      else
        zones.insert(recordZoneIDs[index], CloudRecordZone(recordZoneIDs[index]));
    }
  }
  if (fetchRecordZonesCompletionBlock)
    fetchRecordZonesCompletionBlock(
        zones, partialFailure.partialErrorCount() > 0 ? std::optional(partialFailure) : std::nullopt);
}

void CloudFetchRecordZonesOperation::completeWithError(const CloudError& error) {
  if (fetchRecordZonesCompletionBlock) fetchRecordZonesCompletionBlock(std::nullopt, error);
}

}  // namespace tidewell
