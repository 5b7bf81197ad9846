#pragma once

#include <mutex>

#include "platform/secrets/SecretStore.h"

namespace tidewell {

// A keyring that lives only as long as the object, for tests that are not about secrets.
class MemorySecretStore : public SecretStore {
 public:
  MemorySecretStore() = default;

 protected:
  bool storeItem(const SecretAttributes& attributes, const QString& label, const QByteArray& secret) override;
  std::optional<QByteArray> lookupItem(const SecretAttributes& attributes) override;
  bool removeItems(const SecretAttributes& attributes) override;
  std::vector<Item> searchItems(const SecretAttributes& attributes) override;

 private:
  std::mutex mutex_;
  std::vector<Item> items_;
};

}  // namespace tidewell
