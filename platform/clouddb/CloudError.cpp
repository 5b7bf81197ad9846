#include "platform/clouddb/CloudError.h"

#include <QHash>

namespace tidewell {

struct CloudError::PartialErrors {
  QHash<CloudRecordID, CloudError> byRecord;
  QHash<CloudRecordZoneID, CloudError> byZone;
  QHash<QString, CloudError> bySubscription;
};

CloudError::CloudError(int code) : CloudError(code, standardDescription(code)) {}

CloudError::CloudError(int code, QString localizedDescription)
    : code_(code), localizedDescription_(std::move(localizedDescription)) {}

QString CloudError::standardDescription(int code) {
  switch (code) {
    case PartialFailure:
      return QStringLiteral("Some items could not be saved or fetched from iCloud.");
    case NetworkUnavailable:
      return QStringLiteral("iCloud cannot be reached because the network is unavailable.");
    case NetworkFailure:
      return QStringLiteral("The connection to iCloud failed.");
    case ServiceUnavailable:
      return QStringLiteral("iCloud is unavailable at the moment; try again later.");
    case RequestRateLimited:
      return QStringLiteral("iCloud is receiving too many requests; try again later.");
    case ZoneBusy:
      return QStringLiteral("iCloud is busy with other changes; try again later.");
    case NotAuthenticated:
      return QStringLiteral("No iCloud account is available.");
    case UnknownItem:
      return QStringLiteral("The item does not exist in iCloud.");
    case InvalidArguments:
      return QStringLiteral("iCloud refused a malformed request.");
    case ServerRecordChanged:
      return QStringLiteral("The record was changed in iCloud by another device.");
    case OperationCancelled:
      return QStringLiteral("The iCloud request was cancelled.");
    case ChangeTokenExpired:
      return QStringLiteral("The list of iCloud changes must be fetched again from the beginning.");
    case BatchRequestFailed:
      return QStringLiteral("The iCloud request failed because another item of it failed.");
    case LimitExceeded:
      return QStringLiteral("The iCloud request was too large; it must be sent in smaller parts.");
    case QuotaExceeded:
      return QStringLiteral("Your iCloud storage is full.");
    case ZoneNotFound:
      return QStringLiteral("The iCloud zone does not exist.");
    case UserDeletedZone:
      return QStringLiteral("The iCloud data of this application was deleted in the system settings.");
    default:
      return QStringLiteral("iCloud reported an internal error.");
  }
}

namespace {

template <typename Key>
std::optional<CloudError> lookUp(const QHash<Key, CloudError>& errors, const Key& key) {
  const auto found = errors.constFind(key);
  if (found == errors.cend()) return std::nullopt;
  return *found;
}

}  // namespace

std::optional<CloudError> CloudError::partialErrorForRecord(const CloudRecordID& recordID) const {
  if (!partialErrors_) return std::nullopt;
  return lookUp(partialErrors_->byRecord, recordID);
}

std::optional<CloudError> CloudError::partialErrorForZone(const CloudRecordZoneID& zoneID) const {
  if (!partialErrors_) return std::nullopt;
  return lookUp(partialErrors_->byZone, zoneID);
}

std::optional<CloudError> CloudError::partialErrorForSubscription(const QString& subscriptionID) const {
  if (!partialErrors_) return std::nullopt;
  return lookUp(partialErrors_->bySubscription, subscriptionID);
}

int CloudError::partialErrorCount() const {
  if (!partialErrors_) return 0;
  return int(partialErrors_->byRecord.size() + partialErrors_->byZone.size() +
             partialErrors_->bySubscription.size());
}

void CloudError::detachPartialErrors() {
  // Copies of an error share their partial errors until one of them adds another.
  if (!partialErrors_)
    partialErrors_ = std::make_shared<PartialErrors>();
  else if (partialErrors_.use_count() > 1)
    partialErrors_ = std::make_shared<PartialErrors>(*partialErrors_);
}

void CloudError::addPartialError(const CloudRecordID& recordID, const CloudError& error) {
  detachPartialErrors();
  partialErrors_->byRecord.insert(recordID, error);
}

void CloudError::addPartialError(const CloudRecordZoneID& zoneID, const CloudError& error) {
  detachPartialErrors();
  partialErrors_->byZone.insert(zoneID, error);
}

void CloudError::addPartialError(const QString& subscriptionID, const CloudError& error) {
  detachPartialErrors();
  partialErrors_->bySubscription.insert(subscriptionID, error);
}

}  // namespace tidewell
