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

}  // namespace tidewell
