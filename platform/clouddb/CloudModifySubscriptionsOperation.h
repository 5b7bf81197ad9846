#pragma once

#include "platform/clouddb/CloudDatabaseOperation.h"
#include "platform/clouddb/CloudSubscription.h"

#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace tidewell {

// Saves and deletes query subscriptions of the database. Saving replaces a
// subscription of the same ID; deleting an unknown ID is an UnknownItem error of its
// own, and the operation then ends with PartialFailure.
class CloudModifySubscriptionsOperation : public CloudDatabaseOperation {
 public:
  CloudModifySubscriptionsOperation(std::vector<CloudSubscription> subscriptionsToSave,
                                    QStringList subscriptionIDsToDelete)
      : subscriptionsToSave(std::move(subscriptionsToSave)),
        subscriptionIDsToDelete(std::move(subscriptionIDsToDelete)) {}

  std::vector<CloudSubscription> subscriptionsToSave;
  QStringList subscriptionIDsToDelete;

  std::function<void(const std::vector<CloudSubscription>& savedSubscriptions,
                     const QStringList& deletedSubscriptionIDs, const std::optional<CloudError>&)>
      modifySubscriptionsCompletionBlock;

 protected:
  CloudOperationKind operationKind() const override { return CloudOperationKind::ModifySubscriptions; }
  void run(CloudDatabase& database, CloudServer& server) override;
  void completeWithError(const CloudError& error) override;
};

}  // namespace tidewell
