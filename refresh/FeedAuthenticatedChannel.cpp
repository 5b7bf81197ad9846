/*
 * Fetches a feed as its base class does, but through a session of its own. That session is made on
 * the first call to session() and kept for the channel's life, and its credential provider answers
 * challenges from the secret store.
 */
#include "refresh/FeedAuthenticatedChannel.h"

#include "platform/net/UrlSession.h"
#include "store/AddressFunctions.h"

#include <QUrl>

namespace tidewell {

FeedAuthenticatedChannel::FeedAuthenticatedChannel(QString feedTitle, QString feedUrl, QDateTime previousPubDate,
                                                   std::optional<QString> previousEtag, int authentication,
                                                   SecretStore& secrets)
    : FeedChannel(std::move(feedTitle), std::move(feedUrl), std::move(previousPubDate), std::move(previousEtag),
                  authentication),
      secrets_(secrets) {}

FeedAuthenticatedChannel::~FeedAuthenticatedChannel() = default;

UrlSession& FeedAuthenticatedChannel::session() {
  // The session is created only when a fetch first asks for it; every later fetch reuses it,
  // together with its provider.
  if (!session_) {
    session_ = std::make_unique<UrlSession>(feedSessionConfiguration());
    const ProtectionSpace feedSpace = ProtectionSpace::forUrl(QUrl(feedUrl()));
    session_->setCredentialProvider(
        [&secrets = secrets_, feedSpace](const ProtectionSpace& challenged) -> std::optional<Credential> {
          const bool feedServer = challenged.scheme == feedSpace.scheme && challenged.host == feedSpace.host &&
                                  challenged.port == feedSpace.port;
          // Scheme, host and port must all match the feed address; for example, a challenge from
          // the same host on another port gets no credential.
          if (!feedServer) return std::nullopt;
          QUrl server;
          server.setScheme(challenged.scheme);
          server.setHost(challenged.host);
          server.setPort(challenged.port);
          // The credential is looked up by the challenging server's scheme, host and port alone,
          // with no path.
          const std::optional<HttpCredential> credential = StorageCommon::credential(server, secrets);
          if (!credential) return std::nullopt;
          return Credential{credential->user, credential->password};
        });
  }
  return *session_;
}

}  // namespace tidewell
