#include "store/ChangeToken.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace tidewell {

namespace {

constexpr qint64 kReferenceDateMSecsSinceEpoch = 978307200000;

std::optional<QDateTime> dateMember(const QJsonValue& value) {
  if (!value.isDouble() || !std::isfinite(value.toDouble())) return std::nullopt;
  return dateFromSecondsSinceReferenceDate(value.toDouble());
}

}  // namespace

double secondsSinceReferenceDate(const QDateTime& date) {
  return double(date.toMSecsSinceEpoch() - kReferenceDateMSecsSinceEpoch) / 1000.0;
}

QDateTime dateFromSecondsSinceReferenceDate(double seconds) {
  return QDateTime::fromMSecsSinceEpoch(kReferenceDateMSecsSinceEpoch + std::llround(seconds * 1000.0),
                                        Qt::UTC);
}

QByteArray ChangeToken::toJson() const {
  QJsonObject object;
  object.insert(QStringLiteral("data"), QString::fromLatin1(data.toBase64()));
  object.insert(QStringLiteral("created"), secondsSinceReferenceDate(created));
  if (modified) object.insert(QStringLiteral("modified"), secondsSinceReferenceDate(*modified));
  object.insert(QStringLiteral("final"), final);
  return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<ChangeToken> ChangeToken::fromJson(const QByteArray& json) {
  QJsonParseError parseError;
  const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
  if (parseError.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  const QJsonObject object = document.object();

  const QJsonValue data = object.value(QStringLiteral("data"));
  if (!data.isString()) return std::nullopt;
  const auto decoded =
      QByteArray::fromBase64Encoding(data.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  const auto created = dateMember(object.value(QStringLiteral("created")));
  if (!created) return std::nullopt;
  const QJsonValue final = object.value(QStringLiteral("final"));
  if (!final.isBool()) return std::nullopt;

  ChangeToken token;
  token.data = *decoded;
  token.created = *created;
  token.final = final.toBool();
  const QJsonValue modified = object.value(QStringLiteral("modified"));
  if (!modified.isUndefined() && !modified.isNull()) {
    token.modified = dateMember(modified);
    if (!token.modified) return std::nullopt;
  }
  return token;
}

}  // namespace tidewell
