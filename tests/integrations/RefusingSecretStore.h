#pragma once

#include "platform/secrets/MemorySecretStore.h"

namespace tidewell::test {

// A keyring that takes nothing new while `refuse` is set, as a locked or full one does.
class RefusingSecretStore : public MemorySecretStore {
 public:
  bool refuse = false;

 protected:
  bool storeItem(const SecretAttributes& attributes, const QString& label,
                 const QByteArray& secret) override {
    return !refuse && MemorySecretStore::storeItem(attributes, label, secret);
  }
};

}  // namespace tidewell::test
