/*
 * Saves links to Instapaper through its xAuth login and its bookmark call, both signed with the
 * application's consumer keys from ServiceKeys. loginWithAccount sends the account and password,
 * and finishLogin reads the form-encoded token pair from the reply and hands it to keep.
 * uploadWithUrl then signs each bookmark request with that stored pair. Reply bodies are capped at
 * maximumReplyBytes.
 */
#include "integrations/IntegrationInstapaper.h"

#include "integrations/OAuthSigner.h"
#include "integrations/ServiceKeys.h"
#include "platform/desktop/ThemeIcons.h"
#include "platform/net/UrlSession.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

namespace tidewell {

namespace {

// Upper bound on a reply body, 1024 × 1024 bytes, set on every request here.
constexpr qint64 maximumReplyBytes = 1024 * 1024;

// The reply's fields by name, percent-decoded.
QMap<QString, QString> formFields(const QString& text) {
  QMap<QString, QString> fields;
  for (const QString& pair : text.split(QChar('&'))) {
    const qsizetype equals = pair.indexOf(QChar('='));
    // Skips pairs with no "=" (index -1) or an empty name (index 0); a repeated name keeps its
    // last value, since insert replaces. For "oauth_token=a%20b&oauth_token_secret=c" the map
    // holds oauth_token "a b" and oauth_token_secret "c".
    if (equals <= 0) continue;
    fields.insert(QUrl::fromPercentEncoding(pair.left(equals).toUtf8()),
                  QUrl::fromPercentEncoding(pair.mid(equals + 1).toUtf8()));
  }
  return fields;
}

std::optional<QString> utf8Text(const QByteArray& bytes) {
  // The whole reply is decoded at once, so any invalid UTF-8 sets the error flag and the reply is
  // rejected rather than kept with replacement characters.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder.decode(bytes);
  if (decoder.hasError()) return std::nullopt;
  return text;
}

}  // namespace

IntegrationInstapaper& IntegrationInstapaper::shared() {
  // Created on first use and never destroyed, so network callbacks that capture this on the shared
  // instance do not outlive it.
  static IntegrationInstapaper* instance = new IntegrationInstapaper();
  return *instance;
}

IntegrationInstapaper::IntegrationInstapaper(QUrl apiBase, SecretStore* store, QString keyringService)
    : ReadLaterIntegration(std::move(keyringService), tokenLabel, store), apiBase_(std::move(apiBase)) {}

QUrl IntegrationInstapaper::defaultApiBase() {
  const QByteArray configured = qgetenv("TIDEWELL_INSTAPAPER_API");
  // An unset or empty TIDEWELL_INSTAPAPER_API keeps the public address; any other value becomes
  // the base that the API paths are resolved against.
  return QUrl(configured.isEmpty() ? QStringLiteral("https://www.instapaper.com")
                                   : QString::fromUtf8(configured));
}

QIcon IntegrationInstapaper::icon() const {
  return ThemeIcons::named(QStringLiteral("instapaper"),
                           QIcon(QStringLiteral(":/resources/icons/ShareInstapaper.svg")));
}

QString IntegrationInstapaper::summary() const {
  return QStringLiteral(
      "Instapaper turns web content – articles, stories, posts, videos and even long e-mails – "
      "into a great reading experience.");
}

bool IntegrationInstapaper::isConfigured() const {
  return ServiceKeys::value(ServiceKeys::instapaperConsumerKey) &&
         ServiceKeys::value(ServiceKeys::instapaperConsumerSecret);
}

void IntegrationInstapaper::loginWithAccount(const QString& account, const QString& password,
                                             const Completion& completion) {
  const auto key = ServiceKeys::value(ServiceKeys::instapaperConsumerKey);
  const auto secret = ServiceKeys::value(ServiceKeys::instapaperConsumerSecret);
  // Without both consumer keys no request can be signed, so the completion runs at once with
  // notConfigured.
  if (!key || !secret) {
    completion(notConfigured());
    return;
  }
  const OAuthSigner signer(*key, *secret);
  std::optional<UrlRequest> request =
      signer.request(apiBase_.resolved(QUrl(QStringLiteral("/api/1/oauth/access_token"))),
                     {{QStringLiteral("x_auth_mode"), QStringLiteral("client_auth")},
                      {QStringLiteral("x_auth_username"), account},
                      {QStringLiteral("x_auth_password"), password}});
  // When the signer yields no request, the failure is reported with the same login error as a
  // refused account.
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
    // Any status but 200, a wrong password included, gets the generic login error; the body is
    // read only on success.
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
  // A body that is not valid UTF-8 yields no fields, which falls into the missing-token error
  // below.
  const QMap<QString, QString> fields = text ? formFields(*text) : QMap<QString, QString>();
  const QString tokenText = fields.value(QStringLiteral("oauth_token"));
  const QString secretText = fields.value(QStringLiteral("oauth_token_secret"));
  if (tokenText.isEmpty() || secretText.isEmpty()) {
    completion(error(779, QStringLiteral("Could not login with this account and password combination")));
    return;
  }
  // The completion gets whatever keep reports after storing the pair under the account name.
  completion(keep(AccessToken(tokenText, secretText), account));
}

void IntegrationInstapaper::uploadWithUrl(const QUrl& url, const UploadCompletion& completion) {
  const std::optional<AccessToken> held = token();
  // The stored token is checked before the keys, so a logged-out user gets notLoggedIn even when
  // the keys are missing too.
  if (!held) {
    completion(notLoggedIn(), std::nullopt);
    return;
  }
  const auto key = ServiceKeys::value(ServiceKeys::instapaperConsumerKey);
  const auto secret = ServiceKeys::value(ServiceKeys::instapaperConsumerSecret);
  if (!key || !secret) {
    completion(notConfigured(), std::nullopt);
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
  UrlSession::shared().dataTask(*request, [this, completion](const UrlResponse& response,
                                                             const QByteArray& body,
                                                             const std::optional<NetError>& failure) {
    if (failure) return completion(Error::from(*failure), std::nullopt);
    // Status problems are judged by uploadError before the body is looked at.
    if (auto error = uploadError(response)) return completion(error, std::nullopt);
    // The reply is read as a JSON array of bookmarks; a body that is not an array gives an empty
    // one, and the upload still succeeds with no title.
    const QJsonArray bookmarks = QJsonDocument::fromJson(body).array();
    const QJsonValue title = bookmarks.isEmpty() ? QJsonValue() : bookmarks.first().toObject().value("title");
    completion(std::nullopt, title.isString() ? std::optional<QString>(title.toString()) : std::nullopt);
  });
}

}  // namespace tidewell
