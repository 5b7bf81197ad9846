/*
 * Builds the addresses of the service's web-intent pages, each on a fixed https host under an
 * /intent/ path, percent-encoding every value put in a query.
 */
#include "window/TwitterIntent.h"

namespace tidewell {

namespace {

QUrl intentPage(const QString& page) {
  QUrl url;
  url.setScheme(QStringLiteral("https"));
  url.setHost(QStringLiteral("twitter.com"));
  url.setPath(QStringLiteral("/intent/") + page);
  return url;
}

// toPercentEncoding leaves only unreserved characters, so an id like 1&x=2 becomes 1%26x%3D2; the
// output is ASCII, hence fromLatin1.
QString encoded(const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); }

}  // namespace

std::optional<QUrl> TwitterIntent::actionURL(const QString& identifier, const std::optional<QString>& tweetId) {
  // A new post needs no id, so it returns before the id check.
  if (identifier == QLatin1String("TwitterTweet")) return intentPage(QStringLiteral("tweet"));
  struct Action {
    const char* identifier;
    const char* page;
    const char* key;
  };
  static constexpr Action actions[] = {{"TwitterReply", "tweet", "in_reply_to"},
                                       {"TwitterRetweet", "retweet", "tweet_id"},
                                       {"TwitterLike", "like", "tweet_id"}};
  for (const Action& action : actions) {
    if (identifier != QLatin1String(action.identifier)) continue;
    if (!tweetId || tweetId->isEmpty()) return std::nullopt;
    // The id is a query value of its own: whatever a feed put in the guid, it
    // cannot add parameters or change the page.
    QUrl url = intentPage(QLatin1String(action.page));
    url.setQuery(QLatin1String(action.key) + QLatin1Char('=') + encoded(*tweetId));
    return url;
  }
  return std::nullopt;
}

QUrl TwitterIntent::shareURL(const QUrl& link, const std::optional<QString>& subject) {
  QUrl url = intentPage(QStringLiteral("tweet"));
  // The link's fully encoded text is encoded again as one value, so its own ?, & and % cannot end
  // the url parameter; an empty subject adds no text parameter.
  QString query = QStringLiteral("url=") + encoded(link.toString(QUrl::FullyEncoded));
  if (subject && !subject->isEmpty()) query += QStringLiteral("&text=") + encoded(*subject);
  url.setQuery(query);
  return url;
}

}  // namespace tidewell
