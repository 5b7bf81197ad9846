/*
 * Takes the text after the guid's last slash and accepts it only if it is 1 to 32 ASCII digits, so
 * a guid ending in a slash gives none.
 */
#include "window/MastodonStatusId.h"

namespace tidewell {

std::optional<QString> MastodonStatusId::fromGuid(const std::optional<QString>& guid) {
  if (!guid) return std::nullopt;
  const QString last = guid->section(QLatin1Char('/'), -1);
  if (last.isEmpty() || last.size() > 32) return std::nullopt;
  for (QChar character : last)
    if (character < QLatin1Char('0') || character > QLatin1Char('9')) return std::nullopt;
  return last;
}

}  // namespace tidewell
