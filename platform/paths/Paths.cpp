/*
 * Works out the program's folders from absolute environment overrides or Qt's standard locations,
 * and creates folders and files with owner-only permissions. Each location is resolved afresh on
 * every call and is never created by the lookup. ensureFolder builds the path one component at a
 * time, and writeOwnerOnlyFile writes to a side file that it then renames over the target.
 */
#include "platform/paths/Paths.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace tidewell {

namespace {

QString environmentFolder(const char* name) {
  const QString value = qEnvironmentVariable(name);
  // Relative values would depend on the working directory; the XDG rules
  // say to ignore them, and we treat our own overrides the same way.
  return QDir::isAbsolutePath(value) ? QDir::cleanPath(value) : QString();
}

QString locate(const char* overrideName, QStandardPaths::StandardLocation base, const QString& leaf) {
  const QString overridden = environmentFolder(overrideName);
  if (!overridden.isEmpty()) return overridden;
  const QString root = QStandardPaths::writableLocation(base);
  // An empty leaf gives the standard location itself, as documents() asks for.
  return leaf.isEmpty() ? root : root + QLatin1Char('/') + leaf;
}

QString systemError(int code) {
  return QString::fromLocal8Bit(std::strerror(code));
}

bool fail(QString* errorText, const QString& text) {
  if (errorText) *errorText = text;
  return false;
}

bool makeOneFolder(const QString& path, unsigned mode, QString* errorText) {
  const QByteArray native = QFile::encodeName(path);
  // EEXIST is not an error here: an existing entry is checked by the stat that follows.
  if (::mkdir(native.constData(), mode) != 0 && errno != EEXIST)
    return fail(errorText,
                QStringLiteral("Could not create the folder %1: %2").arg(path, systemError(errno)));
  struct stat status {};
  if (::stat(native.constData(), &status) != 0)
    return fail(errorText, QStringLiteral("Could not examine %1: %2").arg(path, systemError(errno)));
  // A file of the same name counts as failure, not as a folder that is already there.
  if (!S_ISDIR(status.st_mode))
    return fail(errorText, QStringLiteral("%1 exists but is not a folder.").arg(path));
  return true;
}

}  // namespace

QString Paths::bundleIdentifier() {
  return QStringLiteral("quorvik.Tidewell");
}

QString Paths::appGroupIdentifier() {
  return QStringLiteral("Q7R2M9K4TX.group.quorvik.Tidewell");
}

QString Paths::cloudContainerIdentifier() {
  return QStringLiteral("iCloud.quorvik.Zivi");
}

QString Paths::applicationSupport() {
  return locate("TIDEWELL_APPLICATION_SUPPORT_DIR", QStandardPaths::GenericDataLocation, bundleIdentifier());
}

QString Paths::documents() {
  return locate("TIDEWELL_DOCUMENTS_DIR", QStandardPaths::DocumentsLocation, QString());
}

QString Paths::caches() {
  return locate("TIDEWELL_CACHES_DIR", QStandardPaths::GenericCacheLocation, bundleIdentifier());
}

QString Paths::appGroup() {
  return locate("TIDEWELL_APP_GROUP_DIR", QStandardPaths::GenericDataLocation, appGroupIdentifier());
}

QString Paths::config() {
  return locate("TIDEWELL_CONFIG_DIR", QStandardPaths::GenericConfigLocation, bundleIdentifier());
}

QString Paths::cloudContainer() {
  const QString overridden = environmentFolder("TIDEWELL_CLOUD_CONTAINER");
  if (!overridden.isEmpty()) return overridden;
  // Without an override this sits below applicationSupport(), so it also follows that folder's
  // override.
  return applicationSupport() + QStringLiteral("/Cloud/") + cloudContainerIdentifier();
}

bool Paths::ensureFolder(const QString& path, unsigned mode, QString* errorText) {
  if (!QDir::isAbsolutePath(path))
    return fail(errorText, QStringLiteral("The folder %1 is not an absolute path.").arg(path));
  const QString target = QDir::cleanPath(path);
  const QStringList parts = target.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  // Cleaning "/" leaves no components, and the root itself is never prepared.
  if (parts.isEmpty()) return fail(errorText, QStringLiteral("The root folder cannot be prepared."));
  QString current;
  for (qsizetype i = 0; i < parts.size(); ++i) {
    // For "/a/b/c" the loop makes "/a", then "/a/b", then "/a/b/c"; only the last one gets mode.
    current += QLatin1Char('/') + parts[i];
    const bool isTarget = i == parts.size() - 1;
    // Folders that already exist keep their permissions; mode 0700 only applies to parents this
    // call creates.
    if (!makeOneFolder(current, isTarget ? mode : 0700, errorText)) return false;
  }
  // mkdir's mode is reduced by the umask and an existing folder keeps its old mode, so the target
  // is set explicitly at the end.
  if (::chmod(QFile::encodeName(target).constData(), mode) != 0)
    return fail(errorText,
                QStringLiteral("Could not set the permissions of %1: %2").arg(target, systemError(errno)));
  return true;
}

bool Paths::isPrivateFolder(const QString& path) {
  struct stat status {};
  // lstat does not follow links, so a link to a folder fails the S_ISDIR test.
  if (::lstat(QFile::encodeName(path).constData(), &status) != 0) return false;
  // Any group or other permission bit, read, write or execute, makes the folder not private.
  return S_ISDIR(status.st_mode) && status.st_uid == ::getuid() && (status.st_mode & 077) == 0;
}

bool Paths::writeOwnerOnlyFile(const QString& path, const QByteArray& data) {
  const QByteArray temporary = QFile::encodeName(path + QStringLiteral(".part"));
  ::unlink(temporary.constData());
  // Mode 0600 applies at creation and O_EXCL refuses to reuse a file, so the data is never
  // readable by others, even briefly.
  const int descriptor = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (descriptor < 0) return false;
  qint64 written = 0;
  while (written < data.size()) {
    const ssize_t count = ::write(descriptor, data.constData() + written, size_t(data.size() - written));
    // Stops on an error or a write of zero; the size check below then reports the short write.
    if (count <= 0) break;
    written += count;
  }
  const bool whole = written == data.size() && ::close(descriptor) == 0;
  // The rename only happens after a complete write and a successful close, so the target is either
  // replaced whole or left alone.
  if (!whole || ::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
    // A short write has not closed the descriptor yet; after a failed close or rename it is
    // already closed.
    if (written != data.size()) ::close(descriptor);
    ::unlink(temporary.constData());
    return false;
  }
  return true;
}

}  // namespace tidewell
