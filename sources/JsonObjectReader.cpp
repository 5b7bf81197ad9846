/*
 * Contains the leaf decoders, plus the JsonObjectReader code that looks up a member and records a
 * failure under its key.
 */
#include "sources/JsonObjectReader.h"

namespace tidewell {

namespace {
JsonDecodeError typeMismatch() {
  return JsonDecodeError::make(JsonDecodeError::TypeMismatch);
}
}  // namespace

JsonDecodeResult<QString> decodeJsonText(const QJsonValue& value) {
  if (!value.isString()) return typeMismatch();
  return value.toString();
}

JsonDecodeResult<qint64> decodeJsonInteger(const QJsonValue& value) {
  if (!value.isDouble()) return typeMismatch();
  // toInteger answers its fallback for a fraction or a value beyond 64 bits; the fallback
  // 0 is only genuine when the number itself is zero.
  const qint64 integer = value.toInteger(0);
  if (integer == 0 && value.toDouble() != 0.0) return typeMismatch();
  return integer;
}

JsonDecodeResult<double> decodeJsonNumber(const QJsonValue& value) {
  if (!value.isDouble()) return typeMismatch();
  return value.toDouble();
}

JsonDecodeResult<bool> decodeJsonFlag(const QJsonValue& value) {
  if (!value.isBool()) return typeMismatch();
  return value.toBool();
}

JsonObjectReader::JsonObjectReader(const QJsonValue& value) {
  // A non-object fails the reader at once with an empty key path, and every later read is skipped.
  if (value.isObject())
    m_object = value.toObject();
  else
    m_error = typeMismatch();
}

QJsonValue JsonObjectReader::presentMember(QLatin1String key) const {
  // After a failure, every member reads as absent.
  if (m_error) return QJsonValue(QJsonValue::Undefined);
  const QJsonValue member = m_object.value(key);
  // Null becomes Undefined, so required and optional reads treat null like an absent member.
  return member.isNull() ? QJsonValue(QJsonValue::Undefined) : member;
}

void JsonObjectReader::fail(QLatin1String key, JsonDecodeError error) {
  // The key goes in front of whatever path the inner decoder built.
  error.enterKey(QString(key));
  m_error = std::move(error);
}

}  // namespace tidewell
