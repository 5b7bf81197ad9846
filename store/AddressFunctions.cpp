/*
 * Decides which texts count as feed addresses, finds and removes stored HTTP credentials for a
 * server, and finds or creates folders (Category objects). Credential lookups match stored
 * protection spaces by scheme, host and port, and keep the first credential of each realm.
 * findOrCreateCategory first consults a process-wide remembered folder (object ID plus guid, under
 * a mutex), then fetches, then inserts. Every path that returns a folder updates the remembered
 * folder, and clearLastCategory empties it.
 */
#include "store/AddressFunctions.h"

#include <QMutex>
#include <QStringDecoder>

#include <algorithm>

#include <array>

#include "platform/defaults/UserDefaults.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/secrets/SecretStore.h"
#include "platform/text/Graphemes.h"
#include "store/Category.h"
#include "store/CheckedFetch.h"
#include "store/LogWriter.h"
#include "store/ViewState.h"

namespace tidewell::StorageCommon {

namespace {

constexpr qsizetype kLongestPlainName = 32;

bool beginsWithSourceMarker(const QString& text) {
  // Only the first character is tested; an empty text has no marker.
  static const std::array<QChar, 4> markers{u'$', u'~', u'!', u'^'};
  return !text.isEmpty() && std::find(markers.begin(), markers.end(), text.front()) != markers.end();
}

// Strict Base64 (the standard alphabet, "=" fill to a multiple of four) holding UTF-8.
std::optional<QString> decodedBase64Text(const QString& text) {
  // The length must be a multiple of four, so the "=" fill is required.
  if (text.isEmpty() || text.size() % 4 != 0) return std::nullopt;
  // Characters outside Latin-1 become "?", which the aborting decode rejects.
  const auto decoded =
      QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString result = utf8.decode(*decoded);
  // Invalid UTF-8 gives none rather than replacement characters. For example, "JGFi" decodes to
  // "$ab", which then counts as a source address.
  if (utf8.hasError()) return std::nullopt;
  return result;
}

// Where a credential applies: the server of the address, port spelled out.
std::optional<ProtectionSpace> protectionSpace(const QUrl& url) {
  if (url.host().isEmpty()) return std::nullopt;
  return ProtectionSpace::forUrl(url);
}

bool sameServer(const ProtectionSpace& stored, const ProtectionSpace& wanted) {
  // Only the stored side is lowered, so the wanted space must already be in lower case to match.
  return stored.scheme.toLower() == wanted.scheme && stored.host.toLower() == wanted.host &&
         stored.port == wanted.port;
}

// The stored spaces of the server, each with its first credential, in the store's order.
std::vector<std::pair<ProtectionSpace, HttpCredential>> firstCredentialsOfServer(
    SecretStore& store, const ProtectionSpace& wanted) {
  std::vector<std::pair<ProtectionSpace, HttpCredential>> found;
  for (const auto& [space, stored] : store.allCredentials()) {
    if (!sameServer(space, wanted)) continue;
    // Spaces of one server differ only by realm.
    const bool spaceSeen = std::any_of(found.begin(), found.end(), [&realm = space.realm](const auto& entry) {
      return entry.first.realm == realm;
    });
    // The first credential met for each realm wins; later credentials under the same realm are
    // ignored.
    if (!spaceSeen) found.emplace_back(space, stored);
  }
  return found;
}

struct RememberedFolder {
  QMutex mutex;
  std::optional<ObjectID> objectID;
  QString guid;
};

RememberedFolder& lastCategory() {
  // Allocated on the heap and never freed, so it stays usable during static destruction.
  static auto* folder = new RememberedFolder;
  return *folder;
}

void rememberFolder(const Category& folder) {
  QMutexLocker locker(&lastCategory().mutex);
  lastCategory().objectID = folder.objectID();
  lastCategory().guid = folder.guid().value_or(QString());
}

// The remembered folder in the caller's own context, without a fetch; none when
// it is another guid, gone, or an unsaved folder of another context.
Category* rememberedFolder(ManagedObjectContext& context, const QString& guid) {
  std::optional<ObjectID> objectID;
  {
    QMutexLocker locker(&lastCategory().mutex);
    // The guid is compared under the lock; the object lookup that follows runs without it.
    if (lastCategory().guid != guid) return nullptr;
    objectID = lastCategory().objectID;
  }
  if (!objectID) return nullptr;
  // registeredObject only looks at objects already in this context. existingObject is the fallback
  // for a folder saved from elsewhere.
  ManagedObject* object = context.registeredObject(*objectID);
  if (!object) object = context.existingObject(*objectID);
  auto* folder = qobject_cast<Category*>(object);
  // A folder that was deleted, or whose guid changed since it was remembered, is not reused.
  if (!folder || folder->isDeleted() || folder->guid() != guid) return nullptr;
  return folder;
}

Category* insertFolder(ManagedObjectContext& context, const QString& text, qint64 position, bool recount) {
  auto* folder = context.insertNewObject<Category>(Category::entity());
  folder->setGuid(text);
  folder->setTitle(text);
  folder->setSystem(false);
  folder->setCreated(QDateTime::currentDateTime());
  // -1 marks the new folder as not yet in iCloud.
  folder->setSync(-1);
  if (recount || position < 1) {
    const qint64 userFolders =
        context.count(FetchRequest(Category::entity(), Predicate::fromFormat(QStringLiteral("system == 0"))));
    // The count of user folders (system == 0) becomes the position. max keeps a negative count
    // from being used.
    position = std::max<qint64>(userFolders, 0);
  }
  folder->setPosition(position);
  return folder;
}

}  // namespace

bool isAddressLike(const QString& text) {
  // Counting graphemes rather than code units means 33 user-perceived characters trigger this,
  // however they are encoded.
  if (graphemeCount(text) > kLongestPlainName) return true;
  const QString lowered = text.toLower();
  // Matching is on the lower-cased text, so "HTTPS:" qualifies too.
  return std::any_of(addressPrefixes().begin(), addressPrefixes().end(),
                     [&](const QString& prefix) { return lowered.startsWith(prefix); });
}

bool isSourceAddress(const QString& text) {
  if (isAddressLike(text) || beginsWithSourceMarker(text)) return true;
  const std::optional<QString> decoded = decodedBase64Text(text);
  // A Base64 text qualifies only if what it decodes to would qualify by itself.
  return decoded && (beginsWithSourceMarker(*decoded) || isAddressLike(*decoded));
}

QString itemZoneName(const QString& feedGuid) {
  return isAddressLike(feedGuid) ? feedGuid : sharedItemZoneName;
}

std::optional<HttpCredential> credential(const QUrl& url) {
  return credential(url, SecretStore::shared());
}

std::optional<HttpCredential> credential(const QUrl& url, SecretStore& store) {
  const std::optional<ProtectionSpace> space = protectionSpace(url);
  if (!space) return std::nullopt;
  if (auto stored = store.defaultCredential(*space)) return stored;
  const auto found = firstCredentialsOfServer(store, *space);
  if (found.empty()) return std::nullopt;
  // With no default credential, the first server space in store order supplies its first
  // credential.
  return found.front().second;
}

void removeCredentials(const QUrl& url, const HttpCredential& credential) {
  removeCredentials(url, credential, SecretStore::shared());
}

void removeCredentials(const QUrl& url, const HttpCredential& credential, SecretStore& store) {
  const std::optional<ProtectionSpace> space = protectionSpace(url);
  if (!space) return;
  for (const auto& [storedSpace, first] : firstCredentialsOfServer(store, *space)) {
    // Only spaces whose first credential has the same user are touched. Just the first such space
    // loses that user, then the loop stops.
    if (first.user != credential.user) continue;
    store.removeCredential(storedSpace, credential.user);
    return;
  }
}

Category* findOrCreateCategory(ManagedObjectContext& context, const QString& text, bool byTitle,
                               qint64 position, bool recount, StoreError* error) {
  // The remembered folder is checked by guid only, even when byTitle is set.
  if (Category* known = rememberedFolder(context, text)) return known;

  const Predicate predicate =
      byTitle ? Predicate::fromFormat(QStringLiteral("guid == %@ OR title == %@"), {text, text})
              : Predicate::fromFormat(QStringLiteral("guid == %@"), {text});
  StoreError fetchError;
  const auto rows = checkedFetch(context, FetchRequest(Category::entity(), predicate), fetchError);
  if (!rows) {
    if (UserDefaults::standard().boolForKey(QStringLiteral("defaultEnableLogging")))
      log(QStringLiteral("Something went wrong while getting the category"));
    // The error is copied out only when the caller passed a place for it.
    if (error) *error = fetchError;
    return nullptr;
  }
  if (!rows->empty()) {
    // With several matches the first row is taken, whatever the sort.
    auto* folder = qobject_cast<Category*>(rows->front());
    if (folder) rememberFolder(*folder);
    return folder;
  }
  Category* folder = insertFolder(context, text, position, recount);
  rememberFolder(*folder);
  return folder;
}

void clearLastCategory() {
  QMutexLocker locker(&lastCategory().mutex);
  lastCategory().objectID.reset();
  lastCategory().guid.clear();
}

}  // namespace tidewell::StorageCommon
