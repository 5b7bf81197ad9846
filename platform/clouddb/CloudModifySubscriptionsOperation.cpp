/*
 * Sends the subscriptions to save and the IDs to delete to the server as two requests, then sorts
 * each answer, by position, into what worked and what failed. Each failure is added to one
 * PartialFailure error under the subscription's ID. The completion block gets the saved
 * subscriptions, the deleted IDs, and that error only when something failed.
 */
#include "platform/clouddb/CloudModifySubscriptionsOperation.h"

#include "platform/clouddb/CloudServer.h"

namespace tidewell {

void CloudModifySubscriptionsOperation::run(CloudDatabase&, CloudServer& server) {
  const std::vector<CloudServer::ItemOutcome> saves = server.saveSubscriptions(subscriptionsToSave);
  const std::vector<CloudServer::ItemOutcome> deletes = server.deleteSubscriptions(subscriptionIDsToDelete);
  std::vector<CloudSubscription> savedSubscriptions;
  QStringList deletedSubscriptionIDs;
  CloudError partialFailure(CloudError::PartialFailure);
  for (std::size_t index = 0; index < saves.size(); ++index) {
    if (saves[index].error)
      partialFailure.addPartialError(subscriptionsToSave[index].subscriptionID, *saves[index].error);
    else
      savedSubscriptions.push_back(subscriptionsToSave[index]);
  }
  // The loop runs in qsizetype because QStringList is indexed that way, while the outcome vector
  // takes size_t; both name the same position.
  for (qsizetype index = 0; index < qsizetype(deletes.size()); ++index) {
    if (deletes[std::size_t(index)].error)
      partialFailure.addPartialError(subscriptionIDsToDelete[index], *deletes[std::size_t(index)].error);
    else
      deletedSubscriptionIDs.append(subscriptionIDsToDelete[index]);
  }
  if (modifySubscriptionsCompletionBlock)
    modifySubscriptionsCompletionBlock(
        savedSubscriptions, deletedSubscriptionIDs,
        partialFailure.partialErrorCount() > 0 ? std::optional(partialFailure) : std::nullopt);
}

void CloudModifySubscriptionsOperation::completeWithError(const CloudError& error) {
  // An error for the whole operation is reported with both lists empty.
  if (modifySubscriptionsCompletionBlock) modifySubscriptionsCompletionBlock({}, {}, error);
}

}  // namespace tidewell
