/*
 * Tallies unread and starred articles per channel from one fetch of the article rows with sync
 * below 2 that are unread (no read value) or starred.
 */
#include "window/FeedCounts.h"

#include "platform/objectstore/ManagedObjectContext.h"
#include "store/Item.h"

namespace tidewell {

FeedCounts FeedCounts::count(ManagedObjectContext& context) {
  FeedCounts counts;
  FetchRequest request(Item::entity(),
                       Predicate::fromFormat(QStringLiteral("sync < 2 AND (read == nil OR starred != nil)")));
  request.propertiesToFetch = {QStringLiteral("read")};
  const auto rows = context.fetchRows(request, {QStringLiteral("item_channel"), QStringLiteral("read"),
                                                QStringLiteral("starred")});
  for (const FetchedRow& row : rows) {
    if (row.keys.size() < 3) continue;
    const QVariant channel = row.keys[0];
    qint64 channelRow = 0;
    if (channel.canConvert<ObjectID>()) channelRow = channel.value<ObjectID>().rowID();
    else channelRow = channel.toLongLong();
    // A channel key may arrive as an object ID or as a plain number; rows without a positive row
    // id are dropped, and a row both unread and starred counts in both hashes.
    if (channelRow <= 0) continue;
    if (row.keys[1].isNull() || !row.keys[1].isValid()) ++counts.unread[channelRow];
    if (row.keys[2].isValid() && !row.keys[2].isNull()) ++counts.starred[channelRow];
  }
  return counts;
}

}  // namespace tidewell
