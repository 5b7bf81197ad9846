#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

#include "platform/net/NetError.h"
#include "platform/net/UrlResponse.h"

namespace tidewell {

class UrlSession;

// The maker's configuration server, as the installation names it in
// "<config>/RemoteConfiguration.plist": a dictionary with "host" (a host name,
// with ":port" when not 443) and "credential" (what follows "Basic " in the
// Authorization header). Neither is built into the program; without both, or
// with a host that is not a plain host, nothing is asked of any server.
struct RemoteConfigurationServer {
  QString host;
  QString credential;

  static QString filePath();
  static std::optional<RemoteConfigurationServer> configured();
  // "https://<host><path>"; always HTTPS.
  QUrl url(const QString& path) const;
};

namespace AllCommon {

// The credential of the configuration server, also for the site-rule
// reader's own download of its rules; none when not configured.
std::optional<QString> authorizationValue();

}  // namespace AllCommon

// Three small property lists on the configuration server replace the site
// rules, the hosts whose articles show the feed's own text, and the two
// user-agent texts. Until they arrive, and whenever a download or its
// document fails, the values in place stay.
namespace StorageCommon {

// Starts the downloads and returns at once; `whenDone`, when given, runs after
// the last of them has been handled, on the session's network thread.
void refreshRemoteConfiguration();
void refreshRemoteConfiguration(UrlSession& session, std::function<void()> whenDone = {});

// The completions of the three downloads.
void receiveCustomReaderConfig(const QByteArray& body, const UrlResponse& response,
                               const std::optional<NetError>& error);
void receiveCustomReaderFinal(const QByteArray& body, const UrlResponse& response,
                              const std::optional<NetError>& error);
void receiveStorageCommonConfig(const QByteArray& body, const UrlResponse& response,
                                const std::optional<NetError>& error);

}  // namespace StorageCommon

}  // namespace tidewell
