/*
 * Prepares addresses for logging. The text's user info is dropped, and the values of query
 * parameters whose decoded names look like credentials become "redacted". redactedAddress applies
 * this to one URL; redactingAddresses finds each scheme-prefixed address in free text and redacts
 * it in place.
 */
#include "store/AddressRedaction.h"

#include <QRegularExpression>
#include <QStringList>

namespace tidewell {

namespace {

const QString redactedValue = QStringLiteral("redacted");

bool isCredentialParameter(const QString& encodedName) {
  // Names are percent-decoded and lower-cased first, so "Access%5FToken" is tested as
  // "access_token" and matches "token".
  const QString name = QUrl::fromPercentEncoding(encodedName.toUtf8()).toLower();
  static const QStringList containing{
      QStringLiteral("token"),   QStringLiteral("secret"),    QStringLiteral("password"),
      QStringLiteral("passwd"),  QStringLiteral("signature"), QStringLiteral("apikey"),
      QStringLiteral("api_key"), QStringLiteral("auth"),      QStringLiteral("session")};
  static const QStringList exactly{QStringLiteral("key"),  QStringLiteral("sig"), QStringLiteral("code"),
                                   QStringLiteral("pass"), QStringLiteral("pw"),  QStringLiteral("verifier")};
  // Short names must match exactly: "key" is redacted, "monkey" is not.
  if (exactly.contains(name)) return true;
  for (const QString& part : containing)
    if (name.contains(part)) return true;
  return false;
}

QString redactedQuery(const QString& query) {
  QStringList pairs = query.split(QLatin1Char('&'));
  for (QString& pair : pairs) {
    const qsizetype equals = pair.indexOf(QLatin1Char('='));
    const QString name = equals < 0 ? pair : pair.left(equals);
    // A pair without "=" is kept unchanged, as is its name.
    if (equals >= 0 && isCredentialParameter(name)) pair = name + QLatin1Char('=') + redactedValue;
  }
  return pairs.join(QLatin1Char('&'));
}

// One address as text: "scheme://[userinfo@]authority[/path][?query][#fragment]".
QString redactedAddressText(const QString& address) {
  static const QRegularExpression userInfo(QStringLiteral(R"(^([A-Za-z][A-Za-z0-9+.\-]*://)[^/?#@]*@)"));
  QString result = address;
  result.replace(userInfo, QStringLiteral("\\1"));
  const qsizetype queryStart = result.indexOf(QLatin1Char('?'));
  if (queryStart < 0) return result;
  qsizetype queryEnd = result.indexOf(QLatin1Char('#'), queryStart);
  if (queryEnd < 0) queryEnd = result.size();
  const QString query = result.mid(queryStart + 1, queryEnd - queryStart - 1);
  // The fragment is kept: "…?token=abc#f" becomes "…?token=redacted#f".
  return result.left(queryStart + 1) + redactedQuery(query) + result.mid(queryEnd);
}

}  // namespace

QString redactedAddress(const QUrl& address) {
  return redactedAddressText(address.toString(QUrl::FullyEncoded));
}

QString redactingAddresses(const QString& text) {
  // An address ends at whitespace, a quote or an angle bracket.
  static const QRegularExpression address(QStringLiteral(R"([A-Za-z][A-Za-z0-9+.\-]*://[^\s"'<>]+)"));
  QString result;
  qsizetype copiedUpTo = 0;
  auto matches = address.globalMatch(text);
  while (matches.hasNext()) {
    const QRegularExpressionMatch match = matches.next();
    result += QStringView(text).mid(copiedUpTo, match.capturedStart() - copiedUpTo);
    result += redactedAddressText(match.captured());
    copiedUpTo = match.capturedEnd();
  }
  // With no match the original text is returned as is.
  if (copiedUpTo == 0) return text;
  result += QStringView(text).mid(copiedUpTo);
  return result;
}

}  // namespace tidewell
