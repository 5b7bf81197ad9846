#pragma once

#include "platform/clouddb/CloudAccountStatus.h"
#include "platform/clouddb/CloudError.h"

#include <QHash>

#include <deque>
#include <mutex>
#include <optional>

namespace tidewell {

// The kinds of request the cloud database answers, for injected failures.
enum class CloudOperationKind {
  FetchDatabaseChanges,
  FetchRecordZoneChanges,
  FetchRecords,
  ModifyRecords,
  Query,
  FetchRecordZones,
  ModifyRecordZones,
  ModifySubscriptions,
};

// How iCloud misbehaves for one device, as tests set it: the account status (and an
// error for the status request), and failures of the next requests of a kind. Such
// a failure ends the whole operation with the error before the server is asked.
// Safe from any thread.
class CloudFaultInjector {
 public:
  CloudAccountStatus accountStatus() const;
  void setAccountStatus(CloudAccountStatus status);
  std::optional<CloudError> accountStatusError() const;
  void setAccountStatusError(const std::optional<CloudError>& error);

  // The next operation of that kind fails with the error; repeated calls queue up.
  void failNextOperation(CloudOperationKind kind, const CloudError& error);
  std::optional<CloudError> takeFailure(CloudOperationKind kind);

 private:
  mutable std::mutex mutex_;
  CloudAccountStatus accountStatus_ = CloudAccountStatus::Available;
  std::optional<CloudError> accountStatusError_;
  QHash<int, std::deque<CloudError>> failures_;
};

}  // namespace tidewell
