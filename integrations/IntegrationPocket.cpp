/*
 * Runs Pocket's browser login and saves links to the user's list through its JSON API.
 * loginWithCompletionHandler asks for a request code, openAuthorizationPage sends the user to the
 * authorization page from the main thread, and redirectWithUrl catches the approval. After a
 * delay, exchangeCode trades the code for an access token that finishExchange stores. The pending
 * completion, the code and the waiting flag are shared across threads under loginMutex_, and
 * endLogin clears all three and calls the completion.
 */
#include "integrations/IntegrationPocket.h"

#include "window/ApplicationHooks.h"
#include "integrations/ServiceKeys.h"
#include "integrations/WebAddress.h"
#include "platform/desktop/ThemeIcons.h"
#include "platform/desktop/Workspace.h"
#include "platform/net/UrlSession.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QTimer>

namespace tidewell {

namespace {

constexpr qint64 maximumReplyBytes = 1024 * 1024;

const QString requestTokenText =
    QStringLiteral("Did not receive a valid request token to complete the authorization process with Pocket");
const QString accessTokenText =
    QStringLiteral("Did not receive a valid access token to complete the authorization process with Pocket");

// Queues the work onto the application object's thread; used to open the browser from a network
// callback.
void onMainThread(std::function<void()> work) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

}  // namespace

IntegrationPocket& IntegrationPocket::shared() {
  static IntegrationPocket* instance = new IntegrationPocket([] {
    Environment environment;
    // The hook is looked up on each call, so a hook installed after this instance is made is still
    // used.
    environment.setActiveService = [](QObject* service) {
      if (const auto& setActive = ApplicationHooks::shared().setActiveIntegrationService) setActive(service);
    };
    return environment;
  }());
  return *instance;
}

IntegrationPocket::IntegrationPocket() : IntegrationPocket(Environment()) {}

IntegrationPocket::IntegrationPocket(Environment environment)
    : ReadLaterIntegration(environment.keyringService, tokenLabel, environment.store),
      environment_(std::move(environment)) {
  // An Environment without openURL falls back to the desktop's opener, so later openURL calls
  // always have a target.
  if (!environment_.openURL) environment_.openURL = [](const QUrl& url) { return Workspace::openUrl(url); };
}

QUrl IntegrationPocket::defaultApiBase() {
  const QByteArray configured = qgetenv("TIDEWELL_POCKET_API");
  return QUrl(configured.isEmpty() ? QStringLiteral("https://getpocket.com") : QString::fromUtf8(configured));
}

QIcon IntegrationPocket::icon() const {
  return ThemeIcons::named(QStringLiteral("pocket"),
                           QIcon(QStringLiteral(":/resources/icons/SharePocket.svg")));
}

QString IntegrationPocket::summary() const {
  return QStringLiteral(
      "Pocket helps people save interesting articles, videos and more from the web for later "
      "enjoyment.");
}

bool IntegrationPocket::isConfigured() const {
  return ServiceKeys::value(ServiceKeys::pocketConsumerKey).has_value();
}

bool IntegrationPocket::isLoginPending() const {
  QMutexLocker lock(&loginMutex_);
  return awaitingApproval_;
}

std::optional<UrlRequest> IntegrationPocket::jsonRequest(const QUrl& url, const QJsonObject& body) {
  // Addresses that isWebAddress refuses give no request; each caller turns that into its own
  // error.
  if (!isWebAddress(url)) return std::nullopt;
  UrlRequest request(url);
  request.setHttpMethod("POST");
  request.setValue("application/json; charset=UTF-8", "Content-Type");
  request.setValue("application/json", "X-Accept");
  request.setHttpBody(QJsonDocument(body).toJson(QJsonDocument::Compact));
  request.setTimeoutInterval(60);
  request.setMaximumBodyBytes(maximumReplyBytes);
  return request;
}

// The completion is taken out under the lock and called after the lock is released, so a
// completion that starts a new login does not block on loginMutex_; a second endLogin finds it
// null and calls nothing.
void IntegrationPocket::endLogin(const std::optional<Error>& error) {
  Completion completion;
  {
    QMutexLocker lock(&loginMutex_);
    completion = std::exchange(completion_, nullptr);
    awaitingApproval_ = false;
    code_.reset();
  }
  if (completion) completion(error);
}

void IntegrationPocket::loginWithCompletionHandler(const Completion& completion) {
  const std::optional<QString> consumerKey = ServiceKeys::value(ServiceKeys::pocketConsumerKey);
  if (!consumerKey) {
    completion(notConfigured());
    return;
  }
  {
    QMutexLocker lock(&loginMutex_);
    // A new login replaces the completion of any login still waiting, which is then never called,
    // and forgets that login's code.
    completion_ = completion;
    code_.reset();
    awaitingApproval_ = false;
  }
  const auto request = jsonRequest(environment_.apiBase.resolved(QUrl(QStringLiteral("/v3/oauth/request"))),
                                   {{"consumer_key", *consumerKey}, {"redirect_uri", redirectUrl}});
  if (!request) return endLogin(error(780, requestTokenText));
  UrlSession::shared().dataTask(
      *request, [this](const UrlResponse&, const QByteArray& body, const std::optional<NetError>& failure) {
        // The status code is not checked; only a non-empty string "code" in the JSON reply counts
        // as success.
        if (failure) return endLogin(Error::from(*failure));
        const QJsonValue code = QJsonDocument::fromJson(body).object().value("code");
        if (!code.isString() || code.toString().isEmpty()) return endLogin(error(780, requestTokenText));
        const QString text = code.toString();
        onMainThread([this, text] { openAuthorizationPage(text); });
      });
}

void IntegrationPocket::openAuthorizationPage(const QString& code) {
  // Both values are percent-encoded: a code is the service's text, not part of our address.
  QUrl page = environment_.apiBase.resolved(QUrl(QStringLiteral("/auth/authorize")));
  // Example: code "a/b" is sent as request_token=a%2Fb, and the redirect address as
  // oauth-tidewell%3A%2F%2Foauth-callback%2Fpocket.
  page.setQuery(QStringLiteral("request_token=") + QString::fromLatin1(QUrl::toPercentEncoding(code)) +
                    QStringLiteral("&redirect_uri=") +
                    QString::fromLatin1(QUrl::toPercentEncoding(redirectUrl)),
                QUrl::StrictMode);
  if (!page.isValid()) return endLogin(error(780, requestTokenText));
  {
    // The code and flag are set before the browser opens, so an approval that comes back quickly
    // already finds a login waiting.
    QMutexLocker lock(&loginMutex_);
    code_ = code;
    awaitingApproval_ = true;
  }
  // Registers this object as the receiver of the program's redirects while the approval is out.
  if (environment_.setActiveService) environment_.setActiveService(this);
  environment_.openURL(page);
}

void IntegrationPocket::redirectWithUrl(const QUrl& url) {
  // Matches on a prefix of the fully encoded address, so the callback is accepted with anything
  // after it, such as a query.
  if (!url.toString(QUrl::FullyEncoded).startsWith(redirectUrl)) return;
  {
    QMutexLocker lock(&loginMutex_);
    if (!awaitingApproval_) return;
    // Clearing the flag under the lock lets only the first matching redirect go on; repeats return
    // above.
    awaitingApproval_ = false;
  }
  if (environment_.setActiveService) environment_.setActiveService(nullptr);
  // The exchange starts exchangeDelayMs later (1000 by default) on the application object's
  // thread; code_ stays set until endLogin.
  QTimer::singleShot(environment_.exchangeDelayMs, QCoreApplication::instance(), [this] { exchangeCode(); });
}

void IntegrationPocket::exchangeCode() {
  const std::optional<QString> consumerKey = ServiceKeys::value(ServiceKeys::pocketConsumerKey);
  std::optional<QString> code;
  {
    QMutexLocker lock(&loginMutex_);
    code = code_;
  }
  // A missing consumer key or no stored code ends the login with the access-token error.
  if (!consumerKey || !code) return endLogin(error(780, accessTokenText));
  const auto request = jsonRequest(environment_.apiBase.resolved(QUrl(QStringLiteral("/v3/oauth/authorize"))),
                                   {{"consumer_key", *consumerKey}, {"code", *code}});
  if (!request) return endLogin(error(780, accessTokenText));
  UrlSession::shared().dataTask(
      *request, [this](const UrlResponse&, const QByteArray& body, const std::optional<NetError>& failure) {
        finishExchange(body, failure);
      });
}

void IntegrationPocket::finishExchange(const QByteArray& body, const std::optional<NetError>& failure) {
  if (failure) return endLogin(Error::from(*failure));
  const QJsonObject reply = QJsonDocument::fromJson(body).object();
  const QJsonValue accessToken = reply.value("access_token");
  const QJsonValue username = reply.value("username");
  const std::optional<QString> consumerKey = ServiceKeys::value(ServiceKeys::pocketConsumerKey);
  // The reply needs a non-empty access_token and a string username, which may be empty; the key is
  // read again because it is stored with the token.
  if (!accessToken.isString() || accessToken.toString().isEmpty() || !username.isString() || !consumerKey)
    return endLogin(error(780, accessTokenText));
  // The pair is stored as (consumer key, access token) under the username.
  endLogin(keep(AccessToken(*consumerKey, accessToken.toString()), username.toString()));
}

void IntegrationPocket::afterLogout() {
  // Opens the service's connected-accounts page in the browser after a logout.
  environment_.openURL(environment_.apiBase.resolved(QUrl(QStringLiteral("/connected_accounts"))));
}

void IntegrationPocket::uploadWithUrl(const QUrl& url, const UploadCompletion& completion) {
  const std::optional<AccessToken> held = token();
  if (!held) return completion(notLoggedIn(), std::nullopt);
  // The stored pair's first half is the consumer key and its second the access token, as
  // finishExchange kept them.
  const auto request = jsonRequest(environment_.apiBase.resolved(QUrl(QStringLiteral("/v3/add"))),
                                   {{"url", url.toString(QUrl::FullyEncoded)},
                                    {"consumer_key", held->accessToken()},
                                    {"access_token", held->accessTokenSecret()}});
  if (!request)
    return completion(error(781, QStringLiteral("Something went wrong while uploading the URL to Pocket.")),
                      std::nullopt);
  UrlSession::shared().dataTask(*request, [this, completion](const UrlResponse& response,
                                                             const QByteArray& body,
                                                             const std::optional<NetError>& failure) {
    if (failure) return completion(Error::from(*failure), std::nullopt);
    // The reply's x-error header is handed to uploadError along with the response.
    if (auto error = uploadError(response, response.header(QStringLiteral("x-error"))))
      return completion(error, std::nullopt);
    // A missing item or title still counts as success, only with no title.
    const QJsonValue title = QJsonDocument::fromJson(body).object().value("item").toObject().value("title");
    completion(std::nullopt, title.isString() ? std::optional<QString>(title.toString()) : std::nullopt);
  });
}

}  // namespace tidewell
