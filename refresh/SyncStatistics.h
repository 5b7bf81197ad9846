#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace tidewell {

class ManagedObjectContext;

// The sync statistics of the settings window's Syncing tab, in words a user can
// act on: whether sync is on and when it last ran, how many feeds are in step
// with the sync database or wait to be sent, what is still downloading, and
// when changes from the other computers last arrived.
class SyncStatistics {
 public:
  struct State {
    bool syncOn = false;
    std::optional<QDateTime> lastSync;
    int downloadsWaiting = 0;  // operations on the token queue
    QDateTime now;
  };

  // Reads the store in `context`, on the caller's thread (inside the context's queue).
  static QString text(ManagedObjectContext& context, const State& state);
};

}  // namespace tidewell
