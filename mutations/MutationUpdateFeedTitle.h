#pragma once

#include "refresh/SyncOperation.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tidewell {

// Renames a feed, marks it changed and, with iCloud on and the network there,
// uploads the feed at once instead of with the next sync. Run on
// SyncManager::serviceQueue().
class MutationUpdateFeedTitle : public SyncOperation {
 public:
  // The upload of changed feeds; the cloud subsystem, which builds on this one,
  // installs it at launch. Without one the feed goes up with the next sync.
  using ChannelUploadMaker = std::function<std::shared_ptr<SyncOperation>()>;

  MutationUpdateFeedTitle(std::optional<QString> channelGuid, std::optional<QString> newTitle);
  ~MutationUpdateFeedTitle() override;

  void start() override;

  const std::optional<QString>& channelGuid() const { return channelGuid_; }
  const std::optional<QString>& newTitle() const { return newTitle_; }

  static void setChannelUploadMaker(ChannelUploadMaker maker);

 private:
  void apply();
  static void queueChannelUpload();

  const std::optional<QString> channelGuid_;
  const std::optional<QString> newTitle_;
};

}  // namespace tidewell
