/*
 * Takes the keyring's system prompter name on the D-Bus session bus and starts a keyring daemon
 * with no unlocked keyring, so that a keyring question from the program waits until the test
 * releases it. The object runs on its own thread, so prompter calls are taken there while the
 * test's thread is busy. start must come before any question: it claims the prompter name and
 * path, checks that no Secret Service runs, then launches the daemon. BeginPrompting records,
 * under the mutex, which service asked and its callback path; release, called by the test or by a
 * timer, takes that record and sends PromptDone.
 */
#include "tests/e2e/support/HeldKeyringPrompt.h"

#include "tests/support/KeyringSession.h"
#include "tests/support/TestEnvironment.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QTimer>

namespace tidewell::e2e {

namespace {

const QString kPrompterName = QStringLiteral("org.gnome.keyring.SystemPrompter");
const QString kPrompterPath = QStringLiteral("/org/gnome/keyring/Prompter");
const QString kCallbackInterface = QStringLiteral("org.gnome.keyring.internal.Prompter.Callback");

// A case that never releases the question (a window that waited for it on its own
// thread, so the case could not go on) gets it released after this long, so that
// it fails with its message instead of hanging.
constexpr int kReleaseAnywayMs = 3 * 60 * 1000;

}  // namespace

// The thread runs before the object moves onto it, so calls to its slots are handled in that
// thread's event loop rather than waiting on the test's.
HeldKeyringPrompt::HeldKeyringPrompt() {
  thread_.start();
  moveToThread(&thread_);
}

// The name and path are given up before the thread stops, so no prompter call is aimed at an
// object whose thread has ended.
HeldKeyringPrompt::~HeldKeyringPrompt() {
  QDBusConnection::sessionBus().unregisterObject(kPrompterPath);
  QDBusConnection::sessionBus().unregisterService(kPrompterName);
  thread_.quit();
  thread_.wait();
}

bool HeldKeyringPrompt::start(QString& failure) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  // ExportAllSlots makes the public slots the prompter's methods on the bus; either step fails
  // when another process holds the name.
  if (!bus.registerObject(kPrompterPath, this, QDBusConnection::ExportAllSlots) ||
      !bus.registerService(kPrompterName)) {
    failure =
        QStringLiteral("The system prompter's name is taken on the test bus: ") + bus.lastError().message();
    return false;
  }
  if (test::secretServiceRunning()) {
    failure = QStringLiteral("A Secret Service runs already on the test bus, with keyrings of its own.");
    return false;
  }
  const QString folder = test::makeTempFolder(QStringLiteral("keyring"));
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // Home, data and runtime folders all point into a fresh temporary folder, so the daemon starts
  // with no stored keyrings.
  environment.insert(QStringLiteral("HOME"), folder);
  environment.insert(QStringLiteral("XDG_DATA_HOME"), folder + QStringLiteral("/data"));
  environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder);
  QProcess daemon;
  daemon.setProcessEnvironment(environment);
  // No password on its input: no login keyring is unlocked, or made.
  daemon.start(QStringLiteral("gnome-keyring-daemon"),
               {QStringLiteral("--components=secrets"), QStringLiteral("--daemonize")});
  daemon.closeWriteChannel();
  // With --daemonize the started process exits once the daemon runs in the background; a zero exit
  // is required, then the daemon is looked for on the bus.
  if (!daemon.waitForStarted() || !test::waitForExit(daemon) || daemon.exitCode() != 0) {
    failure = QStringLiteral("gnome-keyring-daemon did not start: ") + daemon.errorString() +
              QString::fromLocal8Bit(daemon.readAllStandardError());
    return false;
  }
  if (!test::waitUntil(test::secretServiceRunning)) {
    failure = QStringLiteral("gnome-keyring-daemon did not appear on the session bus");
    return false;
  }
  return true;
}

void HeldKeyringPrompt::release() {
  QString keyring, callback;
  {
    std::lock_guard lock(mutex_);
    // Taking the values empties them, so a second release, as when the timer fires after the test
    // has released, sends nothing.
    keyring = std::exchange(keyring_, QString());
    callback = std::exchange(callback_, QString());
  }
  if (keyring.isEmpty()) return;
  // Sent without waiting for a reply, so release does not block on the keyring daemon.
  QDBusConnection::sessionBus().asyncCall(
      QDBusMessage::createMethodCall(keyring, callback, kCallbackInterface, QStringLiteral("PromptDone")));
}

void HeldKeyringPrompt::BeginPrompting(const QDBusObjectPath& callback) {
  {
    std::lock_guard lock(mutex_);
    // The sender of the incoming call is the keyring service that asked; PromptDone goes back to
    // it at the callback path.
    keyring_ = message().service();
    callback_ = callback.path();
  }
  asked_ = true;
  // Runs on this object's thread and is harmless if the test has released first, since release
  // then finds nothing recorded.
  QTimer::singleShot(kReleaseAnywayMs, this, [this] { release(); });
}

// Does nothing, so the question stays open until release sends PromptDone.
void HeldKeyringPrompt::PerformPrompt(const QDBusObjectPath&, const QString&, const QVariantMap&,
                                      const QString&) {}

void HeldKeyringPrompt::StopPrompting(const QDBusObjectPath&) {}

}  // namespace tidewell::e2e
