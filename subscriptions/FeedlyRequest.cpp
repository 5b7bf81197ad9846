/*
 * Queries a feed search service. address builds the search URL from the configured base, readReply
 * turns the status and JSON body into candidates or an error, and search joins the two over a
 * UrlSession, reporting through one completion.
 */
#include "subscriptions/FeedlyRequest.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/net/UrlRequest.h"
#include "platform/net/UrlSession.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

namespace tidewell {

namespace {

Error unreadable() {
  return Error(FeedlyRequest::errorDomain, 0,
               QStringLiteral("No data received, please check your network settings."));
}

}  // namespace

FeedlyRequest::FeedlyRequest(QString searchTerm, QString service)
    : searchTerm_(std::move(searchTerm)), service_(std::move(service)) {
  // An empty service falls back to the stored setting, then to the built-in default.
  if (service_.isEmpty())
    service_ = UserDefaults::standard().stringForKey(serviceKey).value_or(defaultService);
}

std::optional<QUrl> FeedlyRequest::address() const {
  QUrl url(service_.endsWith(QLatin1Char('/')) ? service_ : service_ + QLatin1Char('/'), QUrl::StrictMode);
  const QString scheme = url.scheme();
  if (!url.isValid() || url.host().isEmpty() ||
      (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
    return std::nullopt;
  url = url.resolved(QUrl(QStringLiteral("v3/search/feeds")));
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("query"), QString::fromLatin1(QUrl::toPercentEncoding(searchTerm_)));
  query.addQueryItem(QStringLiteral("count"), QStringLiteral("100"));
  url.setQuery(query);
  return url;
}

std::pair<std::optional<FeedlyRequest::Candidates>, std::optional<Error>> FeedlyRequest::readReply(
    int status, const QByteArray& body) {
  if (status == 500)
    return {std::nullopt, Error(errorDomain, 500,
                                QStringLiteral("Service is temporarily unavailable. Please retry later."))};
  // Any other non-200 status keeps the status as the error code.
  if (status != 200)
    return {std::nullopt,
            Error(errorDomain, status,
                  QStringLiteral("Server returns an unexpected response. Please retry later."))};
  const QJsonDocument document = QJsonDocument::fromJson(body);
  const QJsonValue results = document.object().value(QStringLiteral("results"));
  // value() on a non-object document yields undefined, so the isArray test also catches that case.
  if (!document.isObject() || !results.isArray()) return {std::nullopt, unreadable()};
  Candidates withIcon, withoutIcon;
  for (const QJsonValue& element : results.toArray()) {
    // One non-object element fails the whole reply, while elements FeedlyResult rejects are
    // dropped quietly.
    if (!element.isObject()) return {std::nullopt, unreadable()};
    if (auto candidate = FeedlyResult::fromJson(element.toObject()))
      (candidate->feedIconUrl() ? withIcon : withoutIcon).push_back(std::move(candidate));
  }
  // Candidates with icons come first, and each group keeps the service's order. For example, A
  // without an icon, B with one and C without become B, A, C.
  withIcon.insert(withIcon.end(), withoutIcon.begin(), withoutIcon.end());
  return {std::move(withIcon), std::nullopt};
}

void FeedlyRequest::search(Completion completion, UrlSession* session) const {
  const std::optional<QUrl> url = address();
  // An unusable address is reported at once, and no request is made.
  if (!url) {
    completion(std::nullopt,
               Error(errorDomain, 0, QStringLiteral("The feed search service address is not valid.")));
    return;
  }
  (session ? *session : UrlSession::shared())
      .dataTask(UrlRequest(*url), [completion](const UrlResponse& response, const QByteArray& body,
                                               const std::optional<NetError>& error) {
        if (error) {
          completion(std::nullopt, Error::from(*error));
          return;
        }
        // A reply with no network error but no valid response counts as no data.
        if (!response.isValid()) {
          completion(std::nullopt, unreadable());
          return;
        }
        auto [list, failure] = readReply(response.statusCode(), body);
        completion(std::move(list), std::move(failure));
      });
}

}  // namespace tidewell
