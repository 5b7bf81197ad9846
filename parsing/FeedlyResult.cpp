/*
 * Builds immutable subscription candidates from the feed-search service's JSON. fromJson requires
 * three text keys, turns the service's feed id into an address, picks an icon, and fixes the rest.
 */
#include "parsing/FeedlyResult.h"

#include <QJsonValue>

namespace tidewell {

namespace {

// A missing key, null, number or any other non-string value counts as absent.
std::optional<QString> textValue(const QJsonObject& object, const QString& key) {
  const QJsonValue value = object.value(key);
  if (!value.isString()) return std::nullopt;
  return value.toString();
}

}  // namespace

FeedlyResult::FeedlyResult(QString feedTitle, QString feedUrl, std::optional<QString> feedDescription,
                           std::optional<QString> feedIconUrl, std::optional<QString> feedWebsite,
                           FeedType feedType, bool authentication, bool verified,
                           std::optional<QString> server, std::optional<QString> id)
    : feedTitle_(std::move(feedTitle)),
      feedUrl_(std::move(feedUrl)),
      feedDescription_(std::move(feedDescription)),
      feedIconUrl_(std::move(feedIconUrl)),
      feedWebsite_(std::move(feedWebsite)),
      authentication_(authentication),
      feedType_(feedType),
      verified_(verified),
      server_(std::move(server)),
      id_(std::move(id)) {}

std::shared_ptr<const FeedlyResult> FeedlyResult::fromJson(const QJsonObject& object) {
  const std::optional<QString> title = textValue(object, QStringLiteral("title"));
  const std::optional<QString> feedId = textValue(object, QStringLiteral("feedId"));
  const std::optional<QString> website = textValue(object, QStringLiteral("website"));
  if (!title || !feedId || !website) return nullptr;

  // The service names a feed "feed/" followed by its address.
  QString feedUrl = *feedId;
  feedUrl.replace(QStringLiteral("feed/http"), QStringLiteral("http"));

  std::optional<QString> icon = textValue(object, QStringLiteral("visualUrl"));
  // iconUrl is read only when visualUrl is absent or not text.
  if (!icon) icon = textValue(object, QStringLiteral("iconUrl"));

  // Service results are always RSS, need no credentials, are unverified, and have no server or id.
  return std::make_shared<const FeedlyResult>(
      *title, feedUrl, textValue(object, QStringLiteral("description")), icon, *website, FeedType::rss, false,
      false, std::nullopt, std::nullopt);
}

}  // namespace tidewell
