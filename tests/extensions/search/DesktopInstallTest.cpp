// The install step of scripts/run, into the test's own XDG home: twice, with
// "Start at login" switched on by the widget between the runs.
#include "extensions/widget/AutostartEntry.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tidewell::test {
namespace {

using extension::AutostartEntry;

// The test's XDG data home, where the install step puts its entries, icons and service files.
QString dataHome() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}
// The XDG config home; installedFiles compares it together with the data home.
QString configHome() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

// What a program prints and whether it succeeded.
struct Outcome {
  bool succeeded = false;
  QString output;
};

// Standard output and error are merged into one text. Success needs the program to start, end
// within waitForExit, end normally and return 0. A program that never ends is killed so that it
// does not outlive the case.
Outcome run(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  const bool ended = process.waitForStarted() && waitForExit(process);
  Outcome result{ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
                 QString::fromLocal8Bit(process.readAll()).trimmed()};
  if (!ended) process.kill();
  return result;
}

// Runs the install script from the source tree with bash and passes it the build folder.
Outcome install() {
  return run(QStringLiteral("bash"), {QStringLiteral(TIDEWELL_SOURCE_DIR "/scripts/install-desktop"),
                                      QStringLiteral(TIDEWELL_BUILD_DIR)});
}

// A file that cannot be opened reads as empty, so a missing file compares equal to an empty one.
QByteArray contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file the install step may write, with what it holds and which file it
// is on disk: a rewrite with the same text is a change too.
QMap<QString, QString> installedFiles() {
  // Each path maps to its inode, its modification time in seconds and nanoseconds, and its bytes
  // in hex. A rewrite with the same bytes changes the time, and a replaced file gets a new inode,
  // so either one makes the maps differ.
  QMap<QString, QString> files;
  for (const QString& root : {dataHome(), configHome()}) {
    QDirIterator walk(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
      const QString path = walk.next();
      struct stat status {};
      ::stat(QFile::encodeName(path).constData(), &status);
      files.insert(path, QStringLiteral("%1 %2.%3 %4")
                             .arg(status.st_ino)
                             .arg(status.st_mtim.tv_sec)
                             .arg(status.st_mtim.tv_nsec)
                             .arg(QString::fromLatin1(contents(path).toHex())));
    }
  }
  return files;
}

QString defaultFor(const QString& type) {
  // The desktop file that xdg-mime names as the default handler of the type, trimmed by run.
  return run(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), type}).output;
}

