#include "app/IncomingUrl.h"

#include <QUrlQuery>

namespace tidewell {

namespace {

const QString kFeedScheme = QStringLiteral("feed-tidewell");

IncomingUrl refused(const QString& reason) {
  IncomingUrl incoming;
  incoming.refusal = reason;
  return incoming;
}

bool isWebAddress(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
         !url.host().isEmpty();
}

// Widget links carry their value in the last query item, whatever its name.
QString lastQueryValue(const QUrl& url) {
  const auto items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
  return items.isEmpty() ? QString() : items.last().second;
}

// "feed-tidewell://https://host/feed.xml" and "feed-tidewell://host/feed.xml"
// both name a web address; the sheet receives the whole text.
bool wrapsWebAddress(const QString& text) {
  QString address = text.mid(kFeedScheme.size() + 1);
  if (address.startsWith(QLatin1String("//"))) address = address.mid(2);
  QUrl inner(address, QUrl::StrictMode);
  if (inner.scheme().isEmpty()) inner = QUrl(QStringLiteral("http://") + address, QUrl::StrictMode);
  return isWebAddress(inner);
}

}  // namespace

IncomingUrl IncomingUrl::classify(const QString& text) {
  if (text.size() > kMaximumLength) return refused(QStringLiteral("longer than 64 KB"));
  const QString trimmed = text.trimmed();
  const QUrl url(trimmed, QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty()) return refused(QStringLiteral("not an address"));

  IncomingUrl incoming;
  incoming.url = url;
  const QString scheme = url.scheme();
  if (scheme == QLatin1String("widget-item-tidewell")) {
    incoming.value = lastQueryValue(url);
    if (!incoming.value.startsWith(QLatin1Char('x')) || !QUrl(incoming.value, QUrl::StrictMode).isValid())
      return refused(QStringLiteral("no article named"));
    incoming.kind = Kind::WidgetItem;
    return incoming;
  }
  if (scheme == QLatin1String("widget-container-tidewell")) {
    if (QUrlQuery(url).isEmpty()) return refused(QStringLiteral("no source named"));
    incoming.value = lastQueryValue(url);
    if (incoming.value.startsWith(QLatin1Char('x')) && !QUrl(incoming.value, QUrl::StrictMode).isValid())
      return refused(QStringLiteral("no source named"));
    incoming.kind = Kind::WidgetContainer;
    return incoming;
  }
  if (url.host() == QLatin1String("oauth-callback") && trimmed.contains(QLatin1String("pocket"))) {
    incoming.kind = Kind::ReadLaterCallback;
    incoming.value = trimmed;
    return incoming;
  }
  const bool feedScheme = scheme == kFeedScheme;
  if (!(feedScheme ? wrapsWebAddress(trimmed) : isWebAddress(url)))
    return refused(QStringLiteral("not an http or https address"));
  incoming.kind = Kind::FeedAddress;
  incoming.value = trimmed;
  return incoming;
}

}  // namespace tidewell
