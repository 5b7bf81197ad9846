#pragma once

#include "platform/net/UrlRequest.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <optional>

namespace tidewell {

// Signs requests by OAuth 1.0a with HMAC-SHA1, as Instapaper's API asks.
class OAuthSigner {
 public:
  using Parameters = QList<QPair<QString, QString>>;

  OAuthSigner(QString consumerKey, QString consumerSecret, QString token = QString(),
              QString tokenSecret = QString());

  // The "Authorization" value of a request; nonce and timestamp are fresh unless given.
  QByteArray authorization(const QByteArray& method, const QUrl& url, const Parameters& parameters,
                           const QString& nonce = QString(), qint64 timestamp = -1) const;
  // A POST with the parameters as a form body; nothing for an address that is not
  // absolute http or https.
  std::optional<UrlRequest> request(const QUrl& url, const Parameters& parameters) const;

  // Percent-encoding with only the unreserved characters left as they are.
  static QByteArray percentEncoded(const QString& text);
  static QByteArray formBody(const Parameters& parameters);

 private:
  QString consumerKey_;
  QString consumerSecret_;
  QString token_;
  QString tokenSecret_;
};

}  // namespace tidewell
