#include "store/StackError.h"

#include "platform/archive/ArchiveError.h"
#include "platform/objectstore/StoreError.h"

namespace tidewell {

StackError StackError::fromStoreError(const StoreError& error) {
  return {StoreError::domain(), error.codeValue(), error.message, QString()};
}

StackError StackError::fromArchiveError(const ArchiveError& error) {
  return {ArchiveError::domain, int(error.code), error.localizedDescription, error.detail};
}

QString StackError::description() const {
  QString text =
      QStringLiteral("Error Domain=%1 Code=%2 \"%3\"").arg(domain).arg(code).arg(localizedDescription);
  if (!localizedFailureReason.isEmpty()) text += QStringLiteral(" (%1)").arg(localizedFailureReason);
  return text;
}

}  // namespace tidewell
