/*
 * Decides which article links may be opened or shared: web links need an absolute http or https
 * address with a host, and mail links need a mailto scheme with a path.
 */
#include "window/LinkPolicy.h"

namespace tidewell {

bool LinkPolicy::isWebLink(const QUrl& url) {
  if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool LinkPolicy::isMailLink(const QUrl& url) {
  return url.isValid() && url.scheme().toLower() == QLatin1String("mailto") && !url.path().isEmpty();
}

std::optional<QUrl> LinkPolicy::sharingURL(const std::optional<QString>& text) {
  if (!text || text->trimmed().isEmpty()) return std::nullopt;
  // Trimmed text is read leniently, so a bare host gains a scheme; anything relative is refused.
  const QUrl url = QUrl::fromUserInput(text->trimmed());
  if (!url.isValid() || url.isRelative()) return std::nullopt;
  return url;
}

}  // namespace tidewell
