#pragma once

#include "cloud/CleanRule.h"
#include "platform/clouddb/CloudRecord.h"
#include "refresh/SyncOperation.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace tidewell {

class CloudSyncDevice;

// Deletes from iCloud the article records of one feed that the storage periods no
// longer keep and whose articles are gone from this store. Starred records, records
// without a date and records whose article is still stored stay; the store itself is
// not changed (the truncation after each refresh does that).
class SyncCleanOperation : public SyncOperation {
 public:
  static constexpr int kDeleteBatchSize = 222;

  SyncCleanOperation(CloudSyncDevice& device, QString channelGuid, QString channelTitle);

  void start() override;

  const QString& channelGuid() const { return channelGuid_; }

 private:
  // On the context's queue: whether the record is to be deleted.
  bool isCandidate(const CloudRecord& record);
  std::optional<QDateTime> feedReadDate(const QString& zoneName);
  // Deletes the collected records batch by batch; the first error, if any.
  std::optional<Error> deleteCollected();
  void log(const QString& line) const;

  CloudSyncDevice& device_;
  const QString channelGuid_;
  const QString channelTitle_;
  bool logging_ = false;
  QDateTime now_;
  std::vector<CleanRule> rules_;
  std::optional<QDateTime> channelReadDate_;
  std::optional<QString> lastCursorChannelGuid_;
  std::optional<QDateTime> lastCursorChannelReadDate_;
  std::vector<CloudRecordID> collectedIdentifiers_;
};

}  // namespace tidewell
