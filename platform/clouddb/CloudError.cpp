/*
 * Gives each error code a readable sentence and carries the per-item errors of a PartialFailure,
 * keyed by record ID, zone ID or subscription ID. The partial errors sit in one block that copies
 * of an error share; adding to it first copies the block when another copy still holds it, so a
 * copy never sees items added through another. Lookups on an error without a block report no
 * partial errors.
 */
#include "platform/clouddb/CloudError.h"

#include <QHash>

namespace tidewell {

// Kept behind a pointer, so an error without partial errors carries only a null pointer.
struct CloudError::PartialErrors {
  QHash<CloudRecordID, CloudError> byRecord;
  QHash<CloudRecordZoneID, CloudError> byZone;
  QHash<QString, CloudError> bySubscription;
};

// Delegates so every code has a description. Example: CloudError(11) gets the UnknownItem
// sentence.
CloudError::CloudError(int code) : CloudError(code, standardDescription(code)) {}

CloudError::CloudError(int code, QString localizedDescription)
    : code_(code), localizedDescription_(std::move(localizedDescription)) {}

QString CloudError::standardDescription(int code) {
  // InternalError and any number not listed fall to the generic internal-error sentence.
  switch (code) {
    case PartialFailure:
      return QStringLiteral("Some items could not be saved to or fetched from the sync database.");
    case NetworkUnavailable:
      return QStringLiteral("The sync database cannot be reached because the network is unavailable.");
    case NetworkFailure:
      return QStringLiteral("The connection to the sync database failed.");
    case ServiceUnavailable:
      return QStringLiteral("The sync database is unavailable at the moment; try again later.");
    case RequestRateLimited:
      return QStringLiteral("The sync database is receiving too many requests; try again later.");
    case ZoneBusy:
      return QStringLiteral("The sync database is busy with other changes; try again later.");
    case NotAuthenticated:
      return QStringLiteral("The sync database is not available.");
    case UnknownItem:
      return QStringLiteral("The item does not exist in the sync database.");
    case InvalidArguments:
      return QStringLiteral("The sync database refused a malformed request.");
    case ServerRecordChanged:
      return QStringLiteral("The record was changed in the sync database by another computer.");
    case OperationCancelled:
      return QStringLiteral("The sync request was cancelled.");
    case ChangeTokenExpired:
      return QStringLiteral("The list of sync changes must be fetched again from the beginning.");
    case BatchRequestFailed:
      return QStringLiteral("The sync request failed because another item of it failed.");
    case LimitExceeded:
      return QStringLiteral("The sync request was too large; it must be sent in smaller parts.");
    case QuotaExceeded:
      return QStringLiteral("The sync database is full.");
    case ZoneNotFound:
      return QStringLiteral("The zone does not exist in the sync database.");
    case UserDeletedZone:
      return QStringLiteral("The Tidewell data in the sync database was deleted.");
    default:
      return QStringLiteral("The sync database reported an internal error.");
  }
}

namespace {

template <typename Key>
std::optional<CloudError> lookUp(const QHash<Key, CloudError>& errors, const Key& key) {
  const auto found = errors.constFind(key);
  // A missing key means the item succeeded or was never reported; the caller gets nullopt.
  if (found == errors.cend()) return std::nullopt;
  return *found;
}

}  // namespace

std::optional<CloudError> CloudError::partialErrorForRecord(const CloudRecordID& recordID) const {
  // A null block means no partial error was ever added.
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
  // Sums the three maps. Example: two records and one zone give 3; a second error for the same
  // record replaces the first and adds nothing.
  return int(partialErrors_->byRecord.size() + partialErrors_->byZone.size() +
             partialErrors_->bySubscription.size());
}

// With use_count above 1 another CloudError shares the block, so this one takes a private copy
// before changing it; with a count of 1 it edits in place.
void CloudError::detachPartialErrors() {
  // Copies of an error share their partial errors until one of them adds another.
  if (!partialErrors_)
    partialErrors_ = std::make_shared<PartialErrors>();
  else if (partialErrors_.use_count() > 1)
    partialErrors_ = std::make_shared<PartialErrors>(*partialErrors_);
}

void CloudError::addPartialError(const CloudRecordID& recordID, const CloudError& error) {
  detachPartialErrors();
  // insert replaces an earlier error for the same record.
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
