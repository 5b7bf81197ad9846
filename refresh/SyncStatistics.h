#pragma once

#include <QString>

namespace tidewell {

class ManagedObjectContext;

// The sync statistics of the settings window's Syncing status tab: how many feeds
// are new, changed or in step with the sync database, how many keep a change token
// of their own zone, and the tokens of the feed and article zones.
class SyncStatistics {
 public:
  // Reads the store in `context`, on the caller's thread (inside the context's
  // queue). `tokenOperations` is the number of operations waiting on the token queue.
  static QString text(ManagedObjectContext& context, int tokenOperations);
};

}  // namespace tidewell
