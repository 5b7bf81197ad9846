#pragma once

#include "platform/clouddb/CloudRecordZoneID.h"

#include <QString>

namespace tidewell {

// Names one record: its name within a zone.
class CloudRecordID {
 public:
  CloudRecordID() = default;
  explicit CloudRecordID(QString recordName, CloudRecordZoneID zoneID = CloudRecordZoneID::defaultZone())
      : recordName_(std::move(recordName)), zoneID_(std::move(zoneID)) {}

  const QString& recordName() const { return recordName_; }
  const CloudRecordZoneID& zoneID() const { return zoneID_; }

  friend bool operator==(const CloudRecordID&, const CloudRecordID&) = default;

 private:
  QString recordName_;
  CloudRecordZoneID zoneID_;
};

inline size_t qHash(const CloudRecordID& recordID, size_t seed = 0) {
  return qHashMulti(seed, recordID.recordName(), recordID.zoneID());
}

}  // namespace tidewell
