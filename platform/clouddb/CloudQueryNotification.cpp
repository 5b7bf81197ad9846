/*
 * Converts between a query subscription's push and its user-info dictionary.
 * fromRemoteNotification reads the map stored under the "ck" key. It rejects the map unless the
 * subscription ID, record name, zone name and a numeric reason within range are all present.
 * toRemoteNotification writes the same keys back, and pushValue turns record field values into the
 * forms a push carries.
 */
#include "platform/clouddb/CloudQueryNotification.h"

#include "platform/clouddb/CloudAsset.h"
#include "platform/clouddb/CloudReference.h"

#include <QDateTime>

namespace tidewell {

namespace {

// Every other key lives inside the map stored under this one, both when reading and when writing.
const QString kCloudKey = QStringLiteral("ck");
const QString kSubscriptionKey = QStringLiteral("subscriptionID");
const QString kReasonKey = QStringLiteral("reason");
const QString kRecordNameKey = QStringLiteral("recordName");
const QString kZoneNameKey = QStringLiteral("zoneName");
const QString kOwnerNameKey = QStringLiteral("ownerName");
const QString kFieldsKey = QStringLiteral("fields");

// Pushes count time the way the application's push handlers do.
const QDateTime& referenceDate() {
  // Dates become seconds counted from this UTC midnight: one minute after it reads as 60.0.
  static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
  return date;
}

}  // namespace

QVariant CloudQueryNotification::pushValue(const QVariant& fieldValue) {
  if (fieldValue.typeId() == QMetaType::QDateTime)
    return double(referenceDate().msecsTo(fieldValue.toDateTime())) / 1000.0;
  if (fieldValue.typeId() == qMetaTypeId<CloudReference>())
    return fieldValue.value<CloudReference>().recordID().recordName();
  // An asset yields an invalid QVariant, which the list branch drops, so a three-item list holding
  // one asset becomes two items.
  if (fieldValue.typeId() == qMetaTypeId<CloudAsset>()) return {};
  if (fieldValue.typeId() == QMetaType::QVariantList) {
    QVariantList list;
    for (const QVariant& element : fieldValue.toList()) {
      // Recursion converts nested lists and any dates or references inside them.
      const QVariant value = pushValue(element);
      if (value.isValid()) list.append(value);
    }
    return list;
  }
  // Any other type, strings and numbers included, passes through unchanged.
  return fieldValue;
}

std::optional<CloudQueryNotification> CloudQueryNotification::fromRemoteNotification(
    const QVariantMap& userInfo) {
  const QVariant content = userInfo.value(kCloudKey);
  if (content.typeId() != QMetaType::QVariantMap) return std::nullopt;
  const QVariantMap map = content.toMap();
  const QString subscriptionID = map.value(kSubscriptionKey).toString();
  const QString recordName = map.value(kRecordNameKey).toString();
  const QString zoneName = map.value(kZoneNameKey).toString();
  bool reasonIsNumber = false;
  // reasonIsNumber records whether the conversion worked, so a missing or non-numeric reason is
  // rejected instead of being read as 0.
  const int reason = map.value(kReasonKey).toInt(&reasonIsNumber);
  if (subscriptionID.isEmpty() || recordName.isEmpty() || zoneName.isEmpty() || !reasonIsNumber ||
      reason < RecordCreated || reason > RecordDeleted)
    return std::nullopt;
  CloudQueryNotification notification;
  notification.subscriptionID = subscriptionID;
  notification.queryNotificationReason = Reason(reason);
  const QString ownerName = map.value(kOwnerNameKey).toString();
  // An empty or missing owner name stands for the current user's zone.
  notification.recordID = CloudRecordID(
      recordName,
      CloudRecordZoneID(zoneName, ownerName.isEmpty() ? CloudRecordZoneID::kCurrentUserName : ownerName));
  // Fields are taken as stored, without checks; a missing entry gives an empty map.
  notification.recordFields = map.value(kFieldsKey).toMap();
  return notification;
}

QVariantMap CloudQueryNotification::toRemoteNotification() const {
  QVariantMap map;
  map.insert(kSubscriptionKey, subscriptionID);
  map.insert(kReasonKey, int(queryNotificationReason));
  map.insert(kRecordNameKey, recordID.recordName());
  map.insert(kZoneNameKey, recordID.zoneID().zoneName());
  map.insert(kOwnerNameKey, recordID.zoneID().ownerName());
  map.insert(kFieldsKey, recordFields);
  // Wraps the map under the "ck" key so that fromRemoteNotification can read the result back; the
  // owner name is always written, even when empty.
  return {{kCloudKey, map}};
}

}  // namespace tidewell
