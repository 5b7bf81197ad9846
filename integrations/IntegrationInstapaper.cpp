#include "integrations/IntegrationInstapaper.h"

#include "integrations/AccessTokenManager.h"
#include "integrations/OAuthSigner.h"
#include "integrations/ServiceKeys.h"
#include "platform/net/UrlSession.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

namespace tidewell {

namespace {

constexpr qint64 maximumReplyBytes = 1024 * 1024;

// The reply's fields by name, percent-decoded.
QMap<QString, QString> formFields(const QString& text) {
  QMap<QString, QString> fields;
  for (const QString& pair : text.split(QChar('&'))) {
    const qsizetype equals = pair.indexOf(QChar('='));
    if (equals <= 0) continue;
    fields.insert(QUrl::fromPercentEncoding(pair.left(equals).toUtf8()),
                  QUrl::fromPercentEncoding(pair.mid(equals + 1).toUtf8()));
  }
  return fields;
}

std::optional<QString> utf8Text(const QByteArray& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder.decode(bytes);
  if (decoder.hasError()) return std::nullopt;
  return text;
}

}  // namespace

IntegrationInstapaper& IntegrationInstapaper::shared() {
  static IntegrationInstapaper* instance = new IntegrationInstapaper();
  return *instance;
}

IntegrationInstapaper::IntegrationInstapaper(QUrl apiBase, SecretStore* store, QString keyringService)
    : apiBase_(std::move(apiBase)), store_(store), keyringService_(std::move(keyringService)) {}

QUrl IntegrationInstapaper::defaultApiBase() {
  const QByteArray configured = qgetenv("TIDEWELL_INSTAPAPER_API");
  return QUrl(configured.isEmpty() ? QStringLiteral("https://www.instapaper.com")
                                   : QString::fromUtf8(configured));
}

QIcon IntegrationInstapaper::icon() const {
  return QIcon::fromTheme(QStringLiteral("instapaper"));
}

QString IntegrationInstapaper::summary() const {
  return QStringLiteral(
      "Instapaper turns web content – articles, stories, posts, videos and even long e-mails – "
      "into a great reading experience.");
}

QString IntegrationInstapaper::action() const {
  QMutexLocker lock(&mutex_);
  return action_;
}

Error IntegrationInstapaper::error(int code, const QString& text) {
  return Error(errorDomain(), code, text);
}

bool IntegrationInstapaper::isConfigured() const {
  return ServiceKeys::value(ServiceKeys::instapaperConsumerKey) &&
         ServiceKeys::value(ServiceKeys::instapaperConsumerSecret);
}

std::optional<AccessToken> IntegrationInstapaper::token() {
  QMutexLocker lock(&mutex_);
  if (!token_) token_ = AccessTokenManager::load(keyringService_, store_);
  return token_;
}

void IntegrationInstapaper::setToken(const std::optional<AccessToken>& token) {
  QMutexLocker lock(&mutex_);
  token_ = token;
}

void IntegrationInstapaper::update() {
  {
    QMutexLocker lock(&mutex_);
    if (auto stored = AccessTokenManager::load(keyringService_, store_)) token_ = stored;
    action_ = token_ ? QStringLiteral("Remove access token") : QStringLiteral("Login to Instapaper");
  }
  emit actionChanged();
}

void IntegrationInstapaper::loginWithAccount(const QString& account, const QString& password,
                                             const Completion& completion) {
  const auto key = ServiceKeys::value(ServiceKeys::instapaperConsumerKey);
  const auto secret = ServiceKeys::value(ServiceKeys::instapaperConsumerSecret);
  if (!key || !secret) {
    completion(error(NotConfigured, ServiceKeys::missingKeysExplanation(serviceName)));
    return;
  }
  const OAuthSigner signer(*key, *secret);
  std::optional<UrlRequest> request =
      signer.request(apiBase_.resolved(QUrl(QStringLiteral("/api/1/oauth/access_token"))),
                     {{QStringLiteral("x_auth_mode"), QStringLiteral("client_auth")},
                      {QStringLiteral("x_auth_username"), account},
                      {QStringLiteral("x_auth_password"), password}});
  if (!request) {
    completion(error(779, QStringLiteral("Could not login with this account and password combination")));
    return;
  }
  request->setMaximumBodyBytes(maximumReplyBytes);
  UrlSession::shared().dataTask(*request, [this, account, completion](
                                              const UrlResponse& response, const QByteArray& body,
                                              const std::optional<NetError>& failure) {
    if (failure) {
      completion(Error::from(*failure));
      return;
    }
    if (response.statusCode() != 200) {
      completion(error(779, QStringLiteral("Could not login with this account and password combination")));
      return;
    }
    finishLogin(body, account, completion);
  });
}

void IntegrationInstapaper::finishLogin(const QByteArray& body, const QString& account,
                                        const Completion& completion) {
  const std::optional<QString> text = utf8Text(body);
  const QMap<QString, QString> fields = text ? formFields(*text) : QMap<QString, QString>();
  const QString tokenText = fields.value(QStringLiteral("oauth_token"));
  const QString secretText = fields.value(QStringLiteral("oauth_token_secret"));
  if (tokenText.isEmpty() || secretText.isEmpty()) {
    completion(error(779, QStringLiteral("Could not login with this account and password combination")));
    return;
  }
  const AccessToken token(tokenText, secretText);
  const bool saved = AccessTokenManager::save(token, keyringService_, account, tokenLabel, store_);
  // A token the keyring refused still serves this run, and the user hears of it.
  setToken(token);
  update();
  if (!saved) {
    completion(
        error(TokenNotSaved, QStringLiteral("You are logged in to Instapaper, but the access token could not "
                                            "be saved in the keyring. It is kept until Tidewell quits.")));
    return;
  }
  completion(std::nullopt);
}

void IntegrationInstapaper::logout() {
  // A token the keyring never took is dropped too, or it could never be logged out.
  const bool removed = AccessTokenManager::remove(keyringService_, store_);
  if (removed || !AccessTokenManager::load(keyringService_, store_)) {
    QMutexLocker lock(&mutex_);
    token_.reset();
  }
  update();
}

void IntegrationInstapaper::uploadWithUrl(const QUrl& url, const UploadCompletion& completion) {
  const std::optional<AccessToken> held = token();
  if (!held) {
    completion(
        error(790, QStringLiteral("To share with Instapaper, open the Services tab in the Preferences panel "
                                  "and click on 'Login to Instapaper'.")),
        std::nullopt);
    return;
  }
  const auto key = ServiceKeys::value(ServiceKeys::instapaperConsumerKey);
  const auto secret = ServiceKeys::value(ServiceKeys::instapaperConsumerSecret);
  if (!key || !secret) {
    completion(error(NotConfigured, ServiceKeys::missingKeysExplanation(serviceName)), std::nullopt);
    return;
  }
  const OAuthSigner signer(*key, *secret, held->accessToken(), held->accessTokenSecret());
  std::optional<UrlRequest> request =
      signer.request(apiBase_.resolved(QUrl(QStringLiteral("/api/1/bookmarks/add"))),
                     {{QStringLiteral("url"), url.toString(QUrl::FullyEncoded)}});
  if (!request) {
    completion(error(781, QStringLiteral("Something went wrong while uploading the URL to Instapaper.")),
               std::nullopt);
    return;
  }
  request->setMaximumBodyBytes(maximumReplyBytes);
  UrlSession::shared().dataTask(*request, [completion](const UrlResponse& response, const QByteArray& body,
                                                       const std::optional<NetError>& failure) {
    if (failure) return completion(Error::from(*failure), std::nullopt);
    const int status = response.statusCode();
    if (status == 200) {
      const QJsonArray bookmarks = QJsonDocument::fromJson(body).array();
      const QJsonValue title =
          bookmarks.isEmpty() ? QJsonValue() : bookmarks.first().toObject().value("title");
      return completion(std::nullopt,
                        title.isString() ? std::optional<QString>(title.toString()) : std::nullopt);
    }
    if (status >= 500)
      return completion(error(783, QStringLiteral("Something went wrong. Please retry later.")),
                        std::nullopt);
    if (status >= 400)
      return completion(
          error(782, QStringLiteral("The access token is no longer valid. Please reallow access to "
                                    "Instapaper.")),
          std::nullopt);
    completion(error(781, QStringLiteral("Something went wrong while uploading the URL to Instapaper.")),
               std::nullopt);
  });
}

}  // namespace tidewell
