#pragma once

#include "platform/clouddb/CloudRecordID.h"
#include "platform/clouddb/CloudRecordZoneID.h"
#include "platform/runtime/Error.h"

#include <QStringList>

#include <optional>
#include <vector>

namespace tidewell {

class CloudSyncDevice;

// The downloads of what changed in the cloud: the database's change list, then the
// folder, feed and article zones that changed or were never fetched to the end, each
// from its stored change token. A zone's token moves only when its changes were
// applied; the database token only when every zone download of the run succeeded.
class CloudDownloads {
 public:
  // Feed zones one download covers.
  static constexpr int kZonesPerDownload = 300;
  // Continuation pages of a query between two saves of the store.
  static constexpr int kContinuationPagesPerSave = 51;

  explicit CloudDownloads(CloudSyncDevice& device) : device_(device) {}

  // The zones manager: the database change list and the zone downloads it calls for.
  std::optional<Error> downloadZones();
  std::optional<Error> downloadCategoryZone();
  std::optional<Error> downloadChannelZone();
  // Every feed record, by a query: for a feed zone never read to the end.
  std::optional<Error> downloadChannelQuery();
  // The shared article zone.
  std::optional<Error> downloadItemZone();
  // Feeds' own article zones, at most kZonesPerDownload per download.
  std::optional<Error> downloadFeedZones(const QStringList& feedGuids);
  // The article records of a zone changed since shortly before the last sync, by a
  // query. An unfinished query (cut off, or stopped after `maxPages` pages) leaves
  // its cursor, and the next query of the same zone goes on from there; a
  // continuation that fails clears it.
  std::optional<Error> downloadItemQuery(const QString& zoneName, int maxPages = 0);
  // The record a push named, read from the cloud and applied like a downloaded one.
  std::optional<Error> readItemRecord(const CloudRecordID& recordID);

  // How many downloads of feed zones the last downloadFeedZones made, and how many
  // saves of the store the last downloadItemQuery made (for tests).
  int feedZoneBatches() const { return feedZoneBatches_; }
  int querySaves() const { return querySaves_; }

 private:
  std::optional<Error> downloadZone(const QString& zoneName);
  // Feeds with a zone of their own whose stored token is missing or not final.
  QStringList unfinishedFeedZones();

  CloudSyncDevice& device_;
  int feedZoneBatches_ = 0;
  int querySaves_ = 0;
};

}  // namespace tidewell
