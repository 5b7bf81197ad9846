#include "sources/MastodonDate.h"

#include <QRegularExpression>

namespace tidewell {

std::optional<QDateTime> parseMastodonDate(const QString& text) {
  // Qt's ISO reader alone also takes a bare date or a time without a zone.
  static const QRegularExpression rfc3339(
      QStringLiteral(R"(^\d{4}-\d{2}-\d{2}[Tt]\d{2}:\d{2}:\d{2}(\.\d+)?([Zz]|[+-]\d{2}:\d{2})$)"));
  if (!rfc3339.match(text).hasMatch()) return std::nullopt;
  const QDateTime date = QDateTime::fromString(text.toUpper(), Qt::ISODateWithMs);
  if (!date.isValid()) return std::nullopt;
  return date;
}

}  // namespace tidewell
