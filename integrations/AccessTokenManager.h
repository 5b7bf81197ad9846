#pragma once

#include "integrations/AccessToken.h"

#include <QString>

#include <optional>

namespace tidewell {

class SecretStore;

// The read-later services' tokens in the keyring, one item per service found by
// the service name alone. Never anywhere else: a token that cannot be stored is
// not written to a file instead.
class AccessTokenManager {
 public:
  static std::optional<AccessToken> load(const QString& service, SecretStore* store = nullptr);
  // The new item is stored before any older one goes, so a refused store keeps the
  // previous token. True when the new token is stored.
  static bool save(const AccessToken& token, const QString& service, const QString& account,
                   const QString& label, SecretStore* store = nullptr);
  static bool remove(const QString& service, SecretStore* store = nullptr);
};

}  // namespace tidewell
