#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>

namespace tidewell {

// How a session keeps what outlives one request: cached answers and cookies.
struct UrlSessionConfiguration {
  enum class CacheStorage {
    Shared,  // the process's disk cache in the Caches folder
    Folder,  // a disk cache of its own in cacheFolder
    None,
  };
  enum class CookieStorage {
    Shared,       // the process's cookie jar
    SessionOnly,  // a jar of the session's own, gone with the session
  };

  CacheStorage cacheStorage = CacheStorage::Shared;
  QString cacheFolder;
  CookieStorage cookieStorage = CookieStorage::Shared;
  // Certificates trusted on top of the system's, for servers the tests start.
  QList<QSslCertificate> additionalTrustedCertificates;

  static UrlSessionConfiguration defaultConfiguration() { return {}; }
  // Leaves nothing behind: no disk cache, and cookies only for the session's life.
  static UrlSessionConfiguration ephemeralConfiguration() {
    UrlSessionConfiguration configuration;
    configuration.cacheStorage = CacheStorage::None;
    configuration.cookieStorage = CookieStorage::SessionOnly;
    return configuration;
  }
};

}  // namespace tidewell
