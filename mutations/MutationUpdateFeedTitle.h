#pragma once

#include "refresh/SyncOperation.h"

#include <QString>

#include <optional>

namespace tidewell {

// Renames a feed, marks it changed and, with iCloud on and the network there,
// uploads the feed at once instead of with the next sync. Run on
// SyncManager::serviceQueue().
class MutationUpdateFeedTitle : public SyncOperation {
 public:
  MutationUpdateFeedTitle(std::optional<QString> channelGuid, std::optional<QString> newTitle);
  ~MutationUpdateFeedTitle() override;

  void start() override;

  const std::optional<QString>& channelGuid() const { return channelGuid_; }
  const std::optional<QString>& newTitle() const { return newTitle_; }

 private:
  void apply();

  const std::optional<QString> channelGuid_;
  const std::optional<QString> newTitle_;
};

}  // namespace tidewell
