/*
 * Keeps the process-wide view values in one heap-allocated struct behind one mutex. Every getter
 * copies a field out under the lock, and every setter copies a value in, through two
 * member-pointer templates. The sidebar selection is stored as a guid plus a feed flag and turned
 * back into a managed object by fetching it from a context. A reader that runs before any setter
 * gets the struct's initialisers.
 */
#include "store/ViewState.h"

#include <QMutex>

#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/runtime/NotificationCenter.h"
#include "store/Category.h"
#include "store/Channel.h"
#include "store/CoreDataStackManager.h"
#include "store/NotificationNames.h"

namespace tidewell::StorageCommon {

namespace {

// One struct for all values, so a single lock covers every field. relativeDateReference starts at
// the moment state() first builds the struct, not at a later day change.
struct SharedViewState {
  unsigned theme = 0;
  bool darkMode = false;
  qint64 sortField = 0;
  qint64 sortDirection = 0;
  RememberedSource rememberedSource;
  qint64 latestNewsCount = 0;
  qint64 unreadItemsCount = 0;
  QString userAgent = QStringLiteral(
      "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
      "Tidewell/2.0");
  QString webAgent = QStringLiteral(
      "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
      "Version/13.1.1 Safari/605.1.15");
  QStringList customReaderFinalHosts;
  QStringList customReaderDomains;
  QDateTime relativeDateReference = QDateTime::currentDateTime();
  QString relativeDateCache = QStringLiteral("Today");
};

// Left to the end of the process: background operations may still read while it exits.
QMutex& stateMutex() {
  static auto* mutex = new QMutex;
  return *mutex;
}

SharedViewState& state() {
  // Never deleted, like the mutex, so a reader that runs late during exit still finds it.
  // Function-local static initialisation runs once even when several threads call at the same
  // time.
  static auto* shared = new SharedViewState;
  return *shared;
}

// Copies the field while holding the lock, so the caller gets a whole value. The copy does not
// follow writes made after the lock is released.
template <typename T>
T read(T SharedViewState::*member) {
  QMutexLocker locker(&stateMutex());
  return state().*member;
}

// Assigns under the same lock that read() takes, so a concurrent read returns either the old or
// the new value of this field.
template <typename T>
void write(T SharedViewState::*member, const T& value) {
  QMutexLocker locker(&stateMutex());
  state().*member = value;
}

}  // namespace

unsigned theme() {
  return read(&SharedViewState::theme);
}

void setTheme(unsigned value, bool notify) {
  if (value <= 5) write(&SharedViewState::theme, value);
  if (notify) NotificationCenter::defaultCenter().post(NotificationName::themeChanged);
}

bool darkMode() {
  return read(&SharedViewState::darkMode);
}

void setDarkMode(bool dark) {
  write(&SharedViewState::darkMode, dark);
}

qint64 sortField() {
  return read(&SharedViewState::sortField);
}

void setSortField(qint64 field) {
  write(&SharedViewState::sortField, field);
}

qint64 sortDirection() {
  return read(&SharedViewState::sortDirection);
}

void setSortDirection(qint64 direction) {
  write(&SharedViewState::sortDirection, direction);
}

RememberedSource rememberedSource() {
  return read(&SharedViewState::rememberedSource);
}

void setRememberedSource(const RememberedSource& source) {
  write(&SharedViewState::rememberedSource, source);
}

void rememberSelectedSource(const ManagedObject* source) {
  // Starts with no guid and isFeed false. A Category keeps false, and only a Channel sets true.
  // Null or any other object stays guid-less, which selectedSource() treats as nothing remembered.
  RememberedSource remembered{std::nullopt, false};
  if (const auto* channel = qobject_cast<const Channel*>(source))
    remembered = {channel->guid(), true};
  else if (const auto* folder = qobject_cast<const Category*>(source))
    remembered.guid = folder->guid();
  // A single setter call writes guid and flag under one lock, so no reader pairs a new guid with
  // an old flag.
  setRememberedSource(remembered);
}

ManagedObject* selectedSource() {
  return selectedSource(*CoreDataStackManager::shared().managedObjectContext());
}

ManagedObject* selectedSource(ManagedObjectContext& viewContext) {
  // Read once, so the entity and the guid of the fetch come from the same write, even if another
  // thread changes the selection meanwhile.
  const RememberedSource remembered = rememberedSource();
  if (!remembered.guid) return nullptr;
  FetchRequest request(remembered.isFeed ? Channel::entity() : Category::entity(),
                       Predicate::fromFormat(QStringLiteral("guid == %@"), {*remembered.guid}));
  // Only one row is wanted; if several rows share the guid, the first the fetch yields is
  // returned.
  request.fetchLimit = 1;
  StoreError error;
  const std::vector<ManagedObject*> rows = viewContext.fetch(request, &error);
  // A non-empty error message marks a failed fetch, and an empty result means the row is gone
  // since it was remembered; both give nullptr.
  if (!error.message.isEmpty() || rows.empty()) return nullptr;
  return rows.front();
}

qint64 latestNewsCount() {
  return read(&SharedViewState::latestNewsCount);
}

void setLatestNewsCount(qint64 count) {
  write(&SharedViewState::latestNewsCount, count);
}

qint64 unreadItemsCount() {
  return read(&SharedViewState::unreadItemsCount);
}

void setUnreadItemsCount(qint64 count) {
  write(&SharedViewState::unreadItemsCount, count);
}

QString userAgent() {
  return read(&SharedViewState::userAgent);
}

void setUserAgent(const QString& agent) {
  write(&SharedViewState::userAgent, agent);
}

QString webAgent() {
  return read(&SharedViewState::webAgent);
}

void setWebAgent(const QString& agent) {
  write(&SharedViewState::webAgent, agent);
}

QStringList customReaderFinalHosts() {
  return read(&SharedViewState::customReaderFinalHosts);
}

void setCustomReaderFinalHosts(const QStringList& hosts) {
  write(&SharedViewState::customReaderFinalHosts, hosts);
}

QStringList customReaderDomains() {
  return read(&SharedViewState::customReaderDomains);
}

void setCustomReaderDomains(const QStringList& domains) {
  write(&SharedViewState::customReaderDomains, domains);
}

void appendCustomReaderDomains(const QStringList& domains) {
  // Holds the lock across the read and the write. A read() followed by a write() would release it
  // in between.
  QMutexLocker locker(&stateMutex());
  state().customReaderDomains += domains;
}

QDateTime relativeDateReference() {
  return read(&SharedViewState::relativeDateReference);
}

void setRelativeDateReference(const QDateTime& reference) {
  write(&SharedViewState::relativeDateReference, reference);
}

QString relativeDateCache() {
  return read(&SharedViewState::relativeDateCache);
}

void setRelativeDateCache(const QString& text) {
  write(&SharedViewState::relativeDateCache, text);
}

const QStringList& addressPrefixes() {
  // Built once on the first call. The returned reference stays valid for the rest of the process.
  static const QStringList prefixes{QStringLiteral("https:"), QStringLiteral("http:"), QStringLiteral("@"),
                                    QStringLiteral("#")};
  return prefixes;
}

}  // namespace tidewell::StorageCommon
