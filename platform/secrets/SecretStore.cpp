/*
 * Builds the public secret operations on the storage hooks each backend overrides. Every public
 * call first passes acceptsAttributes, which refuses an empty query or an unknown attribute name,
 * and only then reaches a hook. Two kinds of item sit on top: service tokens, keyed by kind and
 * service, and HTTP credentials, keyed by kind, lower-cased scheme and host, port, realm and user,
 * with a "default" attribute marking the preferred user of a space. The async variants wrap the
 * same calls in performAsync, and runOnSecretsQueue posts blocks to one executor kept for the
 * process.
 */
#include "platform/secrets/SecretStore.h"

#include <QLoggingCategory>

#include <algorithm>
#include <tuple>

#include "platform/runtime/SerialExecutor.h"
#include "platform/secrets/MemorySecretStore.h"
#include "platform/secrets/SecretServiceStore.h"

namespace tidewell {

namespace {

Q_LOGGING_CATEGORY(secretsLog, "tidewell.secrets")

const QString kindAttribute = QStringLiteral("kind");
const QString serviceAttribute = QStringLiteral("service");
const QString accountAttribute = QStringLiteral("account");
const QString schemeAttribute = QStringLiteral("scheme");
const QString hostAttribute = QStringLiteral("host");
const QString portAttribute = QStringLiteral("port");
const QString realmAttribute = QStringLiteral("realm");
const QString userAttribute = QStringLiteral("user");
const QString defaultAttribute = QStringLiteral("default");

const QString serviceTokenKind = QStringLiteral("service-token");
const QString httpCredentialKind = QStringLiteral("http-credential");
const QString yes = QStringLiteral("true");

// Only the names are logged: values may identify accounts, secrets are never touched here.
bool acceptsAttributes(const SecretAttributes& attributes, const char* operation) {
  if (attributes.isEmpty()) {
    // An empty query would match, and so remove, every item of the application.
    qCWarning(secretsLog) << operation << "refused: no attributes";
    return false;
  }
  // Each key must be one of the nine names the Secret Service schema also declares.
  const QStringList& known = SecretStore::attributeNames();
  for (auto it = attributes.keyBegin(); it != attributes.keyEnd(); ++it) {
    if (!known.contains(*it)) {
      qCWarning(secretsLog) << operation << "refused: unknown attribute" << *it;
      return false;
    }
  }
  return true;
}

SecretAttributes serviceAttributes(const QString& service) {
  return {{kindAttribute, serviceTokenKind}, {serviceAttribute, service}};
}

SecretAttributes spaceAttributes(const ProtectionSpace& space) {
  // Scheme and host are lower-cased so stored and queried items agree whatever case the caller
  // used; port and realm go as given. Example: HTTPS, Example.COM, 443, realm "" gives scheme
  // "https", host "example.com", port "443", realm "".
  return {{kindAttribute, httpCredentialKind},
          {schemeAttribute, space.scheme.toLower()},
          {hostAttribute, space.host.toLower()},
          {portAttribute, QString::number(space.port)},
          {realmAttribute, space.realm}};
}

SecretAttributes credentialAttributes(const ProtectionSpace& space, const QString& user) {
  SecretAttributes attributes = spaceAttributes(space);
  // Adding the user narrows a space to that user's single item.
  attributes.insert(userAttribute, user);
  return attributes;
}

SecretAttributes defaultAttributes(const ProtectionSpace& space) {
  SecretAttributes attributes = spaceAttributes(space);
  // Backends match items carrying all of these, so this finds the default item of a space whatever
  // its user.
  attributes.insert(defaultAttribute, yes);
  return attributes;
}

ProtectionSpace spaceOf(const SecretAttributes& attributes) {
  // A missing or unparsable port reads back as 0 through toInt.
  return {attributes.value(schemeAttribute), attributes.value(hostAttribute),
          attributes.value(portAttribute).toInt(), attributes.value(realmAttribute)};
}

HttpCredential credentialOf(const SecretStore::Item& item) {
  // The secret holds the password as the UTF-8 bytes writeCredential stored.
  return {item.attributes.value(userAttribute), QString::fromUtf8(item.secret)};
}

std::vector<HttpCredential> credentialsOf(const std::vector<SecretStore::Item>& items) {
  std::vector<HttpCredential> credentials;
  for (const auto& item : items) credentials.push_back(credentialOf(item));
  // Sorting by user gives a stable order whatever order the backend returned; defaultCredential
  // takes the first when several items are marked.
  std::sort(credentials.begin(), credentials.end(),
            [](const HttpCredential& a, const HttpCredential& b) { return a.user < b.user; });
  return credentials;
}

QString credentialLabel(const ProtectionSpace& space, const QString& user) {
  QString label =
      QStringLiteral("Tidewell: %1 at %2://%3:%4").arg(user, space.scheme, space.host).arg(space.port);
  if (!space.realm.isEmpty()) label += QStringLiteral(" (%1)").arg(space.realm);
  return label;
}

}  // namespace

const QStringList& SecretStore::attributeNames() {
  static const QStringList names = {kindAttribute,   serviceAttribute, accountAttribute,
                                    schemeAttribute, hostAttribute,    portAttribute,
                                    realmAttribute,  userAttribute,    defaultAttribute};
  return names;
}

SecretStore& SecretStore::shared() {
  // Never destroyed: async work may still reach it while the process ends.
  static SecretStore* const store = []() -> SecretStore* {
    // The backend is chosen once, on the first call of shared(); "memory" selects the in-process
    // store, and any other non-empty value is warned about and ignored.
    const QString backend = qEnvironmentVariable("TIDEWELL_SECRETS_BACKEND");
    if (backend == QLatin1String("memory")) return new MemorySecretStore;
    if (!backend.isEmpty())
      qCWarning(secretsLog) << "unknown secrets backend" << backend << "- using the Secret Service";
    return new SecretServiceStore;
  }();
  return *store;
}

bool SecretStore::storeSecret(const SecretAttributes& attributes, const QString& label,
                              const QByteArray& secret) {
  // The && short-circuits, so the hook is never called with refused attributes.
  return acceptsAttributes(attributes, "store") && storeItem(attributes, label, secret);
}

std::optional<QByteArray> SecretStore::lookupSecret(const SecretAttributes& attributes) {
  if (!acceptsAttributes(attributes, "lookup")) return std::nullopt;
  return lookupItem(attributes);
}

bool SecretStore::removeSecret(const SecretAttributes& attributes) {
  return acceptsAttributes(attributes, "remove") && removeItems(attributes);
}

std::vector<SecretStore::Item> SecretStore::searchSecrets(const SecretAttributes& attributes) {
  if (!acceptsAttributes(attributes, "search")) return {};
  return searchItems(attributes);
}

bool SecretStore::storeServiceToken(const QString& service, const QString& account, const QString& label,
                                    const QByteArray& token) {
  // One item per service: the lookup goes by the service name alone.
  removeSecret(serviceAttributes(service));
  // The account goes only into the stored item; lookups by kind and service still find it whatever
  // account it carries.
  SecretAttributes attributes = serviceAttributes(service);
  attributes.insert(accountAttribute, account);
  return storeSecret(attributes, label, token);
}

std::optional<QByteArray> SecretStore::serviceToken(const QString& service) {
  return lookupSecret(serviceAttributes(service));
}

bool SecretStore::removeServiceToken(const QString& service) {
  return removeSecret(serviceAttributes(service));
}

bool SecretStore::storeCredential(const ProtectionSpace& space, const HttpCredential& credential) {
  // A store keeps an existing default mark: if this user is already the space's default, the new
  // item is written as default again; otherwise it is written without the mark.
  const auto defaults = credentialsOf(searchSecrets(defaultAttributes(space)));
  const bool isDefault = std::any_of(defaults.begin(), defaults.end(), [&](const HttpCredential& other) {
    return other.user == credential.user;
  });
  return writeCredential(space, credential, isDefault);
}

std::vector<HttpCredential> SecretStore::credentials(const ProtectionSpace& space) {
  return credentialsOf(searchSecrets(spaceAttributes(space)));
}

std::optional<HttpCredential> SecretStore::defaultCredential(const ProtectionSpace& space) {
  const auto defaults = credentialsOf(searchSecrets(defaultAttributes(space)));
  if (defaults.empty()) return std::nullopt;
  // The first default in user order; with one marked user this is that user.
  return defaults.front();
}

bool SecretStore::setDefaultCredential(const ProtectionSpace& space, const HttpCredential& credential) {
  // Every other user marked default is rewritten without the mark, then the chosen one is written
  // with it; only that last write decides the result.
  for (const HttpCredential& previous : credentialsOf(searchSecrets(defaultAttributes(space)))) {
    if (previous.user != credential.user) writeCredential(space, previous, false);
  }
  return writeCredential(space, credential, true);
}

bool SecretStore::removeCredential(const ProtectionSpace& space, const QString& user) {
  return removeSecret(credentialAttributes(space, user));
}

std::vector<std::pair<ProtectionSpace, HttpCredential>> SecretStore::allCredentials() {
  std::vector<std::pair<ProtectionSpace, HttpCredential>> all;
  // Querying by kind alone collects HTTP credentials of every space and leaves out service tokens.
  for (const Item& item : searchSecrets({{kindAttribute, httpCredentialKind}}))
    all.emplace_back(spaceOf(item.attributes), credentialOf(item));
  // Orders by space (scheme, host, port, realm) and then by user.
  std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
    return std::tie(a.first.scheme, a.first.host, a.first.port, a.first.realm, a.second.user) <
           std::tie(b.first.scheme, b.first.host, b.first.port, b.first.realm, b.second.user);
  });
  return all;
}

