/*
 * Checks addresses and files before handing them to other programs. The one-argument openUrl
 * passes http or https addresses that have a host, and mailto addresses that have a path, to
 * QDesktopServices. The two-argument one takes only web addresses and launches the desktop entry
 * found for the id. revealFiles asks the file manager on the bus given at construction to show the
 * items, and opens the first item's folder when that call fails.
 */
#include "platform/desktop/Workspace.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>

#include "platform/desktop/DesktopEntry.h"

namespace tidewell {

namespace {

bool isWebAddress(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && !url.host().isEmpty() &&
         (scheme == QStringLiteral("http") || scheme == QStringLiteral("https"));
}

bool isMailAddress(const QUrl& url) {
  return url.isValid() && url.scheme().toLower() == QStringLiteral("mailto") && !url.path().isEmpty();
}

}  // namespace

Workspace::Workspace(const QDBusConnection& bus) : bus_(bus) {}

bool Workspace::openUrl(const QUrl& url) {
  if (!isWebAddress(url) && !isMailAddress(url)) return false;
  return QDesktopServices::openUrl(url);
}

bool Workspace::openUrl(const QUrl& url, const QString& desktopId) {
  if (!isWebAddress(url)) return false;
  const auto application = DesktopEntry::find(desktopId);
  return application && application->launch(url);
}

bool Workspace::isApplicationInstalled(const QString& desktopId) {
  return DesktopEntry::find(desktopId).has_value();
}

// Relative paths are refused, and isFile is false for folders and missing files, so those are
// refused too.
bool Workspace::openLocalFile(const QString& path) {
  const QFileInfo file(path);
  if (!file.isAbsolute() || !file.isFile()) return false;
  return QDesktopServices::openUrl(QUrl::fromLocalFile(file.absoluteFilePath()));
}

void Workspace::revealFiles(const QStringList& paths) const {
  if (paths.isEmpty()) return;
  QStringList uris;
  for (const QString& path : paths)
    uris << QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString();

  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  // The second argument of ShowItems is the startup id, which is left empty.
  call << uris << QString();
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call));
  const QString firstFolder = QFileInfo(paths.first()).absolutePath();
  // The reply arrives after this returns, so the folder is captured by value, and the watcher
  // deletes itself once it has finished.
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [firstFolder](QDBusPendingCallWatcher* finished) {
                     finished->deleteLater();
                     if (finished->isError()) QDesktopServices::openUrl(QUrl::fromLocalFile(firstFolder));
                   });
}

}  // namespace tidewell
