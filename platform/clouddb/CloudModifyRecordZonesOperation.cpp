/*
 * Sends the zones to save and the zone IDs to delete to the server as two separate requests, then
 * sorts each answer, by position, into what worked and what failed. Each failed item is added to
 * one PartialFailure error under its zone ID. The completion block gets the saved zones, the
 * deleted IDs, and that error only when at least one item failed.
 */
#include "platform/clouddb/CloudModifyRecordZonesOperation.h"

#include "platform/clouddb/CloudServer.h"

namespace tidewell {

void CloudModifyRecordZonesOperation::run(CloudDatabase&, CloudServer& server) {
  std::vector<CloudRecordZoneID> zoneIDsToSave;
  for (const CloudRecordZone& zone : recordZonesToSave) zoneIDsToSave.push_back(zone.zoneID());
  const std::vector<CloudServer::ItemOutcome> saves = server.saveRecordZones(zoneIDsToSave);
  const std::vector<CloudServer::ItemOutcome> deletes = server.deleteRecordZones(recordZoneIDsToDelete);
  std::vector<CloudRecordZone> savedZones;
  std::vector<CloudRecordZoneID> deletedZoneIDs;
  CloudError partialFailure(CloudError::PartialFailure);
  // Each outcome is paired with the request at the same index; a saved zone is reported as the
  // caller passed it, not as the server returned it.
  for (std::size_t index = 0; index < saves.size(); ++index) {
    if (saves[index].error)
      partialFailure.addPartialError(zoneIDsToSave[index], *saves[index].error);
    else
      savedZones.push_back(recordZonesToSave[index]);
  }
  for (std::size_t index = 0; index < deletes.size(); ++index) {
    if (deletes[index].error)
      partialFailure.addPartialError(recordZoneIDsToDelete[index], *deletes[index].error);
    else
      deletedZoneIDs.push_back(recordZoneIDsToDelete[index]);
  }
  if (modifyRecordZonesCompletionBlock)
    modifyRecordZonesCompletionBlock(
        savedZones, deletedZoneIDs,
        partialFailure.partialErrorCount() > 0 ? std::optional(partialFailure) : std::nullopt);
}

void CloudModifyRecordZonesOperation::completeWithError(const CloudError& error) {
  // An error for the whole operation is reported with both lists empty.
  if (modifyRecordZonesCompletionBlock) modifyRecordZonesCompletionBlock({}, {}, error);
}

}  // namespace tidewell
