#pragma once

#include "platform/clouddb/CloudAccountStatus.h"
#include "platform/clouddb/CloudError.h"
#include "platform/clouddb/CloudRecordID.h"

#include <QHash>

#include <deque>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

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
// error for the status request), failures of the next requests of a kind,
// failures of single records within a save and of single zones within a change
// fetch. A request failure ends the whole
// operation with the error before the server is asked; a record failure keeps that
// record from the server and answers it with the error, while the other records of
// the request are saved (in an atomic request none is: they fail with
// BatchRequestFailed). It works the same with every server, being applied before
// the request reaches one. Safe from any thread.
class CloudFaultInjector {
 public:
  CloudAccountStatus accountStatus() const;
  void setAccountStatus(CloudAccountStatus status);
  std::optional<CloudError> accountStatusError() const;
  void setAccountStatusError(const std::optional<CloudError>& error);

  // The next operation of that kind fails with the error; repeated calls queue up.
  void failNextOperation(CloudOperationKind kind, const CloudError& error);
  std::optional<CloudError> takeFailure(CloudOperationKind kind);

  // The next save of that record fails with the error; repeated calls queue up.
  void failNextSave(const CloudRecordID& recordID, const CloudError& error);
  // The next change fetch of that zone fails with the error, as the server reports a
  // zone that failed within a fetch of several; repeated calls queue up.
  void failNextZoneFetch(const CloudRecordZoneID& zoneID, const CloudError& error);
  std::optional<CloudError> takeZoneFetchFailure(const CloudRecordZoneID& zoneID);

  // Every record saved from now on fails with this chance (0 to 1) with one of
  // `errors`, drawn from a generator seeded with `seed`; a rate of 0 ends it.
  void setRecordFailureRate(double rate, std::vector<CloudError> errors, quint32 seed = 1);
  std::optional<CloudError> takeRecordFailure(const CloudRecordID& recordID);

 private:
  mutable std::mutex mutex_;
  CloudAccountStatus accountStatus_ = CloudAccountStatus::Available;
  std::optional<CloudError> accountStatusError_;
  QHash<int, std::deque<CloudError>> failures_;
  QHash<CloudRecordID, std::deque<CloudError>> recordFailures_;
  QHash<CloudRecordZoneID, std::deque<CloudError>> zoneFetchFailures_;
  double recordFailureRate_ = 0;
  std::vector<CloudError> recordFailureErrors_;
  std::mt19937 random_;
};

}  // namespace tidewell
