#include "platform/defaults/PersistentDomain.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHash>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/defaults/PropertyList.h"
#include "platform/paths/Paths.h"

namespace tidewell {

Q_LOGGING_CATEGORY(defaultsLog, "tidewell.defaults")

namespace {

QString systemError(int code) {
  return QString::fromLocal8Bit(std::strerror(code));
}

// An exclusive flock on the companion lock file. The preferences file itself
// cannot carry the lock because every write replaces it with a new inode.
class ExclusiveFileLock {
 public:
  explicit ExclusiveFileLock(const QString& path) {
    descriptor_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor_ < 0) {
      error_ = errno;
      return;
    }
    int result = 0;
    do {
      result = ::flock(descriptor_, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
      error_ = errno;
      ::close(descriptor_);
      descriptor_ = -1;
    }
  }
  ~ExclusiveFileLock() {
    if (descriptor_ >= 0) ::close(descriptor_);  // closing releases the lock
  }
  ExclusiveFileLock(const ExclusiveFileLock&) = delete;
  ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;

  bool isLocked() const { return descriptor_ >= 0; }
  QString errorText() const { return systemError(error_); }

 private:
  int descriptor_ = -1;
  int error_ = 0;
};

QStringList changedKeys(const QVariantMap& before, const QVariantMap& after) {
  QStringList keys;
  for (auto it = before.cbegin(); it != before.cend(); ++it)
    if (!after.contains(it.key()) || after.value(it.key()) != it.value()) keys.append(it.key());
  for (auto it = after.cbegin(); it != after.cend(); ++it)
    if (!before.contains(it.key())) keys.append(it.key());
  return keys;
}

}  // namespace

std::shared_ptr<PersistentDomain> PersistentDomain::forFile(const QString& filePath) {
  // Left to the end of the process on purpose: domains may outlive main().
  static auto* registryMutex = new QMutex;
  static auto* registry = new QHash<QString, std::weak_ptr<PersistentDomain>>;

  const QString path = QFileInfo(filePath).absoluteFilePath();
  QMutexLocker locker(registryMutex);
  if (auto existing = registry->value(path).lock()) return existing;
  std::shared_ptr<PersistentDomain> domain(new PersistentDomain(path));
  registry->insert(path, domain);
  domain->startWatching();
  return domain;
}

PersistentDomain::PersistentDomain(const QString& filePath) : filePath_(filePath) {
  const QString folder = QFileInfo(filePath_).absolutePath();
  QString errorText;
  if (!QFileInfo::exists(folder) && !Paths::ensureFolder(folder, 0700, &errorText))
    qCWarning(defaultsLog).noquote() << errorText;
}

PersistentDomain::~PersistentDomain() {
  if (!watcher_) return;
  if (watcher_->thread() == QThread::currentThread())
    delete watcher_;
  else
    watcher_->deleteLater();
}

QVariant PersistentDomain::value(const QString& key) {
  QStringList changed;
  QVariant result;
  {
    QMutexLocker locker(&mutex_);
    changed = reloadIfChangedLocked();
    result = values_.value(key);
  }
  notify(changed);
  return result;
}

QVariantMap PersistentDomain::values() {
  QStringList changed;
  QVariantMap result;
  {
    QMutexLocker locker(&mutex_);
    changed = reloadIfChangedLocked();
    result = values_;
  }
  notify(changed);
  return result;
}

bool PersistentDomain::set(const QString& key, const QVariant& value) {
  QVariant stored;
  if (value.isValid()) {
    // Taken through the file's own format, so that what this process holds is
    // exactly what any other process will read (XML keeps dates to the second).
    stored = PropertyList::read(PropertyList::writeXml(value));
    if (!stored.isValid()) {
      qCWarning(defaultsLog).noquote()
          << QStringLiteral("Not storing the preference %1: a %2 cannot be kept in a property list.")
                 .arg(key, QString::fromLatin1(value.typeName()));
      return false;
    }
  }
  QStringList changed;
  bool written = false;
  {
    QMutexLocker locker(&mutex_);
    // The value the file holds already (as read now: another process may have
    // changed it) is not written again: a write syncs the file to disk, which on a
    // busy disk takes milliseconds, and a start sets several values to what they were.
    if (pendingChanges_.isEmpty()) {
      changed = reloadIfChangedLocked();
      if (diskValues_.contains(key) == stored.isValid() && diskValues_.value(key) == stored) written = true;
    }
    if (!written) {
      pendingChanges_.insert(key, stored);
      changed += writePendingLocked();
      changed.removeDuplicates();
      written = pendingChanges_.isEmpty();
    }
  }
  // Like key-value observing, a write is announced even when it stored the value already there.
  changed.removeAll(key);
  changed.prepend(key);
  notify(changed);
  return written;
}

bool PersistentDomain::synchronize() {
  QStringList changed;
  bool written = false;
  {
    QMutexLocker locker(&mutex_);
    changed = pendingChanges_.isEmpty() ? reloadIfChangedLocked() : writePendingLocked();
    written = pendingChanges_.isEmpty();
  }
  notify(changed);
  return written;
}

quint64 PersistentDomain::addListener(Listener listener) {
  QMutexLocker locker(&listenersMutex_);
  const quint64 token = nextListenerToken_++;
  listeners_.emplace(token, std::make_shared<Listener>(std::move(listener)));
  return token;
}

void PersistentDomain::removeListener(quint64 token) {
  QMutexLocker locker(&listenersMutex_);
  listeners_.erase(token);
}

PersistentDomain::FileVersion PersistentDomain::currentVersion() const {
  struct stat status {};
  if (::stat(QFile::encodeName(filePath_).constData(), &status) != 0) return {};
  return FileVersion::of(status);
}

PersistentDomain::FileVersion PersistentDomain::FileVersion::of(const struct stat& status) {
  return FileVersion{true,
                     static_cast<quint64>(status.st_dev),
                     static_cast<quint64>(status.st_ino),
                     static_cast<qint64>(status.st_size),
                     status.st_mtim.tv_sec * 1000000000LL + status.st_mtim.tv_nsec,
                     status.st_ctim.tv_sec * 1000000000LL + status.st_ctim.tv_nsec};
}

PersistentDomain::FileContents PersistentDomain::readFile() const {
  FileContents contents;
  const int descriptor = ::open(QFile::encodeName(filePath_).constData(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    if (errno != ENOENT) {
      qCWarning(defaultsLog).noquote()
          << QStringLiteral("Could not read the preferences %1 (%2); using none until the next change.")
                 .arg(filePath_, systemError(errno));
      contents.version = currentVersion();
    }
    return contents;
  }
  // The version is taken from the open file so that it always matches the bytes read.
  struct stat status {};
  if (::fstat(descriptor, &status) == 0) contents.version = FileVersion::of(status);
  QFile file;
  file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
  const QByteArray bytes = file.readAll();
  if (bytes.isEmpty()) return contents;
  const QVariant root = PropertyList::read(bytes);
  if (root.metaType().id() != QMetaType::QVariantMap) {
    contents.damaged = true;
    return contents;
  }
  contents.values = root.toMap();
  return contents;
}

bool PersistentDomain::writeFile(const QVariantMap& values, QString* errorText) const {
  const QByteArray bytes = PropertyList::writeXml(values);
  if (bytes.isEmpty()) {
    *errorText = QStringLiteral("the values could not be encoded");
    return false;
  }
  QSaveFile file(filePath_);
  file.setDirectWriteFallback(false);
  if (!file.open(QIODevice::WriteOnly)) {
    *errorText = file.errorString();
    return false;
  }
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  if (file.write(bytes) != bytes.size() || !file.commit()) {
    *errorText = file.errorString();
    return false;
  }
  return true;
}

QStringList PersistentDomain::reloadIfChangedLocked() {
  if (currentVersion() == version_) return {};
  FileContents contents = readFile();
  if (contents.damaged) contents.version = setAsideDamagedFile(contents.version);
  return adoptLocked(contents.values, contents.version);
}

// A file that is not a property list is renamed with the date, so the next
// write does not overwrite what someone may still want to recover, and the
// registered defaults apply meanwhile. Returns the version the path has now.
PersistentDomain::FileVersion PersistentDomain::setAsideDamagedFile(const FileVersion& damagedVersion) const {
  std::optional<ExclusiveFileLock> lock;
  if (!holdingFileLock_) lock.emplace(filePath_ + QStringLiteral(".lock"));
  // Another process may have replaced the damaged file with a sound one meanwhile.
  if (currentVersion() != damagedVersion) return damagedVersion;
  const QString setAsidePath =
      filePath_ + QStringLiteral(".damaged-") +
      QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd-HHmmss-zzz"));
  if (::rename(QFile::encodeName(filePath_).constData(), QFile::encodeName(setAsidePath).constData()) != 0) {
    qCWarning(defaultsLog).noquote()
        << QStringLiteral("The preferences %1 are damaged and could not be set aside (%2); using none.")
               .arg(filePath_, systemError(errno));
    return damagedVersion;
  }
  qCWarning(defaultsLog).noquote()
      << QStringLiteral("The preferences %1 are damaged; set aside as %2; the registered values apply.")
             .arg(filePath_, setAsidePath);
  return currentVersion();
}

// Read-modify-write under the lock: only the keys changed here are applied to
// what is on disk now, so a key another process wrote a moment ago survives.
QStringList PersistentDomain::writePendingLocked() {
  ExclusiveFileLock lock(filePath_ + QStringLiteral(".lock"));
  if (!lock.isLocked()) {
    qCWarning(defaultsLog).noquote()
        << QStringLiteral("Could not lock the preferences %1 (%2); the change is kept until the next write.")
               .arg(filePath_, lock.errorText());
    return adoptLocked(diskValues_, version_);
  }
  holdingFileLock_ = true;
  QStringList changed = reloadIfChangedLocked();
  holdingFileLock_ = false;
  const QVariantMap merged = withPendingChanges(diskValues_);
  QString errorText;
  if (writeFile(merged, &errorText)) {
    pendingChanges_.clear();
    changed += adoptLocked(merged, currentVersion());
  } else {
    qCWarning(defaultsLog).noquote()
        << QStringLiteral("Could not save the preferences %1 (%2); the change is kept until the next write.")
               .arg(filePath_, errorText);
    changed += adoptLocked(diskValues_, version_);
  }
  changed.removeDuplicates();
  return changed;
}

QStringList PersistentDomain::adoptLocked(const QVariantMap& diskValues, const FileVersion& version) {
  diskValues_ = diskValues;
  version_ = version;
  const QVariantMap values = withPendingChanges(diskValues_);
  const QStringList keys = changedKeys(values_, values);
  values_ = values;
  return keys;
}

QVariantMap PersistentDomain::withPendingChanges(QVariantMap values) const {
  for (auto it = pendingChanges_.cbegin(); it != pendingChanges_.cend(); ++it) {
    if (it.value().isValid())
      values.insert(it.key(), it.value());
    else
      values.remove(it.key());
  }
  return values;
}

void PersistentDomain::notify(const QStringList& keys) {
  if (keys.isEmpty()) return;
  std::vector<std::shared_ptr<Listener>> listeners;
  {
    QMutexLocker locker(&listenersMutex_);
    for (const auto& entry : listeners_) listeners.push_back(entry.second);
  }
  for (const auto& listener : listeners) (*listener)(keys);
}

void PersistentDomain::refresh() {
  QStringList changed;
  {
    QMutexLocker locker(&mutex_);
    changed = reloadIfChangedLocked();
  }
  notify(changed);
}

void PersistentDomain::startWatching() {
  auto* application = QCoreApplication::instance();
  if (!application) return;
  std::weak_ptr<PersistentDomain> weakSelf = weak_from_this();
  auto createWatcher = [weakSelf] {
    auto self = weakSelf.lock();
    if (!self) return;
    self->watcher_ = new QFileSystemWatcher;
    auto onChange = [weakSelf] {
      if (auto domain = weakSelf.lock()) {
        domain->refresh();
        domain->rewatch();
      }
    };
    QObject::connect(self->watcher_, &QFileSystemWatcher::directoryChanged, self->watcher_, onChange);
    QObject::connect(self->watcher_, &QFileSystemWatcher::fileChanged, self->watcher_, onChange);
    self->rewatch();
  };
  // The watcher needs an event loop; the main thread is the one sure to run one.
  if (QThread::currentThread() == application->thread())
    createWatcher();
  else
    QMetaObject::invokeMethod(application, createWatcher, Qt::QueuedConnection);
}

// Every write replaces the file, which ends a watch on the old one; the folder
// watch sees the replacement and the file watch is set up again here.
void PersistentDomain::rewatch() {
  if (!watcher_) return;
  const QString folder = QFileInfo(filePath_).absolutePath();
  if (!watcher_->directories().contains(folder) && QFileInfo::exists(folder)) watcher_->addPath(folder);
  if (!watcher_->files().contains(filePath_) && QFileInfo::exists(filePath_)) watcher_->addPath(filePath_);
}

}  // namespace tidewell
