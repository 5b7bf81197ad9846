#pragma once

#include <QUrl>

namespace tidewell {

// Only absolute http and https addresses are requested or shown.
inline bool isWebAddress(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && !url.host().isEmpty() &&
         (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

}  // namespace tidewell
