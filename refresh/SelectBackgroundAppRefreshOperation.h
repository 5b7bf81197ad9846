#pragma once

#include "refresh/SyncOperation.h"

#include <QString>

#include <vector>

namespace tidewell {

// One row of the manage-feeds table, as far as the choices stored here go.
struct ChannelData {
  QString guid;
  // The user changed the row.
  bool mutated = false;
  // The feed takes part in background refresh.
  bool backgroundSelected = true;
  // The feed's new articles raise notifications.
  bool notificationSelected = true;
};

// Stores the per-feed choices of the manage-feeds sheet: background refresh and
// new-article notifications. Rows the user did not change keep their stored values.
class SelectBackgroundAppRefreshOperation : public SyncOperation {
 public:
  explicit SelectBackgroundAppRefreshOperation(std::vector<ChannelData> channelData);
  ~SelectBackgroundAppRefreshOperation() override;

  void start() override;

 private:
  void storeChoices();

  const std::vector<ChannelData> channelData_;
};

}  // namespace tidewell
