#include "platform/text/FeedAddress.h"

#include <QRegularExpression>

namespace tidewell {

namespace {

bool holdsBlankOrControl(const QString& text) {
  for (const QChar c : text)
    if (c.isSpace() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
      return true;
  return false;
}

// The scheme a text starts with, in lower case; empty for none. "host:8080/path"
// has none: a colon followed by digits is a port.
QString leadingScheme(const QString& text) {
  static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):(?!\\d+(/|\\?|#|$))"));
  const QRegularExpressionMatch match = scheme.match(text);
  return match.hasMatch() ? match.captured(1).toLower() : QString();
}

std::optional<QUrl> httpAddress(const QString& text) {
  const QUrl url(text, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || url.host().isEmpty() ||
      (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
    return std::nullopt;
  return url;
}

// What follows "feed:" or "feed-tidewell:": an http or https address, or a bare
// host and path.
std::optional<QUrl> wrappedAddress(QString text) {
  if (text.startsWith(QLatin1String("//"))) text = text.mid(2);
  if (text.isEmpty()) return std::nullopt;
  const QString scheme = leadingScheme(text);
  if (scheme.isEmpty()) return httpAddress(QStringLiteral("http://") + text);
  return httpAddress(text);
}

std::optional<QUrl> resolve(QString text, bool bareHostAllowed) {
  if (text.isEmpty() || holdsBlankOrControl(text)) return std::nullopt;
  if (bareHostAllowed && text.startsWith(QLatin1String("//"))) text = text.mid(2);
  const QString scheme = leadingScheme(text);
  if (scheme == QLatin1String("feed")) return wrappedAddress(text.mid(scheme.size() + 1));
  if (scheme.isEmpty()) return bareHostAllowed ? wrappedAddress(text) : std::nullopt;
  return httpAddress(text);
}

}  // namespace

std::optional<QUrl> FeedAddress::webAddress(const QString& text) {
  return resolve(text, false);
}

std::optional<QUrl> FeedAddress::webAddressOrHost(const QString& text) {
  return resolve(text, true);
}

}  // namespace tidewell
