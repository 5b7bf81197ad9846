#pragma once

#include "platform/secrets/SecretStore.h"

namespace tidewell {

// The user's keyring through the freedesktop Secret Service (GNOME Keyring, KWallet),
// in the default collection, under the schema "quorvik.Tidewell.Credential".
// Failures (no service, a locked keyring the user does not open) come back as
// nothing or false and are logged without any secret.
class SecretServiceStore : public SecretStore {
 public:
  SecretServiceStore() = default;

  static const char* schemaName();

 protected:
  bool storeItem(const SecretAttributes& attributes, const QString& label, const QByteArray& secret) override;
  std::optional<QByteArray> lookupItem(const SecretAttributes& attributes) override;
  bool removeItems(const SecretAttributes& attributes) override;
  std::vector<Item> searchItems(const SecretAttributes& attributes) override;
};

}  // namespace tidewell
