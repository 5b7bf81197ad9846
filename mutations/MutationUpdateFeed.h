#pragma once

#include "refresh/SyncOperation.h"

#include <QString>
#include <QVariant>

#include <optional>

namespace tidewell {

class Channel;

// Sets one stored attribute of one feed by its name and marks the feed changed,
// so that the next sync uploads it: the icon address the icon lookup or the icon
// chooser found, the credentials flag when the user drops the credentials.
// Run on SyncManager::serviceQueue().
class MutationUpdateFeed : public SyncOperation {
 public:
  // An invalid `value` clears the attribute; `notify` posts "feedsUpdated" after the save.
  MutationUpdateFeed(std::optional<QString> channelGuid, std::optional<QString> field, QVariant value, bool notify);
  ~MutationUpdateFeed() override;

  void start() override;

  const std::optional<QString>& channelGuid() const { return channelGuid_; }
  const std::optional<QString>& field() const { return field_; }
  const QVariant& value() const { return value_; }
  bool notify() const { return notify_; }

  // The mark of a local change: `modified` now, and `sync` 0 unless the feed is
  // not yet in the cloud (negative), which it stays.
  static void markChanged(Channel& feed);

  // Lets the refresh engine's icon lookup queue this operation; the program does
  // it at launch, with the change operations' manager.
  static void installFeedUpdates();

 private:
  void apply();

  const std::optional<QString> channelGuid_;
  const std::optional<QString> field_;
  const QVariant value_;
  const bool notify_;
};

}  // namespace tidewell
