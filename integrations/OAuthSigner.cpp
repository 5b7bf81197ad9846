/*
 * Builds OAuth 1.0a HMAC-SHA1 "Authorization" headers and signed form POSTs from four credentials
 * fixed at construction. authorization() gathers the oauth_ fields, the request parameters and the
 * address's query items, encodes and sorts them into the base string, and signs it with both
 * secrets. request() sends the same parameters as the form body. Body and header both use
 * percentEncoded(), so the values that were signed are the values that are sent.
 */
#include "integrations/OAuthSigner.h"

#include "integrations/WebAddress.h"

#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <QUrlQuery>
#include <QUuid>

#include <algorithm>

namespace tidewell {

namespace {

// Together with letters and digits, these are the only characters left unencoded, so a space
// becomes "%20", never "+".
const QByteArray unreservedExtras = "-._~";

}  // namespace

OAuthSigner::OAuthSigner(QString consumerKey, QString consumerSecret, QString token, QString tokenSecret)
    : consumerKey_(std::move(consumerKey)),
      consumerSecret_(std::move(consumerSecret)),
      token_(std::move(token)),
      tokenSecret_(std::move(tokenSecret)) {}

QByteArray OAuthSigner::percentEncoded(const QString& text) {
  // The text is taken as UTF-8 first, so "é" becomes "%C3%A9".
  return text.toUtf8().toPercentEncoding(unreservedExtras);
}

QByteArray OAuthSigner::formBody(const Parameters& parameters) {
  QByteArrayList pairs;
  // Pairs keep the order given, and no parameters give an empty body.
  for (const auto& [name, value] : parameters) pairs << percentEncoded(name) + '=' + percentEncoded(value);
  return pairs.join('&');
}

QByteArray OAuthSigner::authorization(const QByteArray& method, const QUrl& url, const Parameters& parameters,
                                      const QString& nonce, qint64 timestamp) const {
  // An empty nonce is replaced by a random UUID written as 32 hex digits, and a negative timestamp
  // by the current seconds since the epoch.
  Parameters oauth = {
      {QStringLiteral("oauth_consumer_key"), consumerKey_},
      {QStringLiteral("oauth_nonce"), nonce.isEmpty() ? QUuid::createUuid().toString(QUuid::Id128) : nonce},
      {QStringLiteral("oauth_signature_method"), QStringLiteral("HMAC-SHA1")},
      {QStringLiteral("oauth_timestamp"),
       QString::number(timestamp >= 0 ? timestamp : QDateTime::currentSecsSinceEpoch())},
      {QStringLiteral("oauth_version"), QStringLiteral("1.0")},
  };
  // Without a token, oauth_token is left out of both the header and the signature.
  if (!token_.isEmpty()) oauth.append({QStringLiteral("oauth_token"), token_});

  // Every parameter of the request, encoded, then sorted by name and value.
  QList<QPair<QByteArray, QByteArray>> encoded;
  const auto add = [&](const Parameters& list) {
    for (const auto& [name, value] : list) encoded.append({percentEncoded(name), percentEncoded(value)});
  };
  add(oauth);
  add(parameters);
  // The query items are fully decoded, then encoded again by the same rule, so the query is signed
  // in the same form as the other parameters.
  const QUrlQuery query(url);
  for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded))
    encoded.append({percentEncoded(name), percentEncoded(value)});
  // Sorts by encoded name, then by encoded value, in byte order, so "a=2" comes before "b=1" and
  // two "c" pairs are ordered by their values.
  std::sort(encoded.begin(), encoded.end());
  QByteArrayList pairs;
  for (const auto& [name, value] : encoded) pairs << name + '=' + value;

  QUrl base = url;
  base.setQuery(QString());
  base.setFragment(QString());
  // The method is upper-cased, so "post" signs as "POST".
  const QByteArray baseString = method.toUpper() + '&' +
                                percentEncoded(base.toString(QUrl::FullyEncoded | QUrl::RemoveQuery)) + '&' +
                                percentEncoded(QString::fromUtf8(pairs.join('&')));
  // The "&" is always present, so with no token secret the key is the encoded consumer secret
  // followed by "&".
  const QByteArray key = percentEncoded(consumerSecret_) + '&' + percentEncoded(tokenSecret_);
  const QByteArray signature =
      QMessageAuthenticationCode::hash(baseString, key, QCryptographicHash::Sha1).toBase64();
  // The signature is added only after signing, so it is not part of its own base string. The
  // header lists the fields in this order.
  oauth.append({QStringLiteral("oauth_signature"), QString::fromLatin1(signature)});

  QByteArrayList fields;
  for (const auto& [name, value] : oauth)
    fields << percentEncoded(name) + "=\"" + percentEncoded(value) + '"';
  return "OAuth " + fields.join(", ");
}

std::optional<UrlRequest> OAuthSigner::request(const QUrl& url, const Parameters& parameters) const {
  // An address that fails this check gives nothing, and nothing is signed.
  if (!isWebAddress(url)) return std::nullopt;
  UrlRequest request(url);
  request.setHttpMethod("POST");
  // The method signed here has to match the one set above, or the signature will not verify.
  request.setValue(authorization("POST", url, parameters), "Authorization");
  request.setValue("application/x-www-form-urlencoded; charset=utf-8", "Content-Type");
  request.setHttpBody(formBody(parameters));
  request.setTimeoutInterval(60);
  return request;
}

}  // namespace tidewell
