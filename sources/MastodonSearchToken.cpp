/*
 * Reads the stored search token through SecretStore's asynchronous call: the first lambda fetches
 * the raw bytes and the second turns them into text for `done`.
 */
#include "sources/MastodonSearchToken.h"

#include "platform/secrets/SecretStore.h"
#include "sources/MastodonCommon.h"

namespace tidewell {

void loadMastodonSearchToken(std::function<void(std::optional<QString>)> done) {
  SecretStore::shared().performAsync<std::optional<QByteArray>>(
      [](SecretStore& store) { return store.serviceToken(MastodonCommon::searchTokenService); },
      [done = std::move(done)](std::optional<QByteArray> token) {
        // A stored but empty value is handled like a missing one, so `done` gets nullopt rather
        // than an empty string.
        if (!token || token->isEmpty()) return done(std::nullopt);
        done(QString::fromUtf8(*token));
      });
}

}  // namespace tidewell
