#pragma once

#include <QDBusConnection>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace tidewell {

// Hands addresses and files to the user's other programs: the default
// browser and mail client, a chosen browser, the file manager.
class Workspace {
 public:
  explicit Workspace(const QDBusConnection& bus = QDBusConnection::sessionBus());

  // Only web and mail addresses are opened; anything else (file:, javascript:,
  // custom schemes from a feed) is refused and answers false.
  static bool openUrl(const QUrl& url);
  // A web address in the application of the desktop id ("firefox.desktop");
  // false when that application is not installed or could not be started.
  static bool openUrl(const QUrl& url, const QString& desktopId);
  static bool isApplicationInstalled(const QString& desktopId);
  // A file the application itself wrote or ships (a log file, a document of
  // its resources), in the user's default program for it.
  static bool openLocalFile(const QString& path);

  // Shows the files or folders selected in the file manager; without a file
  // manager on the bus, the folder of the first one is opened instead.
  void revealFiles(const QStringList& paths) const;

 private:
  QDBusConnection bus_;
};

}  // namespace tidewell
