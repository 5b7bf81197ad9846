#pragma once

#include <QMetaType>
#include <QString>
#include <QVariantMap>

#include <vector>

namespace tidewell {

// The error value that crosses subsystem lines: what an operation finishes with,
// what a completion handler receives. Each platform layer has its own narrower error
// type; they turn into this one where the product takes over.
struct Error {
  QString domain;
  int code = 0;
  // A sentence the user can read.
  QString localizedDescription;
  // Further facts for the log and for callers that branch on them, e.g. the
  // per-item errors of a partial failure under "partialErrors".
  QVariantMap userInfo;
  // The errors underneath, where one failure gathers several.
  std::vector<Error> underlyingErrors;

  Error() = default;
  Error(QString errorDomain, int errorCode, QString description, QVariantMap info = {})
      : domain(std::move(errorDomain)),
        code(errorCode),
        localizedDescription(std::move(description)),
        userInfo(std::move(info)) {}

  // Turns any layer's error (domain(), code(), localizedDescription()) into this one.
  template <typename LayerError>
  static Error from(const LayerError& error) {
    return Error(error.domain(), static_cast<int>(error.code()), error.localizedDescription());
  }

  bool is(const QString& errorDomain, int errorCode) const {
    return domain == errorDomain && code == errorCode;
  }
};

}  // namespace tidewell

// Errors travel as notification objects.
Q_DECLARE_METATYPE(tidewell::Error)
