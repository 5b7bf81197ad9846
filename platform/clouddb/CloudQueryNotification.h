#pragma once

#include "platform/clouddb/CloudRecordID.h"

#include <QString>
#include <QVariantMap>

#include <optional>

namespace tidewell {

// The content of a silent push of a query subscription. Pushes reach the application
// as a user-info dictionary (see CloudContainer::registerForRemoteNotifications);
// this reads one back. Record fields come as property-list values: dates as seconds
// since 2001-01-01 (a double), references as the name of their record; assets are
// never sent.
struct CloudQueryNotification {
  enum Reason : int {
    RecordCreated = 1,
    RecordUpdated = 2,
    RecordDeleted = 3,
  };

  QString subscriptionID;
  Reason queryNotificationReason = RecordCreated;
  CloudRecordID recordID;
  QVariantMap recordFields;

  // Nothing when the dictionary is no query notification of the cloud database.
  static std::optional<CloudQueryNotification> fromRemoteNotification(const QVariantMap& userInfo);
  QVariantMap toRemoteNotification() const;
  // The push form of a record field value, invalid for a value pushes do not carry.
  static QVariant pushValue(const QVariant& fieldValue);
};

}  // namespace tidewell
