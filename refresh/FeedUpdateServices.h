#pragma once

#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

namespace tidewell {

class SyncOperation;

// The local change that writes one attribute of one feed, for the refresh engine's
// icon lookup. That change lives with the local change operations, which build on
// this library, so they install its maker here (see docs/layering.md). Until one is
// installed, `make` answers null and the caller skips the update.
class FeedUpdateServices {
 public:
  // Feed guid, attribute name, new value (invalid clears it), post "feedsUpdated".
  using Maker = std::function<std::shared_ptr<SyncOperation>(const QString& channelGuid, const QString& field,
                                                             const QVariant& value, bool notify)>;

  FeedUpdateServices() = delete;

  static void install(Maker maker);
  static std::shared_ptr<SyncOperation> make(const QString& channelGuid, const QString& field,
                                             const QVariant& value, bool notify);
};

}  // namespace tidewell
