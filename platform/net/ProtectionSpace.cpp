/*
 * Turns an address into the server part of a protection space, with scheme and host lower-cased.
 */
#include "platform/net/ProtectionSpace.h"

#include <QUrl>

namespace tidewell {

ProtectionSpace ProtectionSpace::forUrl(const QUrl& url) {
  ProtectionSpace space;
  space.scheme = url.scheme().toLower();
  space.host = url.host().toLower();
  // An https address without a port gets 443, and any other scheme gets 80.
  const int defaultPort = space.scheme == QLatin1String("https") ? 443 : 80;
  space.port = url.port(defaultPort);
  return space;
}

}  // namespace tidewell
