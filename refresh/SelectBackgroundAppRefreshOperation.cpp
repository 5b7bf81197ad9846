/*
 * Writes the background-refresh sheet's per-feed choices to the stored feeds on the operation's
 * context, saves, then announces feedsUpdated on the main queue.
 */
#include "refresh/SelectBackgroundAppRefreshOperation.h"

#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/runtime/MainQueue.h"
#include "platform/runtime/NotificationCenter.h"
#include "refresh/MutationServices.h"
#include "refresh/SaveError.h"
#include "store/Channel.h"
#include "store/NotificationNames.h"

namespace tidewell {

SelectBackgroundAppRefreshOperation::SelectBackgroundAppRefreshOperation(std::vector<ChannelData> channelData)
    : channelData_(std::move(channelData)) {}

SelectBackgroundAppRefreshOperation::~SelectBackgroundAppRefreshOperation() = default;

void SelectBackgroundAppRefreshOperation::start() {
  if (!beginExecution()) return;
  // The block holds a shared pointer to the operation, so it survives until the context runs it.
  managedObjectContext()->perform([this, self = shared_from_this()] { storeChoices(); });
}

void SelectBackgroundAppRefreshOperation::storeChoices() {
  ManagedObjectContext& context = *managedObjectContext();
  MutationServices* mutations = MutationServices::installed();
  for (const ChannelData& row : channelData_) {
    // Unchanged rows are skipped; with no MutationServices installed every row is, yet the save
    // and the announcement still happen.
    if (!row.mutated || !mutations) continue;
    // A feed deleted since the sheet opened is skipped.
    Channel* channel = mutations->fetchChannel(row.guid, context);
    if (!channel) continue;
    channel->setBackground(row.backgroundSelected);
    channel->setRefreshed(row.notificationSelected);
  }
  // A failed save finishes with its error and posts no notification.
  if (const std::optional<StoreError> error = context.save()) {
    finish(saveError(*error));
    return;
  }
  MainQueue::async([] { NotificationCenter::defaultCenter().post(NotificationName::feedsUpdated); });
  finish();
}

}  // namespace tidewell
