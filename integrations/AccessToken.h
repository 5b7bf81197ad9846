#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tidewell {

// The token pair a read-later service granted. Stored in the keyring as a keyed
// archive (binary property list) whose root object has the class name
// "Quorvik.AccessToken" and two texts under "accessToken" and "accessTokenSecret",
// so items written by earlier installations stay readable.
class AccessToken {
 public:
  static inline const QString accessTokenKey = QStringLiteral("accessToken");
  static inline const QString accessTokenSecretKey = QStringLiteral("accessTokenSecret");
  static inline const QString archiveClassName = QStringLiteral("Quorvik.AccessToken");

  AccessToken(QString accessToken, QString accessTokenSecret)
      : accessToken_(std::move(accessToken)), accessTokenSecret_(std::move(accessTokenSecret)) {}

  const QString& accessToken() const { return accessToken_; }
  const QString& accessTokenSecret() const { return accessTokenSecret_; }

  QByteArray archive() const;
  // Only that structure: a keyed archive whose root is of the class above with
  // both keys holding texts. Anything else gives nothing.
  static std::optional<AccessToken> unarchive(const QByteArray& bytes);

  friend bool operator==(const AccessToken&, const AccessToken&) = default;

 private:
  QString accessToken_;
  QString accessTokenSecret_;
};

}  // namespace tidewell
