#pragma once

#include "platform/clouddb/CloudDatabaseOperation.h"
#include "platform/clouddb/CloudRecord.h"
#include "platform/clouddb/CloudRecordZoneID.h"
#include "platform/clouddb/ServerChangeToken.h"

#include <QByteArray>
#include <QHash>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace tidewell {

// The records changed and deleted in some zones since each zone's token, oldest
// change first. A zone that fails (ZoneNotFound, UserDeletedZone, ChangeTokenExpired)
// reports its error in recordZoneFetchCompletionBlock and the whole operation ends
// with PartialFailure naming it; the other zones are fetched all the same.
class CloudFetchRecordZoneChangesOperation : public CloudDatabaseOperation {
 public:
  static constexpr int kServerPageSize = 200;

  struct Configuration {
    ServerChangeToken previousServerChangeToken;  // null: from the beginning
    int resultsLimit = 0;                         // changes per page; 0 lets the server choose
    std::optional<QStringList> desiredKeys;       // none: every field
  };

  CloudFetchRecordZoneChangesOperation(
      std::vector<CloudRecordZoneID> recordZoneIDs,
      QHash<CloudRecordZoneID, Configuration> configurationsByRecordZoneID = {})
      : recordZoneIDs(std::move(recordZoneIDs)),
        configurationsByRecordZoneID(std::move(configurationsByRecordZoneID)) {}

  std::vector<CloudRecordZoneID> recordZoneIDs;
  QHash<CloudRecordZoneID, Configuration> configurationsByRecordZoneID;
  // Fetches each zone page after page until no more changes come; otherwise one page.
  bool fetchAllChanges = true;

  std::function<void(const CloudRecord&)> recordChangedBlock;
  std::function<void(const CloudRecordID&, const QString& recordType)> recordWithIDWasDeletedBlock;
  // After each page of a zone but its last. The client change-token data is never set.
  std::function<void(const CloudRecordZoneID&, const ServerChangeToken&,
                     const QByteArray& clientChangeTokenData)>
      recordZoneChangeTokensUpdatedBlock;
  // Once per zone; the token is null when the zone failed.
  std::function<void(const CloudRecordZoneID&, const ServerChangeToken&,
                     const QByteArray& clientChangeTokenData, bool moreComing,
                     const std::optional<CloudError>&)>
      recordZoneFetchCompletionBlock;
  std::function<void(const std::optional<CloudError>&)> fetchRecordZoneChangesCompletionBlock;

 protected:
  CloudOperationKind operationKind() const override { return CloudOperationKind::FetchRecordZoneChanges; }
  void run(CloudDatabase& database, CloudServer& server) override;
  void completeWithError(const CloudError& error) override;

 private:
  // False when the operation was cancelled on the way.
  bool fetchZone(CloudDatabase& database, CloudServer& server, const CloudRecordZoneID& zoneID,
                 CloudError& partialFailure);
};

}  // namespace tidewell
