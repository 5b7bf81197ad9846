/*
 * Keeps the shared key-value store in a PersistentDomain file in the cloud container folder. Reads
 * go straight to the domain, and the typed getters check the stored value's type. Every write goes
 * through setObject, which marks the key this thread is writing. The listener the constructor
 * registers then drops that key and announces only the keys left, through both the Qt signal and
 * the default notification centre.
 */
#include "platform/clouddb/UbiquitousKeyValueStore.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include "platform/defaults/PersistentDomain.h"
#include "platform/paths/Paths.h"
#include "platform/runtime/NotificationCenter.h"

namespace tidewell {

Q_LOGGING_CATEGORY(keyValueStoreLog, "tidewell.clouddb.keyvalue")

const QString UbiquitousKeyValueStore::didChangeExternallyNotification =
    QStringLiteral("NSUbiquitousKeyValueStoreDidChangeExternallyNotification");
const QString UbiquitousKeyValueStore::changedKeysKey =
    QStringLiteral("NSUbiquitousKeyValueStoreChangedKeysKey");
const QString UbiquitousKeyValueStore::changeReasonKey =
    QStringLiteral("NSUbiquitousKeyValueStoreChangeReasonKey");
const QString UbiquitousKeyValueStore::fileName = QStringLiteral("KeyValueStore.plist");

namespace {

// The key this thread is writing right now. The shared file announces every
// write to all its listeners; this one is ours, not another machine's.
thread_local const QString* keyBeingStored = nullptr;

// Saves the previous marker and restores it on destruction, so a nested write on the same thread
// leaves the outer key marked again once it ends.
class StoringKey {
 public:
  explicit StoringKey(const QString& key) : previous_(keyBeingStored) { keyBeingStored = &key; }
  ~StoringKey() { keyBeingStored = previous_; }
  StoringKey(const StoringKey&) = delete;
  StoringKey& operator=(const StoringKey&) = delete;

