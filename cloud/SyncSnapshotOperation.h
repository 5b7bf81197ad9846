#pragma once

#include "platform/clouddb/CloudRecord.h"
#include "platform/clouddb/CloudRecordZoneID.h"
#include "refresh/SyncOperation.h"

#include <QVariant>

#include <functional>
#include <optional>

namespace tidewell {

class SnapshotManager;

// Makes a snapshot of the store and keeps it in iCloud as the one "File" record
// of "Storage Zone". In the sync chain it uploads at most once a calendar day, when
// this machine allows it, the article zone was downloaded completely once and the
// store holds a feed; a standalone run (the settings sheet) skips those rules and
// reports through "snapshotUploadCompleted". A successful upload deletes the
// snapshots made before it, from any machine; a failed one deletes nothing.
class SyncSnapshotOperation : public SyncOperation {
 public:
  static inline const QString uploadCompletedNotification = QStringLiteral("snapshotUploadCompleted");

  explicit SyncSnapshotOperation(SnapshotManager& manager);

  void start() override;

  // Posts "snapshotUploadCompleted" with the value when standalone.
  virtual void postUploadStatus(const QVariant& status);
  // Whether the store is ready for a snapshot; false finished the operation.
  bool checkDatabaseReady(bool logging);
  static std::optional<QString> platformSerialNumber();
  // Whether the network can be used; by default the reachability monitor's answer.
  void setConnectivity(std::function<bool()> isConnected) { isConnected_ = std::move(isConnected); }

 private:
  std::optional<Error> upload(bool logging);
  std::optional<Error> prune(const CloudRecord& saved, const QDateTime& created, bool logging);

  SnapshotManager& manager_;
  CloudRecordZoneID zone_;
  std::function<bool()> isConnected_;
};

}  // namespace tidewell
