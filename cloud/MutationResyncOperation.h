#pragma once

#include "platform/clouddb/CloudRecord.h"
#include "platform/clouddb/ServerChangeToken.h"
#include "refresh/SyncOperation.h"

#include <QString>

#include <optional>
#include <vector>

namespace tidewell {

class CloudSyncDevice;
class Channel;
class ManagedObjectContext;

// Throws the local copy of one feed away and rebuilds it from iCloud: the feed from
// its Channel record, its articles from their Item records (whatever their age), the
// feed's read mark and its counters.
//
// Everything iCloud must deliver is fetched and checked first, and the new feed is
// built in a context of its own that replaces the old feed in one save. Whatever
// fails on the way (no account, no usable record, a failed download or save, a
// cancel) leaves the old feed as it was; the failure ends the operation as its error.
class MutationResyncOperation : public SyncOperation {
 public:
  MutationResyncOperation(CloudSyncDevice& device, QString channelGuid);

  void start() override;

  const QString& channelGuid() const { return channelGuid_; }

  // The error of a feed record that cannot make a feed.
  static Error invalidChannelError();

 private:
  struct Articles {
    std::vector<CloudRecord> records;
    // The feed's own zone read to its end.
    ServerChangeToken zoneToken;
  };

  std::optional<Error> fetchFeedRecord(CloudRecord& record);
  std::optional<Error> checkFeedRecord(const CloudRecord& record);
  std::optional<Error> fetchArticles(Articles& articles);
  std::optional<Error> fetchFeedZone(Articles& articles);
  std::optional<Error> fetchItemZoneRecords(Articles& articles);
  // On the scratch context's queue: replaces the old feed; false when it is gone.
  bool rebuild(ManagedObjectContext& scratch, const CloudRecord& feedRecord, const Articles& articles);
  void markItemsRead(ManagedObjectContext& scratch, Channel& feed);

  CloudSyncDevice& device_;
  const QString channelGuid_;
  const bool autoDeleteNotifications_;
};

}  // namespace tidewell
