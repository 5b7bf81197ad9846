#pragma once

#include <QHash>

namespace tidewell {

class ManagedObjectContext;

// Unread and starred article counts of every feed at once, from one grouped
// query instead of one count per feed. Row ids of Channel rows as keys.
struct FeedCounts {
  QHash<qint64, qint64> unread;
  QHash<qint64, qint64> starred;

  // On the context's queue.
  static FeedCounts count(ManagedObjectContext& context);
};

}  // namespace tidewell
