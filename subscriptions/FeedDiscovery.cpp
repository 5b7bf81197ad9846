/*
 * Judges what one fetched address holds for the add-feed sheet and turns it into a ReplyOutcome.
 * decide tries, in order, the transport error and HTTP status, a JSON Feed body, an RSS or Atom
 * body, and the feed links an HTML page announces. When all of these fail, it proposes one probe
 * of the host's common feed path. The caller keeps lastHost between replies and decide writes it,
 * so each host gets one probe and a failing probe reply ends in the plain message.
 */
#include "subscriptions/FeedDiscovery.h"

#include "parsing/FeedChecker.h"
#include "parsing/MastodonServers.h"
#include "parsing/MetadataParser.h"
#include "store/ViewState.h"
#include "subscriptions/CandidateDisplay.h"

#include <QJsonDocument>

namespace tidewell {

namespace {

ReplyOutcome message(const QString& text) {
  return {ReplyOutcome::Kind::message, text, {}, {}};
}

// A missing key gives none, and so does a value of another JSON type, such as a numeric title.
std::optional<QString> textValue(const QJsonObject& object, const QString& key) {
  const QJsonValue value = object.value(key);
  if (!value.isString()) return std::nullopt;
  return value.toString();
}

}  // namespace

std::shared_ptr<const FeedlyResult> FeedDiscovery::jsonFeedCandidate(const QJsonObject& document,
                                                                     const QUrl& url) {
  const std::optional<QString> version = textValue(document, QStringLiteral("version"));
  const std::optional<QString> title = textValue(document, QStringLiteral("title"));
  if (!version || !version->startsWith(jsonFeedPrefix) || !title) return nullptr;
  // The favicon is preferred; icon is read only when favicon is absent or is not a string.
  std::optional<QString> icon = textValue(document, QStringLiteral("favicon"));
  if (!icon) icon = textValue(document, QStringLiteral("icon"));
  return std::make_shared<const FeedlyResult>(
      *title, url.toString(QUrl::FullyEncoded),
      textValue(document, QStringLiteral("description")).value_or(QString()), icon,
      textValue(document, QStringLiteral("home_page_url")).value_or(QString()), FeedType::json, false, false,
      std::nullopt, std::nullopt);
}

std::shared_ptr<const FeedlyResult> FeedDiscovery::readJSONFeed(const QByteArray& body, const QUrl& url) {
  const QString text = QString::fromUtf8(body);
  // This cheap substring test spares a JSON parse of bodies, such as HTML pages, that cannot be a
  // JSON Feed.
  if (!text.contains(jsonFeedPrefix)) return nullptr;
  QJsonDocument document = QJsonDocument::fromJson(body);
  // Some generators leave raw line breaks inside strings, which strict JSON refuses.
  if (!document.isObject())
    document = QJsonDocument::fromJson(text.split(QLatin1Char('\n')).join(QLatin1Char(' ')).toUtf8());
  if (!document.isObject()) return nullptr;
  return jsonFeedCandidate(document.object(), url);
}

std::optional<QString> FeedDiscovery::commonFeedPath(const QString& host, const QString& analysedAddress) {
  // Example: host myblog.wordpress.com with an address not ending in feed gives
  // myblog.wordpress.com/feed. The returned text has no scheme, only the host (and port) passed
  // in.
  if (host.contains(QLatin1String("wordpress")) && !analysedAddress.endsWith(QLatin1String("feed")))
    return host + QStringLiteral("/feed");
  if (host.contains(QLatin1String("blogspot")) &&
      !analysedAddress.endsWith(QLatin1String("feeds/posts/default")))
    return host + QStringLiteral("/feeds/posts/default");
  // Any host not matched above falls to /rss, unless the address already ends in rss, in which
  // case there is nothing new to try.
  if (analysedAddress.endsWith(QLatin1String("rss"))) return std::nullopt;
  return host + QStringLiteral("/rss");
}

QString FeedDiscovery::userAgent(const QString& analysedAddress) {
  if (analysedAddress.toLower().contains(QLatin1String("blogspot.com")))
    return QStringLiteral(" like GoogleBot");
  return StorageCommon::userAgent();
}

ReplyOutcome FeedDiscovery::decide(const AddressReply& reply, std::optional<QString>& lastHost) {
  if (reply.error) return message(reply.error->localizedDescription());
  if (!reply.response.isValid()) return message(invalidFeedAddress);
  if (reply.response.statusCode() != 200) return message(invalidFeedAddress);

  // A JSON Feed is tested first and is subscribed under the requested URL, while an RSS or Atom
  // body below is subscribed under the analysed address.
  if (auto candidate = readJSONFeed(reply.body, reply.requestUrl))
    return {ReplyOutcome::Kind::offer, {}, {std::move(candidate)}, {}};

  const FeedCheckResult check = FeedChecker().check(reply.body);
  if (check.feedFormat == FeedFormat::rss || check.feedFormat == FeedFormat::atom) {
    if (!check.title) return message(invalidFeedAddress);
    auto candidate = std::make_shared<const FeedlyResult>(
        *check.title, reply.analysedAddress, check.description.value_or(QStringLiteral("No description")),
        check.icon.value_or(QString()), check.link.value_or(QString()), FeedType::rss, reply.hasCredential,
        false, std::nullopt, std::nullopt);
    return {ReplyOutcome::Kind::offer,
            {},
            {std::move(candidate)},
            {},
            {check.feedFormat == FeedFormat::atom ? CandidateDisplay::atomWord : QString()}};
  }

  if (auto found =
          MetadataParser::discoverFeedsWithFormats(reply.body, reply.requestUrl.toString(QUrl::FullyEncoded),
                                                   reply.hasCredential, mastodonServers())) {
    // A page that announces an Atom feed says so; the sheet names it as the page does.
    QStringList formatWords;
    for (const FeedFormat format : found->formats)
      formatWords << (format == FeedFormat::atom ? CandidateDisplay::atomWord : QString());
    return {ReplyOutcome::Kind::offer, {}, std::move(found->candidates), {}, formatWords};
  }

  const QString host = reply.requestUrl.host();
  if (host.isEmpty()) return message(invalidFeedAddress);
  // Example: a page on example.org links no feed, so example.org/rss is probed and lastHost
  // becomes example.org. If that reply also fails, this check stops a second probe.
  if (lastHost == host) return message(invalidFeedAddress);
  lastHost = host;
  ReplyOutcome outcome = message(invalidFeedAddress);
  // The port stays: a feed server on its own port serves its common path there too.
  const int port = reply.requestUrl.port();
  // port() is -1 when the URL names no port, which gives example.org; with port 8080 the probe
  // goes to example.org:8080.
  const QString server = port < 0 ? host : host + QLatin1Char(':') + QString::number(port);
  if (auto probe = commonFeedPath(server, reply.analysedAddress)) {
    outcome.kind = ReplyOutcome::Kind::probe;
    outcome.probeAddress = *probe;
  }
  return outcome;
}

}  // namespace tidewell
