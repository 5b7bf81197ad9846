#pragma once

#include <QString>

class QUrl;

namespace tidewell {

// The place a credential belongs to: a server (scheme, host, port) and, once the
// server has challenged, its realm and the kind of authentication it asked for.
struct ProtectionSpace {
  QString scheme;  // lower case, "http" or "https"
  QString host;    // lower case
  int port = 0;    // the scheme's default port when the address names none
  QString realm;
  // Empty in the spaces the session asks about: Qt picks the method of a
  // challenge itself and does not say which; the user and password are the same.
  QString authenticationMethod;

  // The server part of an address, without realm or method.
  static ProtectionSpace forUrl(const QUrl& url);

  bool operator==(const ProtectionSpace& other) const = default;
};

}  // namespace tidewell