bool SecretStore::writeCredential(const ProtectionSpace& space, const HttpCredential& credential,
                                  bool isDefault) {
  // Removing first keeps one item per user, whatever its default mark was.
  removeSecret(credentialAttributes(space, credential.user));
  SecretAttributes attributes = credentialAttributes(space, credential.user);
  if (isDefault) attributes.insert(defaultAttribute, yes);
  // The password is stored as UTF-8 bytes, which credentialOf decodes with fromUtf8.
  return storeSecret(attributes, credentialLabel(space, credential.user), credential.password.toUtf8());
}

void SecretStore::storeSecretAsync(const SecretAttributes& attributes, const QString& label,
                                   const QByteArray& secret, std::function<void(bool)> completion) {
  // The lambda captures by copy, so attributes, label and secret stay valid while the work waits,
  // whatever happens to the caller's objects.
  performAsync<bool>([=](SecretStore& store) { return store.storeSecret(attributes, label, secret); },
                     std::move(completion));
}

void SecretStore::lookupSecretAsync(const SecretAttributes& attributes,
                                    std::function<void(std::optional<QByteArray>)> completion) {
  performAsync<std::optional<QByteArray>>([=](SecretStore& store) { return store.lookupSecret(attributes); },
                                          std::move(completion));
}

void SecretStore::removeSecretAsync(const SecretAttributes& attributes,
                                    std::function<void(bool)> completion) {
  performAsync<bool>([=](SecretStore& store) { return store.removeSecret(attributes); },
                     std::move(completion));
}

void SecretStore::runOnSecretsQueue(std::function<void()> block) {
  // Never destroyed, like the shared store it serves.
  static SerialExecutor* const queue = new SerialExecutor(QStringLiteral("tidewell.secrets"));
  queue->async(std::move(block));
}

}  // namespace tidewell
