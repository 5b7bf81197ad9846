/*
 * Holds test-controlled faults shared by a container and its databases: an account status and
 * status error, queues of one-shot failures per operation kind, per record and per zone, and a
 * seeded random failure rate for records. Every getter and setter takes one mutex, so operation
 * threads and a test thread may use it together. The take methods consume: each queued failure is
 * returned once, in the order it was added.
 */
#include "platform/clouddb/CloudFaultInjector.h"

namespace tidewell {

CloudAccountStatus CloudFaultInjector::accountStatus() const {
  std::lock_guard lock(mutex_);
  return accountStatus_;
}

void CloudFaultInjector::setAccountStatus(CloudAccountStatus status) {
  std::lock_guard lock(mutex_);
  accountStatus_ = status;
}

std::optional<CloudError> CloudFaultInjector::accountStatusError() const {
  std::lock_guard lock(mutex_);
  return accountStatusError_;
}

void CloudFaultInjector::setAccountStatusError(const std::optional<CloudError>& error) {
  std::lock_guard lock(mutex_);
  accountStatusError_ = error;
}

void CloudFaultInjector::failNextOperation(CloudOperationKind kind, const CloudError& error) {
  std::lock_guard lock(mutex_);
  // Two calls fail the next two operations of that kind, in turn.
  failures_[int(kind)].push_back(error);
}

std::optional<CloudError> CloudFaultInjector::takeFailure(CloudOperationKind kind) {
  std::lock_guard lock(mutex_);
  auto found = failures_.find(int(kind));
  if (found == failures_.end() || found->empty()) return std::nullopt;
  CloudError error = found->front();
  found->pop_front();
  return error;
}

void CloudFaultInjector::failNextSave(const CloudRecordID& recordID, const CloudError& error) {
  std::lock_guard lock(mutex_);
  recordFailures_[recordID].push_back(error);
}

void CloudFaultInjector::failNextZoneFetch(const CloudRecordZoneID& zoneID, const CloudError& error) {
  std::lock_guard lock(mutex_);
  zoneFetchFailures_[zoneID].push_back(error);
}

std::optional<CloudError> CloudFaultInjector::takeZoneFetchFailure(const CloudRecordZoneID& zoneID) {
  std::lock_guard lock(mutex_);
  const auto found = zoneFetchFailures_.find(zoneID);
  if (found == zoneFetchFailures_.end() || found->empty()) return std::nullopt;
  CloudError error = found->front();
  found->pop_front();
  // An emptied queue is removed, so the map holds only zones with pending failures.
  if (found->empty()) zoneFetchFailures_.erase(found);
  return error;
}

void CloudFaultInjector::setRecordFailureRate(double rate, std::vector<CloudError> errors, quint32 seed) {
  std::lock_guard lock(mutex_);
  // An empty error list forces the rate to 0, so takeRecordFailure never picks from an empty
  // vector.
  recordFailureRate_ = errors.empty() ? 0 : rate;
  recordFailureErrors_ = std::move(errors);
  // Reseeding means the same seed repeats the same sequence of failures.
  random_.seed(seed);
}

std::optional<CloudError> CloudFaultInjector::takeRecordFailure(const CloudRecordID& recordID) {
  std::lock_guard lock(mutex_);
  // A queued failure for this record wins over the random rate.
  if (auto found = recordFailures_.find(recordID); found != recordFailures_.end() && !found->empty()) {
    CloudError error = found->front();
    found->pop_front();
    if (found->empty()) recordFailures_.erase(found);
    return error;
  }
  if (recordFailureRate_ <= 0) return std::nullopt;
  // The draw lies in [0, 1): with rate 0.25 a draw below 0.25 fails, about one record in four, and
  // a rate of 1 or more fails every record.
  if (std::uniform_real_distribution<double>(0, 1)(random_) >= recordFailureRate_) return std::nullopt;
  // A second draw picks the error, so each random failure consumes two numbers from the generator.
  return recordFailureErrors_[random_() % recordFailureErrors_.size()];
}

}  // namespace tidewell
