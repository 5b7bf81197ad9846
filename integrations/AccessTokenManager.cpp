/*
 * Keeps each read-later service's token in a SecretStore, the shared one unless a store is passed.
 * load and remove go through the store's service-token calls by service name. save first stores
 * the archived token with service and account attributes, and only then tries to remove the
 * service's other items.
 */
#include "integrations/AccessTokenManager.h"

#include "platform/secrets/SecretStore.h"

namespace tidewell {

namespace {

SecretStore& storeOr(SecretStore* store) {
  return store ? *store : SecretStore::shared();
}

// The attributes the keyring's service tokens carry.
SecretAttributes serviceAttributes(const QString& service) {
  return {{QStringLiteral("kind"), QStringLiteral("service-token")}, {QStringLiteral("service"), service}};
}

}  // namespace

std::optional<AccessToken> AccessTokenManager::load(const QString& service, SecretStore* store) {
  const std::optional<QByteArray> bytes = storeOr(store).serviceToken(service);
  if (!bytes) return std::nullopt;
  return AccessToken::unarchive(*bytes);
}

bool AccessTokenManager::save(const AccessToken& token, const QString& service, const QString& account,
                              const QString& label, SecretStore* store) {
  SecretStore& secrets = storeOr(store);
  const QByteArray archive = token.archive();
  if (archive.isEmpty()) return false;
  // Listed before storing, so the list holds only items that already existed. Example: with an
  // item for account a, saving for b stores b and then removes a. Saving again for a replaces that
  // item, and the loop keeps it because its attributes match.
  const std::vector<SecretStore::Item> previous = secrets.searchSecrets(serviceAttributes(service));
  SecretAttributes attributes = serviceAttributes(service);
  attributes.insert(QStringLiteral("account"), account);
  // An item of the same account is replaced in one step by the keyring itself.
  if (!secrets.storeSecret(attributes, label, archive)) return false;
  for (const SecretStore::Item& item : previous)
    if (item.attributes != attributes) secrets.removeSecret(item.attributes);
  return true;
}

bool AccessTokenManager::remove(const QString& service, SecretStore* store) {
  return storeOr(store).removeServiceToken(service);
}

}  // namespace tidewell
