#pragma once

#include "platform/clouddb/CloudRecordID.h"
#include "platform/clouddb/CloudRecordZoneID.h"

#include <QString>

#include <optional>

namespace tidewell::CloudNames {

// The record zones of the private database, in the order they are made.
inline const QString categoryZone = QStringLiteral("Category Zone");
inline const QString channelZone = QStringLiteral("Channel Zone");
inline const QString itemZone = QStringLiteral("Item Zone");
inline const QString storageZone = QStringLiteral("Storage Zone");
// The token of the database's own change list.
inline const QString serverZone = QStringLiteral("Server Zone");

inline const QString categoryType = QStringLiteral("Category");
inline const QString channelType = QStringLiteral("Channel");
inline const QString itemType = QStringLiteral("Item");
inline const QString systemType = QStringLiteral("System");
inline const QString statusType = QStringLiteral("Status");

inline const QString archiveMarkerName = QStringLiteral("lastArchiveOperation");
inline const QString statusRecordName = QStringLiteral("lastZonesCreation");
inline const QString defaultFolderGuid = QStringLiteral("Subscriptions");

// A "lastCount" that the feed update subscription ignores; 0 makes it push.
constexpr qint64 kSilentCount = 2147483647;

inline CloudRecordZoneID zone(const QString& name) {
  return CloudRecordZoneID(name);
}
inline CloudRecordID folderRecordID(const QString& guid) {
  return CloudRecordID(guid, zone(categoryZone));
}
inline CloudRecordID feedRecordID(const QString& guid) {
  return CloudRecordID(guid, zone(channelZone));
}

// The record of an article: in its feed's own zone under its guid when the feed guid
// is address-like, else in the shared zone under its identifier. None when the name
// would be 256 bytes or longer.
std::optional<CloudRecordID> itemRecordID(const QString& feedGuid, const QString& itemGuid,
                                          const QString& itemIdentifier);

}  // namespace tidewell::CloudNames
