#include "app/IncomingUrl.h"

#include "platform/text/FeedAddress.h"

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

// "feed-tidewell://https://host/feed.xml", "feed-tidewell://host/feed.xml" and
// what the share helper sends for a feed link ("feed-tidewell://feed://host/rss")
// all name a web address; the sheet receives the whole text. The helper checked
// the address already, but any program can open this scheme.
bool wrapsWebAddress(const QString& text) {
  return FeedAddress::webAddressOrHost(text.mid(kFeedScheme.size() + 1)).has_value();
}

}  // namespace

IncomingUrl IncomingUrl::classify(const QString& text) {
  if (text.size() > kMaximumLength) return refused(QStringLiteral("longer than 64 KB"));
  const QString trimmed = text.trimmed();
  // Checked on its own: "feed-tidewell://feed:https://host/rss" is no URL as a
  // whole (its authority would be "feed:https:"), yet names a web address.
  if (trimmed.startsWith(kFeedScheme + QLatin1Char(':'), Qt::CaseInsensitive)) {
    if (!wrapsWebAddress(trimmed)) return refused(QStringLiteral("not an http, https or feed address"));
    IncomingUrl incoming;
    incoming.kind = Kind::FeedAddress;
    incoming.url = QUrl(trimmed);
    incoming.value = trimmed;
    return incoming;
  }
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
  if (!isWebAddress(url)) return refused(QStringLiteral("not an http or https address"));
  incoming.kind = Kind::FeedAddress;
  incoming.value = trimmed;
  return incoming;
}

}  // namespace tidewell
