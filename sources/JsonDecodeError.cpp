/*
 * Builds the decode error record and its user text. The key path is assembled from the inside out,
 * as each decoding layer adds the key or index it was reading.
 */
#include "sources/JsonDecodeError.h"

namespace tidewell {

namespace {
// A key is followed by a dot unless the path so far is empty or starts with an index. For example,
// "type", then index 2, then key "media_attachments" gives "[2].type" and then
// "media_attachments[2].type".
void prepend(QString& keyPath, const QString& step) {
  if (keyPath.isEmpty() || keyPath.startsWith(QLatin1Char('[')))
    keyPath.prepend(step);
  else
    keyPath.prepend(step + QLatin1Char('.'));
}
}  // namespace

JsonDecodeError JsonDecodeError::make(Code code, const QString& detail) {
  JsonDecodeError error;
  error.code = code;
  error.detail = detail;
  return error;
}

void JsonDecodeError::enterKey(QStringView key) {
  prepend(keyPath, key.toString());
}

void JsonDecodeError::enterIndex(qsizetype index) {
  prepend(keyPath, QLatin1Char('[') + QString::number(index) + QLatin1Char(']'));
}

QString JsonDecodeError::localizedDescription() const {
  // The path is empty when the failing value was the top-level one. The final return covers codes
  // outside the enum.
  switch (code) {
    case NotJson:
      return QStringLiteral("The server's answer could not be read because it is not valid JSON.");
    case TooDeeplyNested:
      return QStringLiteral("The server's answer could not be read because it is nested too deeply.");
    case ValueMissing:
      return QStringLiteral("The server's answer could not be read because the value “%1” is missing.")
          .arg(keyPath);
    case TypeMismatch:
      return QStringLiteral(
                 "The server's answer could not be read because the value “%1” has the wrong type.")
          .arg(keyPath);
    case UnknownValue:
      return QStringLiteral(
                 "The server's answer could not be read because the value “%1” is not a known kind.")
          .arg(keyPath);
  }
  return QStringLiteral("The server's answer could not be read.");
}

}  // namespace tidewell
