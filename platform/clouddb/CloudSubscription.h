#pragma once

#include "platform/clouddb/CloudRecordZoneID.h"
#include "platform/predicate/Predicate.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tidewell {

// A query subscription of the private database: when a record of its type that
// matches its predicate is created, updated or deleted (as its options say), every
// other device of the user gets a silent push with the subscription ID, the reason,
// the record ID and the desired keys of the record. For an update or creation the
// predicate is matched against the record as saved; for a deletion, as it was.
struct CloudSubscription {
  enum Option : int {
    FiresOnRecordCreation = 1,
    FiresOnRecordUpdate = 2,
    FiresOnRecordDeletion = 4,
  };

  struct NotificationInfo {
    QStringList desiredKeys;
    bool shouldSendContentAvailable = false;

    friend bool operator==(const NotificationInfo&, const NotificationInfo&) = default;
  };

  QString subscriptionID;
  QString recordType;
  Predicate predicate = Predicate::truePredicate();
  int options = 0;
  // Without a zone the subscription watches every zone.
  std::optional<CloudRecordZoneID> zoneID;
  NotificationInfo notificationInfo;

  CloudSubscription() = default;
  CloudSubscription(QString recordType, Predicate predicate, QString subscriptionID, int options)
      : subscriptionID(std::move(subscriptionID)),
        recordType(std::move(recordType)),
        predicate(std::move(predicate)),
        options(options) {}

  friend bool operator==(const CloudSubscription&, const CloudSubscription&) = default;
};

}  // namespace tidewell
