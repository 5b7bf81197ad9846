#pragma once

#include "platform/clouddb/CloudRecord.h"
#include "refresh/SyncOperation.h"

#include <QDateTime>
#include <QStringList>

#include <vector>

namespace tidewell {

class CloudSyncDevice;

// Deletes from the shared article zone the records whose feed is in iCloud no more.
// It deletes only while the feeds in iCloud and in this store are exactly the same,
// passes over starred records and those changed in the last day, and takes at most
// kMaximumOrphans per run; the rest waits for the next clean-up.
class SyncCleanOrphansOperation : public SyncOperation {
 public:
  static constexpr int kMaximumOrphans = 400;
  // Records changed more recently than this may belong to a feed that is on its way.
  static constexpr qint64 kRecentSeconds = 86400;

  explicit SyncCleanOrphansOperation(CloudSyncDevice& device);

  void start() override;

 private:
  std::optional<Error> fetchChannelUrls();
  // On the context's queue: whether the feeds of both sides agree.
  bool feedsAgree();
  std::optional<Error> fetchOrphanItems();
  // Chooses an orphan record unless it is starred, recent or one too many.
  void consider(const CloudRecord& record, const QDateTime& recentLimit, bool describe);
  void log(const QString& line) const;

  CloudSyncDevice& device_;
  bool logging_ = false;
  QStringList channelUrls_;
  std::vector<CloudRecordID> recordIDs_;
};

}  // namespace tidewell
