#pragma once

#include "platform/clouddb/CloudDatabaseOperation.h"
#include "platform/clouddb/CloudRecordZoneID.h"
#include "platform/clouddb/ServerChangeToken.h"

#include <functional>
#include <optional>

namespace tidewell {

// Which zones of the database changed, were deleted, or were deleted by the user
// (purged) since a token. The default zone is never reported.
class CloudFetchDatabaseChangesOperation : public CloudDatabaseOperation {
 public:
  static constexpr int kServerPageSize = 200;

  explicit CloudFetchDatabaseChangesOperation(ServerChangeToken previousServerChangeToken = {})
      : previousServerChangeToken(std::move(previousServerChangeToken)) {}

  ServerChangeToken previousServerChangeToken;
  int resultsLimit = 0;  // zones per page; 0 lets the server choose
  // Fetches page after page until no more changes come; otherwise one page.
  bool fetchAllChanges = true;

  std::function<void(const CloudRecordZoneID&)> recordZoneWithIDChangedBlock;
  std::function<void(const CloudRecordZoneID&)> recordZoneWithIDWasDeletedBlock;
  std::function<void(const CloudRecordZoneID&)> recordZoneWithIDWasPurgedBlock;
  // After each page but the last.
  std::function<void(const ServerChangeToken&)> changeTokenUpdatedBlock;
  // The token is null when the fetch failed.
  std::function<void(const ServerChangeToken&, bool moreComing, const std::optional<CloudError>&)>
      fetchDatabaseChangesCompletionBlock;

 protected:
  CloudOperationKind operationKind() const override { return CloudOperationKind::FetchDatabaseChanges; }
  void run(CloudDatabase& database, CloudServer& server) override;
  void completeWithError(const CloudError& error) override;
};

}  // namespace tidewell
