#pragma once

#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDir>
#include <QDBusConnectionInterface>
#include <QProcess>

namespace tidewell::test {

inline bool secretServiceRunning() {
  return QDBusConnection::sessionBus().interface()->isServiceRegistered(
      QStringLiteral("org.freedesktop.secrets"));
}

// The Secret Service of the test's D-Bus session: a keyring daemon unlocked with a
// throwaway password, started when none runs; it ends with the bus. Its files live in
// a folder of the bus, not of the test process that happened to start it, since
// other test programs of the same session go on using it after that one has ended.
inline bool ensureKeyring(QString& failure) {
  if (secretServiceRunning()) return true;
  const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
  const QString folder = QDir::tempPath() + "/tidewell-keyring-" +
                         QString::fromLatin1(QCryptographicHash::hash(bus, QCryptographicHash::Sha1).toHex().left(16));
  QDir().mkpath(folder + "/runtime");
  QDir().mkpath(folder + "/data");
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("HOME", folder);
  environment.insert("XDG_DATA_HOME", folder + "/data");
  environment.insert("XDG_RUNTIME_DIR", folder + "/runtime");
  QProcess daemon;
  daemon.setProcessEnvironment(environment);
  daemon.start("gnome-keyring-daemon", {"--unlock", "--components=secrets", "--daemonize"});
  if (!daemon.waitForStarted()) {
    failure = "gnome-keyring-daemon could not be started: " + daemon.errorString();
    return false;
  }
  daemon.write("test-keyring-password");
  daemon.closeWriteChannel();
  if (!waitForExit(daemon) || daemon.exitCode() != 0) {
    failure = "gnome-keyring-daemon failed: " + QString::fromLocal8Bit(daemon.readAllStandardError());
    return false;
  }
  if (waitUntil(secretServiceRunning, 10000)) return true;
  failure = "gnome-keyring-daemon did not appear on the session bus";
  return false;
}

}  // namespace tidewell::test