 private:
  const QString* previous_;
};

// A folder that cannot be made is only logged; the file path is returned anyway and the domain is
// built over it.
QString prepareContainer(const QString& containerFolder) {
  QString errorText;
  if (!Paths::ensureFolder(containerFolder, 0700, &errorText))
    qCWarning(keyValueStoreLog).noquote()
        << QStringLiteral("Could not prepare the cloud container %1: %2").arg(containerFolder, errorText);
  return containerFolder + QLatin1Char('/') + UbiquitousKeyValueStore::fileName;
}

// No conversion is done, so a number stored under a key reads as none through stringForKey, not as
// its text.
template <typename T>
std::optional<T> exactly(const QVariant& value, QMetaType::Type type) {
  if (value.metaType().id() != type) return std::nullopt;
  return value.value<T>();
}

}  // namespace

UbiquitousKeyValueStore& UbiquitousKeyValueStore::defaultStore() {
  // Never destroyed: background operations may still write while the process exits.
  static UbiquitousKeyValueStore* const instance = [] {
    auto* store = new UbiquitousKeyValueStore(Paths::cloudContainer());
    // Gives the store the application thread's affinity rather than that of whichever thread first
    // asked; without a QCoreApplication it stays where it was made.
    if (auto* application = QCoreApplication::instance()) store->moveToThread(application->thread());
    return store;
  }();
  return *instance;
}

UbiquitousKeyValueStore::UbiquitousKeyValueStore(const QString& containerFolder, QObject* parent)
    : QObject(parent), domain_(PersistentDomain::forFile(prepareContainer(containerFolder))) {
  // The filter compares by value: if the listener receives ["a","b"] while this thread stores "a",
  // only ["b"] is announced. Every such change is reported as ServerChange.
  listenerToken_ = domain_->addListener([this](const QStringList& keys) {
    QStringList external = keys;
    if (keyBeingStored) external.removeAll(*keyBeingStored);
    if (!external.isEmpty()) announceExternalChange(external, ChangeReason::ServerChange);
  });
}

// domain_ is shared and may outlive this store, so the listener capturing `this` must be removed
// first.
UbiquitousKeyValueStore::~UbiquitousKeyValueStore() {
  domain_->removeListener(listenerToken_);
}

QString UbiquitousKeyValueStore::filePath() const {
  return domain_->filePath();
}

QVariant UbiquitousKeyValueStore::objectForKey(const QString& key) const {
  return domain_->value(key);
}

qint64 UbiquitousKeyValueStore::longLongForKey(const QString& key) const {
  const QVariant value = objectForKey(key);
  switch (value.metaType().id()) {
    case QMetaType::LongLong:
    case QMetaType::Bool:
      return value.toLongLong();
    case QMetaType::Double:
      return static_cast<qint64>(qBound(-9.2e18, value.toDouble(), 9.2e18));
    default:
      return 0;
  }
}

// A LongLong beyond 2^53 loses precision when read as a double.
double UbiquitousKeyValueStore::doubleForKey(const QString& key) const {
  const QVariant value = objectForKey(key);
  switch (value.metaType().id()) {
    case QMetaType::LongLong:
    case QMetaType::Bool:
    case QMetaType::Double:
      return value.toDouble();
    default:
      return 0.0;
  }
}

// Any nonzero number is true, for example 0.5. A string such as "true" reads as false, because
// doubleForKey returns 0 for it.
bool UbiquitousKeyValueStore::boolForKey(const QString& key) const {
  return doubleForKey(key) != 0.0;
}

std::optional<QString> UbiquitousKeyValueStore::stringForKey(const QString& key) const {
  return exactly<QString>(objectForKey(key), QMetaType::QString);
}

std::optional<QByteArray> UbiquitousKeyValueStore::dataForKey(const QString& key) const {
  return exactly<QByteArray>(objectForKey(key), QMetaType::QByteArray);
}

std::optional<QDateTime> UbiquitousKeyValueStore::dateForKey(const QString& key) const {
  return exactly<QDateTime>(objectForKey(key), QMetaType::QDateTime);
}

std::optional<QVariantList> UbiquitousKeyValueStore::arrayForKey(const QString& key) const {
  return exactly<QVariantList>(objectForKey(key), QMetaType::QVariantList);
}

std::optional<QVariantMap> UbiquitousKeyValueStore::dictionaryForKey(const QString& key) const {
  return exactly<QVariantMap>(objectForKey(key), QMetaType::QVariantMap);
}

QVariantMap UbiquitousKeyValueStore::dictionaryRepresentation() const {
  return domain_->values();
}

// The marker lives only while domain_->set runs, so only listener calls made during that call are
// treated as this thread's own; a report arriving later is announced.
void UbiquitousKeyValueStore::setObject(const QVariant& value, const QString& key) {
  const StoringKey storing(key);
  domain_->set(key, value);
}

void UbiquitousKeyValueStore::setLongLong(qint64 value, const QString& key) {
  setObject(value, key);
}

void UbiquitousKeyValueStore::setDouble(double value, const QString& key) {
  setObject(value, key);
}

void UbiquitousKeyValueStore::setBool(bool value, const QString& key) {
  setObject(value, key);
}

void UbiquitousKeyValueStore::setString(const QString& value, const QString& key) {
  setObject(value, key);
}

// Removal is a write of an invalid QVariant and is marked as this thread's own write like any
// other.
void UbiquitousKeyValueStore::removeObjectForKey(const QString& key) {
  setObject(QVariant(), key);
}

bool UbiquitousKeyValueStore::synchronize() {
  return domain_->synchronize();
}

// The reason travels in the user info as its int value, so ServerChange is posted as 0.
void UbiquitousKeyValueStore::announceExternalChange(const QStringList& keys, ChangeReason reason) {
  emit didChangeExternally(keys, reason);
  NotificationCenter::defaultCenter().post(
      didChangeExternallyNotification, Notification::objectFor(this),
      {{changedKeysKey, keys}, {changeReasonKey, static_cast<int>(reason)}});
}

}  // namespace tidewell
