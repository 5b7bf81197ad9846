/*
 * Builds the addresses the sidebar opens or downloads for a feed. Each public function ends in
 * webAddress, so it returns either an http or https URL with a host, or none. Reddit addresses are
 * handled in both directions: redditRequestAddress turns a feed address into a JSON request with a
 * limit, and redditDescriptionInFeedForm turns request text back into feed form, removing the
 * limit that was added.
 */
#include "sidebar/SourceAddresses.h"

#include <QRegularExpression>

namespace tidewell::SourceAddresses {

const QString redditDomain = QStringLiteral("reddit.com");

namespace {

// The limit starts with "?" when the address has no query, and with "&" when it is added to a
// search query that has none.
const QString redditLimit = QStringLiteral("?limit=20000");
const QString redditSearchLimit = QStringLiteral("&limit=20000");

bool isWebAddress(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  // The scheme is compared case-insensitively, and a host is required.
  return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

std::optional<QUrl> webAddress(const QUrl& url) {
  if (!isWebAddress(url)) return std::nullopt;
  return url;
}

std::optional<QString> redditRequestAddress(const QString& address) {
  const QUrl url(address);
  if (!url.isValid() || !url.host().contains(redditDomain)) return std::nullopt;
  if (!address.contains(QLatin1String(".rss")) && !address.contains(QLatin1String(".json")) &&
      !address.contains(QLatin1String("search.xml")))
    return std::nullopt;
  QString request = address;
  request.replace(QLatin1String(".rss"), QLatin1String(".json"));
  request.replace(QLatin1String("search.xml"), QLatin1String("search.json"));
  if (!request.contains(QLatin1Char('?'))) return request + redditLimit;
  if (request.contains(QLatin1String("search.json?")) && !request.contains(QLatin1String("limit=")))
    return request + redditSearchLimit;
  return request;
}

}  // namespace

std::optional<QUrl> websiteToOpen(const std::optional<QString>& website, const std::optional<QString>& feedAddress) {
  // A website starting with "http" is used on its own; if it fails the check, the feed address is
  // not tried.
  if (website && website->startsWith(QLatin1String("http"))) return webAddress(QUrl(*website, QUrl::StrictMode));
  if (!feedAddress) return std::nullopt;
  const QUrl url(*feedAddress, QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
  if (url.host().contains(redditDomain) && feedAddress->endsWith(QLatin1String("/.rss"))) {
    QString listing = *feedAddress;
    return webAddress(QUrl(listing.remove(QLatin1String("/.rss")), QUrl::StrictMode));
  }
  if (url.scheme().isEmpty()) return std::nullopt;
  // Only the scheme and host are kept; the path, query and port are dropped.
  QUrl front;
  front.setScheme(url.scheme());
  front.setHost(url.host());
  return webAddress(front);
}

std::optional<QUrl> mastodonStatusesAddress(const QString& server, const QString& identifier) {
  static const QRegularExpression hostAndPort(
      QStringLiteral(R"(^([A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?(?:\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*)(?::(\d{1,5}))?$)"));
  const QRegularExpressionMatch match = hostAndPort.match(server.trimmed());
  if (!match.hasMatch() || identifier.isEmpty()) return std::nullopt;
  // The whole match, port included, goes into the URL, but a port above 65535 is refused.
  if (match.capturedLength(2) > 0 && match.captured(2).toInt() > 65535) return std::nullopt;
  // Percent-encoding keeps "/" or "?" from leaving the segment; for example, "a/b" becomes
  // "a%2Fb".
  const QString segment = QString::fromLatin1(QUrl::toPercentEncoding(identifier));
  const QUrl url(QStringLiteral("https://") + match.captured(0) + QStringLiteral("/api/v1/accounts/") + segment +
                     QStringLiteral("/statuses"),
                 QUrl::StrictMode);
  return webAddress(url);
}

std::optional<RawSourceRequest> rawSourceRequest(const QString& feedAddress, const QString& feedType,
                                                 const std::optional<QString>& mastodonServer,
                                                 const std::optional<QString>& mastodonIdentifier) {
  if (feedAddress.isEmpty()) return std::nullopt;
  // Reddit is checked first, whatever feedType says.
  if (const auto reddit = redditRequestAddress(feedAddress)) {
    if (const auto url = webAddress(QUrl(*reddit, QUrl::StrictMode))) return RawSourceRequest{*url, true};
    return std::nullopt;
  }
  // Without both a server and an identifier, an "@" address falls through and fails the web check
  // below.
  if (feedType == QLatin1String("mastodon") && feedAddress.startsWith(QLatin1Char('@')) && mastodonServer &&
      mastodonIdentifier) {
    if (const auto url = mastodonStatusesAddress(*mastodonServer, *mastodonIdentifier)) return RawSourceRequest{*url};
    return std::nullopt;
  }
  if (const auto url = webAddress(QUrl(feedAddress, QUrl::StrictMode))) return RawSourceRequest{*url};
  return std::nullopt;
}

QString redditDescriptionInFeedForm(QString text, const QString& requestAddress) {
  // "search.json" is replaced before ".json", so it becomes "search.xml" rather than "search.rss".
  text.replace(QLatin1String("search.json"), QLatin1String("search.xml"));
  text.replace(QLatin1String(".json"), QLatin1String(".rss"));
  // The limit is removed only when the request ended with it.
  if (requestAddress.endsWith(redditLimit))
    text.remove(redditLimit);
  else if (requestAddress.endsWith(redditSearchLimit))
    text.remove(redditSearchLimit);
  return text;
}

}  // namespace tidewell::SourceAddresses
