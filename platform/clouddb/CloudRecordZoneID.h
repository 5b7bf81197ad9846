#pragma once

#include <QHashFunctions>
#include <QString>

namespace tidewell {

// Names one record zone of the user's private database. Every zone belongs to the
// current user, so the owner only takes part in equality.
class CloudRecordZoneID {
 public:
  static inline const QString kDefaultZoneName = QStringLiteral("_defaultZone");
  static inline const QString kCurrentUserName = QStringLiteral("__defaultOwner__");

  CloudRecordZoneID() = default;  // the default zone
  explicit CloudRecordZoneID(QString zoneName, QString ownerName = kCurrentUserName)
      : zoneName_(std::move(zoneName)), ownerName_(std::move(ownerName)) {}

  static CloudRecordZoneID defaultZone() { return CloudRecordZoneID(); }

  const QString& zoneName() const { return zoneName_; }
  const QString& ownerName() const { return ownerName_; }
  bool isDefaultZone() const { return zoneName_ == kDefaultZoneName; }

  friend bool operator==(const CloudRecordZoneID&, const CloudRecordZoneID&) = default;

 private:
  QString zoneName_ = kDefaultZoneName;
  QString ownerName_ = kCurrentUserName;
};

inline size_t qHash(const CloudRecordZoneID& zoneID, size_t seed = 0) {
  return qHashMulti(seed, zoneID.zoneName(), zoneID.ownerName());
}

}  // namespace tidewell
