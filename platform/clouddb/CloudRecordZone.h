#pragma once

#include "platform/clouddb/CloudRecordZoneID.h"

namespace tidewell {

// A custom record zone of the private database. Zones carry no settings of their
// own here: every zone can report its changes and keeps deletions for change fetches.
class CloudRecordZone {
 public:
  explicit CloudRecordZone(CloudRecordZoneID zoneID) : zoneID_(std::move(zoneID)) {}
  explicit CloudRecordZone(const QString& zoneName) : zoneID_(zoneName) {}

  const CloudRecordZoneID& zoneID() const { return zoneID_; }

  friend bool operator==(const CloudRecordZone&, const CloudRecordZone&) = default;

 private:
  CloudRecordZoneID zoneID_;
};

}  // namespace tidewell
