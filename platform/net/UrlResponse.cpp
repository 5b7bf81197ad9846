/*
 * Answers header lookups by scanning the stored pairs case-insensitively, and derives the length,
 * media type and charset from the fields found that way.
 */
#include "platform/net/UrlResponse.h"

#include <utility>

namespace tidewell {

UrlResponse::UrlResponse(QUrl url, int statusCode, QList<QPair<QByteArray, QByteArray>> headerFields)
    : url_(std::move(url)), statusCode_(statusCode), headerFields_(std::move(headerFields)) {}

QString UrlResponse::header(const QString& name) const {
  // Converted to Latin-1 so that it compares byte for byte with the stored names.
  const QByteArray wanted = name.toLatin1();
  for (const auto& [field, value] : headerFields_) {
    if (field.compare(wanted, Qt::CaseInsensitive) == 0) return QString::fromLatin1(value);
  }
  return {};
}

qint64 UrlResponse::expectedContentLength() const {
  bool ok = false;
  const qint64 length = header(QStringLiteral("Content-Length")).trimmed().toLongLong(&ok);
  // A missing, non-numeric or negative Content-Length gives -1, while " 1024 " gives 1024 once
  // trimmed.
  return ok && length >= 0 ? length : -1;
}

QString UrlResponse::mimeType() const {
  const QString contentType = header(QStringLiteral("Content-Type"));
  // For "Text/HTML; charset=UTF-8" this gives "text/html", and an absent field gives an empty
  // string.
  return contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
}

QString UrlResponse::textEncodingName() const {
  // Only the parameters after the first semicolon are searched, in order, and the first charset
  // wins.
  const QStringList parameters = header(QStringLiteral("Content-Type")).split(QLatin1Char(';')).mid(1);
  for (const QString& parameter : parameters) {
    const QString name = parameter.section(QLatin1Char('='), 0, 0).trimmed();
    if (name.compare(QLatin1String("charset"), Qt::CaseInsensitive) != 0) continue;
    QString value = parameter.section(QLatin1Char('='), 1).trimmed();
    // Quotes are dropped only when they wrap the whole value: "utf-8" in quotes gives utf-8, with
    // its case kept as sent.
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
      value = value.mid(1, value.size() - 2);
    return value;
  }
  return {};
}

}  // namespace tidewell
