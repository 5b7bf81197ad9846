#pragma once

#include "platform/clouddb/CloudRecord.h"
#include "platform/clouddb/CloudRecordID.h"
#include "platform/clouddb/CloudRecordZoneID.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace tidewell {

// A failure of the cloud database, with the domain and codes the application's
// CloudKit callers test for, and a sentence a user can read.
class CloudError {
 public:
  static inline const QString kDomain = QStringLiteral("CKErrorDomain");

  enum Code : int {
    InternalError = 1,
    PartialFailure = 2,  // some items failed; see the partial errors
    NetworkUnavailable = 3,
    NetworkFailure = 4,
    ServiceUnavailable = 6,  // see retryAfterSeconds()
    RequestRateLimited = 7,  // see retryAfterSeconds()
    NotAuthenticated = 9,    // no usable account
    UnknownItem = 11,
    InvalidArguments = 12,
    ServerRecordChanged = 14,  // see serverRecord()
    OperationCancelled = 20,
    ChangeTokenExpired = 21,
    BatchRequestFailed = 22,  // an atomic batch failed because of another item
    ZoneBusy = 23,            // see retryAfterSeconds()
    LimitExceeded = 27,       // the request, or the item, was too large for one request
    QuotaExceeded = 25,
    ZoneNotFound = 26,
    UserDeletedZone = 28,
  };

  // An error with the standard description of its code.
  explicit CloudError(int code);
  CloudError(int code, QString localizedDescription);

  const QString& domain() const { return kDomain; }
  int code() const { return code_; }
  const QString& localizedDescription() const { return localizedDescription_; }

  // With ServerRecordChanged: the record as the server holds it now.
  const std::optional<CloudRecord>& serverRecord() const { return serverRecord_; }
  void setServerRecord(const CloudRecord& record) { serverRecord_ = record; }

  // With a throttling error (ServiceUnavailable, RequestRateLimited, ZoneBusy): how
  // long the server asks the client to wait before it tries again.
  const std::optional<double>& retryAfterSeconds() const { return retryAfterSeconds_; }
  void setRetryAfterSeconds(double seconds) { retryAfterSeconds_ = seconds; }

  // With PartialFailure: the error of one item, or nothing when that item succeeded.
  std::optional<CloudError> partialErrorForRecord(const CloudRecordID& recordID) const;
  std::optional<CloudError> partialErrorForZone(const CloudRecordZoneID& zoneID) const;
  std::optional<CloudError> partialErrorForSubscription(const QString& subscriptionID) const;
  int partialErrorCount() const;

  void addPartialError(const CloudRecordID& recordID, const CloudError& error);
  void addPartialError(const CloudRecordZoneID& zoneID, const CloudError& error);
  void addPartialError(const QString& subscriptionID, const CloudError& error);

  static QString standardDescription(int code);

 private:
  struct PartialErrors;
  void detachPartialErrors();

  int code_ = InternalError;
  QString localizedDescription_;
  std::optional<CloudRecord> serverRecord_;
  std::optional<double> retryAfterSeconds_;
  std::shared_ptr<PartialErrors> partialErrors_;
};

}  // namespace tidewell
