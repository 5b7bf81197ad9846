#pragma once

#include <QString>

namespace tidewell {

// A failed transfer, in the terms the rest of the application already knows from
// URL loading: a domain, a negative code and a sentence a user can read.
class NetError {
 public:
  static inline const QString kDomain = QStringLiteral("NSURLErrorDomain");

  enum Code : int {
    Unknown = -1,
    Cancelled = -999,
    BadUrl = -1000,
    TimedOut = -1001,
    UnsupportedUrl = -1002,
    CannotFindHost = -1003,
    CannotConnectToHost = -1004,
    NetworkConnectionLost = -1005,
    HttpTooManyRedirects = -1007,
    NotConnectedToInternet = -1009,
    BadServerResponse = -1011,
    UserCancelledAuthentication = -1012,
    CannotDecodeContentData = -1016,
    DataLengthExceedsMaximum = -1103,
    SecureConnectionFailed = -1200,
    ServerCertificateUntrusted = -1202,
  };

  // An error of the URL loading domain with its standard description.
  explicit NetError(int code);
  NetError(QString domain, int code, QString localizedDescription);

  const QString& domain() const { return domain_; }
  int code() const { return code_; }
  const QString& localizedDescription() const { return localizedDescription_; }

  bool operator==(const NetError& other) const = default;

 private:
  QString domain_;
  int code_ = Unknown;
  QString localizedDescription_;
};

}  // namespace tidewell