TEST(DesktopInstall, RegistersTheProgramsSchemesAndSearchAndASecondRunChangesNothing) {
  const Outcome first = install();
  ASSERT_TRUE(first.succeeded) << first.output.toStdString();
  const QString applications = dataHome() + QStringLiteral("/applications/");
  for (const char* name : {"tidewell.desktop", "tidewell-widget.desktop", "tidewell-share.desktop"}) {
    const QString entry = applications + QLatin1String(name);
    // A valid entry needs the validator to succeed and print nothing, so warnings fail the check
    // too.
    const Outcome validation = run(QStringLiteral("desktop-file-validate"), {entry});
    EXPECT_TRUE(validation.succeeded && validation.output.isEmpty())
        << name << ": " << validation.output.toStdString();
  }
  // The program's path is quoted in Exec and followed by %U, the field code for a list of
  // addresses.
  EXPECT_TRUE(contents(applications + QStringLiteral("tidewell.desktop"))
                  .contains("Exec=\"" + QByteArray(TIDEWELL_PROGRAM) + "\" %U"));
  EXPECT_TRUE(QFile::exists(dataHome() + QStringLiteral("/icons/hicolor/scalable/apps/tidewell.svg")));

  // Each of the program's own schemes opens the main entry, while the plain feed scheme goes to
  // the share entry.
  for (const char* scheme :
       {"feed-tidewell", "widget-container-tidewell", "widget-item-tidewell", "oauth-tidewell"})
    EXPECT_EQ(defaultFor(QStringLiteral("x-scheme-handler/") + QLatin1String(scheme)),
              QStringLiteral("tidewell.desktop"))
        << scheme;
  EXPECT_EQ(defaultFor(QStringLiteral("x-scheme-handler/feed")), QStringLiteral("tidewell-share.desktop"));

  // The D-Bus service starts the search provider with the main program's path after --application.
  // The GNOME Shell provider file names the same bus name, and a KRunner plugin entry is also
  // installed.
  const QByteArray service =
      contents(dataHome() + QStringLiteral("/dbus-1/services/quorvik.Tidewell.SearchProvider.service"));
  EXPECT_TRUE(service.contains("Name=quorvik.Tidewell.SearchProvider\n")) << service.toStdString();
  EXPECT_TRUE(service.contains("Exec=\"" + QByteArray(TIDEWELL_SEARCH_PROVIDER_PROGRAM) +
                               "\" --application \"" + QByteArray(TIDEWELL_PROGRAM) + "\""))
      << service.toStdString();
  const QByteArray provider =
      contents(dataHome() + QStringLiteral("/gnome-shell/search-providers/tidewell-search-provider.ini"));
  EXPECT_TRUE(provider.contains("BusName=quorvik.Tidewell.SearchProvider")) << provider.toStdString();
  EXPECT_TRUE(QFile::exists(dataHome() + QStringLiteral("/krunner/dbusplugins/tidewell-krunner.desktop")));

  // Start at login, as the configure dialog switches it on: the installed entry.
  EXPECT_FALSE(AutostartEntry::isEnabled());
  // Switching it on writes the same bytes as the installed widget entry.
  ASSERT_TRUE(AutostartEntry::setEnabled(true));
  EXPECT_TRUE(AutostartEntry::isEnabled());
  EXPECT_EQ(contents(AutostartEntry::path()),
            contents(applications + QStringLiteral("tidewell-widget.desktop")));
  const Outcome autostart = run(QStringLiteral("desktop-file-validate"), {AutostartEntry::path()});
  EXPECT_TRUE(autostart.succeeded && autostart.output.isEmpty()) << autostart.output.toStdString();

  // A snapshot taken before the second run. Comparing the maps catches added, removed, rewritten
  // or replaced files.
  const QMap<QString, QString> before = installedFiles();
  const Outcome second = install();
  ASSERT_TRUE(second.succeeded) << second.output.toStdString();
  EXPECT_EQ(installedFiles(), before) << "the second run changed files";

  // An entry left by another build is brought to this one.
  QFile stale(AutostartEntry::path());
  // An entry with another Exec path is rewritten by the install to match this build's widget
  // entry.
  ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  stale.write("[Desktop Entry]\nType=Application\nName=Tidewell Widgets\nExec=/gone/tidewell-widget\n");
  stale.close();
  ASSERT_TRUE(install().succeeded);
  EXPECT_EQ(contents(AutostartEntry::path()),
            contents(applications + QStringLiteral("tidewell-widget.desktop")));

  // Once switched off, the entry is gone, and a later install leaves it gone.
  ASSERT_TRUE(AutostartEntry::setEnabled(false));
  EXPECT_FALSE(QFile::exists(AutostartEntry::path()));
  ASSERT_TRUE(install().succeeded);
  EXPECT_FALSE(QFile::exists(AutostartEntry::path())) << "the install switched start at login on";
}

TEST(DesktopInstall, AnEntryForAProgramInAnOddFolderIsValidAndSwitchedOffWhenHidden) {
  // The entry is written to a folder that belongs to this case, so it can be validated without
  // touching the autostart place.
  const QString folder = makeTempFolder(QStringLiteral("autostart"));
  const QString path = folder + QStringLiteral("/tidewell-widget.desktop");
  QFile entry(path);
  ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
  // The path holds a double quote, a dollar sign, a backtick, a percent sign and a backslash.
  entry.write(
      AutostartEntry::entryFor(QStringLiteral("/opt/odd \"$name\" `x` 100% \\ folder/tidewell-widget"))
          .toUtf8());
  entry.close();
  const Outcome validation = run(QStringLiteral("desktop-file-validate"), {path});
  EXPECT_TRUE(validation.succeeded && validation.output.isEmpty()) << validation.output.toStdString();
  EXPECT_TRUE(
      contents(path).contains(R"(Exec="/opt/odd \\"\\$name\\" \\`x\\` 100%% \\\\ folder/tidewell-widget")"))
      << contents(path).toStdString();

  ASSERT_TRUE(AutostartEntry::setEnabled(true));
  // An entry with Hidden=true counts as switched off even though the file remains. Switching off
  // at the end removes the file.
  QFile hidden(AutostartEntry::path());
  ASSERT_TRUE(hidden.open(QIODevice::Append));
  hidden.write("Hidden=true\n");
  hidden.close();
  EXPECT_FALSE(AutostartEntry::isEnabled());
  ASSERT_TRUE(AutostartEntry::setEnabled(false));
}

}  // namespace
}  // namespace tidewell::test
