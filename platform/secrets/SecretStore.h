#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "platform/runtime/MainQueue.h"
#include "platform/secrets/HttpCredential.h"
#include "platform/secrets/ProtectionSpace.h"

namespace tidewell {

class SerialExecutor;

using SecretAttributes = QMap<QString, QString>;

// The keyring: secrets stored by their attributes, never in a file in the clear and
// never in a log. Items are found by a subset of their attributes.
//
// Every call is synchronous and may wait on D-Bus (and on the user unlocking the
// keyring), so product code on the GUI thread uses the async variants, which run the
// call on the secrets queue and hand the result to the main queue.
class SecretStore {
 public:
  struct Item {
    SecretAttributes attributes;
    QByteArray secret;
  };

  // The attribute names items may carry; calls with any other name are refused.
  static const QStringList& attributeNames();

  // The process's store: the Secret Service, or an in-memory store when the environment
  // variable TIDEWELL_SECRETS_BACKEND is "memory" (for tests that are not about secrets).
  // It lives for the whole process.
  static SecretStore& shared();

  virtual ~SecretStore() = default;
  SecretStore(const SecretStore&) = delete;
  SecretStore& operator=(const SecretStore&) = delete;

  // Stores the secret, replacing an item with the same attributes. The label is what
  // keyring tools show; it must not contain the secret.
  bool storeSecret(const SecretAttributes& attributes, const QString& label, const QByteArray& secret);
  // The secret of an item that carries all the given attributes.
  std::optional<QByteArray> lookupSecret(const SecretAttributes& attributes);
  // Removes every item that carries all the given attributes; true when one was removed.
  bool removeSecret(const SecretAttributes& attributes);
  std::vector<Item> searchSecrets(const SecretAttributes& attributes);

  // Service tokens: one item per service name, found by that name alone; the account
  // and the label are written for the keyring tools.
  bool storeServiceToken(const QString& service, const QString& account, const QString& label,
                         const QByteArray& token);
  std::optional<QByteArray> serviceToken(const QString& service);
  bool removeServiceToken(const QString& service);

  // HTTP credentials, one item per protection space and user.
  bool storeCredential(const ProtectionSpace& space, const HttpCredential& credential);
  std::vector<HttpCredential> credentials(const ProtectionSpace& space);  // ordered by user
  std::optional<HttpCredential> defaultCredential(const ProtectionSpace& space);
  // Stores the credential and makes it the only default of its space.
  bool setDefaultCredential(const ProtectionSpace& space, const HttpCredential& credential);
  bool removeCredential(const ProtectionSpace& space, const QString& user);
  // Every stored credential with its space, ordered by space and user.
  std::vector<std::pair<ProtectionSpace, HttpCredential>> allCredentials();

  // Runs the work against this store on the secrets queue and calls the completion with
  // its result on the main queue. The store must outlive the call (shared() does).
  template <typename Result>
  void performAsync(std::function<Result(SecretStore&)> work, std::function<void(Result)> completion) {
    runOnSecretsQueue([this, work = std::move(work), completion = std::move(completion)] {
      Result result = work(*this);
      MainQueue::async([completion, result] { completion(result); });
    });
  }
  void storeSecretAsync(const SecretAttributes& attributes, const QString& label, const QByteArray& secret,
                        std::function<void(bool)> completion);
  void lookupSecretAsync(const SecretAttributes& attributes,
                         std::function<void(std::optional<QByteArray>)> completion);
  void removeSecretAsync(const SecretAttributes& attributes, std::function<void(bool)> completion);

 protected:
  SecretStore() = default;

  // The backend's own operations; attributes are already checked.
  virtual bool storeItem(const SecretAttributes& attributes, const QString& label,
                         const QByteArray& secret) = 0;
  virtual std::optional<QByteArray> lookupItem(const SecretAttributes& attributes) = 0;
  virtual bool removeItems(const SecretAttributes& attributes) = 0;
  virtual std::vector<Item> searchItems(const SecretAttributes& attributes) = 0;

 private:
  static void runOnSecretsQueue(std::function<void()> block);
  bool writeCredential(const ProtectionSpace& space, const HttpCredential& credential, bool isDefault);
};

}  // namespace tidewell
