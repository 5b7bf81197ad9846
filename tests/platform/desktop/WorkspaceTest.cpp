/*
 * Checks Workspace's rules for opening addresses, local files and applications, and for revealing
 * files. Each URL that Workspace hands to QDesktopServices lands in the OpenedUrls recorder, so
 * the tests see what would have opened without starting anything. Revealing goes to a fake
 * FileManager1 on the session bus, or falls back to opening the folder when the bus cannot start
 * one. DesktopEntry tests write .desktop files under XDG_DATA_HOME and check how Exec lines become
 * argument lists and which entries count as installed.
 */
#include <gtest/gtest.h>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QObject>

#include "platform/desktop/DesktopEntry.h"
#include "platform/desktop/Workspace.h"
#include "tests/platform/desktop/FakeFileManager.h"
#include "tests/platform/desktop/FakeSessionService.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

namespace tidewell {
namespace {

// Receives every intercepted URL through the open slot named in SetUp.
class OpenedUrls : public QObject {
  Q_OBJECT

 public:
  QList<QUrl> urls;

 public slots:
  void open(const QUrl& url) { urls.append(url); }
};

// The refused schemes are intercepted too, so any leak shows up as a recorded URL instead of
// really launching a handler.
const QStringList kInterceptedSchemes = {QStringLiteral("http"),       QStringLiteral("https"),
                                         QStringLiteral("mailto"),     QStringLiteral("file"),
                                         QStringLiteral("javascript"), QStringLiteral("feed-tidewell"),
                                         QStringLiteral("ftp")};

// Nothing really starts a browser here: every scheme goes to the recorder.
class WorkspaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The slot is named by string. It must match OpensUrls::open, or QDesktopServices will find
    // nothing to call.
    for (const QString& scheme : kInterceptedSchemes)
      QDesktopServices::setUrlHandler(scheme, &opened_, "open");
  }
  void TearDown() override {
    // Unset after each test so later tests, and other suites, get the default handlers back.
    for (const QString& scheme : kInterceptedSchemes) QDesktopServices::unsetUrlHandler(scheme);
  }

  OpenedUrls opened_;
};

TEST_F(WorkspaceTest, OpensOnlyWebAndMailAddresses) {
  struct Case {
    const char* address;
    bool opens;
  };
  // Only http, https and mailto open. An http address with an empty host and an empty address are
  // refused as well.
  const Case cases[] = {
      {"https://example.com/article?id=1", true},
      {"http://example.com/", true},
      {"mailto:support@example.com", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"feed-tidewell://example.com/feed", false},
      {"ftp://example.com/file", false},
      {"http:///no-host", false},
      {"", false},
  };
  for (const Case& testCase : cases) {
    opened_.urls.clear();
    const QUrl url(QString::fromLatin1(testCase.address));
    EXPECT_EQ(Workspace::openUrl(url), testCase.opens) << testCase.address;
    // The count confirms that a refused address recorded nothing and that an accepted one was
    // passed on exactly once.
    EXPECT_EQ(opened_.urls.size(), testCase.opens ? 1 : 0) << testCase.address;
  }
}

TEST_F(WorkspaceTest, OpensOnlyExistingLocalFilesByAbsolutePath) {
  const QString folder = test::makeTempFolder();
  const QString logFile = folder + QStringLiteral("/tidewell-2024-05-01.log");
  QFile file(logFile);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();

  EXPECT_TRUE(Workspace::openLocalFile(logFile));
  ASSERT_EQ(opened_.urls.size(), 1);
  EXPECT_EQ(opened_.urls.first(), QUrl::fromLocalFile(logFile));

  EXPECT_FALSE(Workspace::openLocalFile(folder + QStringLiteral("/missing.log")));
  // A bare file name is refused even though a file with that name exists, because only absolute
  // paths are accepted.
  EXPECT_FALSE(Workspace::openLocalFile(QStringLiteral("tidewell-2024-05-01.log")));
  // An existing folder is refused; only regular files open.
  EXPECT_FALSE(Workspace::openLocalFile(folder));
  EXPECT_EQ(opened_.urls.size(), 1);
}

TEST_F(WorkspaceTest, RevealsFilesInTheFileManager) {
  if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no D-Bus session bus";
  test::FakeFileManager fileManager;
  test::FakeSessionService service(&fileManager, QStringLiteral("org.freedesktop.FileManager1"),
                                   QStringLiteral("/org/freedesktop/FileManager1"));
  ASSERT_TRUE(service.isRegistered());

  Workspace().revealFiles({QStringLiteral("/var/log/a b.log"), QStringLiteral("/var/log/c.log")});
  ASSERT_TRUE(test::waitUntil([&] { return !fileManager.shownItems.isEmpty(); }));
  // Both paths arrive in a single ShowItems call, in order, as file URLs.
  EXPECT_EQ(fileManager.shownItems.first(), (QStringList{QStringLiteral("file:///var/log/a b.log"),
                                                         QStringLiteral("file:///var/log/c.log")}));
  // A successful reveal must not also open the folder through the fallback.
  EXPECT_TRUE(opened_.urls.isEmpty());
}

TEST_F(WorkspaceTest, WithoutAFileManagerTheFolderOpens) {
  if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no D-Bus session bus";
  const QDBusReply<QStringList> activatable = QDBusConnection::sessionBus().interface()->activatableServiceNames();
  if (activatable.isValid() && activatable.value().contains(QStringLiteral("org.freedesktop.FileManager1")))
    GTEST_SKIP() << "this bus starts a file manager on demand";
  Workspace().revealFiles({QStringLiteral("/var/log/c.log")});
  ASSERT_TRUE(test::waitUntil([&] { return !opened_.urls.isEmpty(); }));
  // With no file manager, the parent folder of the given file is opened instead.
  EXPECT_EQ(opened_.urls.first(), QUrl::fromLocalFile(QStringLiteral("/var/log")));
}

// Writes into the applications folder under XDG_DATA_HOME and truncates, so a repeated desktopId
// overwrites the earlier entry. Returns the full path.
QString writeDesktopEntry(const QString& desktopId, const QString& body) {
  const QString folder = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications");
  QDir().mkpath(folder);
  QFile file(folder + QLatin1Char('/') + desktopId);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(body.toUtf8());
  return file.fileName();
}

TEST(DesktopEntryTest, CommandLinesFollowTheEntryQuoting) {
  const QUrl url(QStringLiteral("https://example.com/a?b=1&c=\"x y\""));
  // The expected argument is the fully encoded form, so the quotes and the space in the query
  // never reach a command line raw.
  const QString address = url.toString(QUrl::FullyEncoded);
  struct Case {
    QString exec;
    QStringList command;
  };
  // Cases in order: %u is replaced; a quoted program path keeps its space; escaped quotes in a
  // quoted argument unescape and %% becomes %, with the address still appended at the end when
  // Exec has no URL field; %c becomes Name and %i becomes --icon plus Icon; an unclosed quote
  // yields an empty command.
  const QList<Case> cases = {
      {QStringLiteral("firefox %u"), {QStringLiteral("firefox"), address}},
      {QStringLiteral("\"/opt/My Browser/browser\" --new-window %U"),
       {QStringLiteral("/opt/My Browser/browser"), QStringLiteral("--new-window"), address}},
      {QStringLiteral("browser \"--title=a \\\"b\\\"\" 100%%"),
       {QStringLiteral("browser"), QStringLiteral("--title=a \"b\""), QStringLiteral("100%"), address}},
      {QStringLiteral("browser --url=%u --name=%c %i"),
       {QStringLiteral("browser"), QStringLiteral("--url=") + address, QStringLiteral("--name=Web"),
        QStringLiteral("--icon"), QStringLiteral("web-browser")}},
      {QStringLiteral("browser \"unclosed %u"), {}},
  };
  for (const Case& testCase : cases) {
    // Each case rewrites the same quoting.desktop with only the Exec line changed.
    const QString path = writeDesktopEntry(QStringLiteral("quoting.desktop"),
                                           QStringLiteral("[Desktop Entry]\nType=Application\nName=Web\n"
                                                          "Icon=web-browser\nExec=") +
                                               testCase.exec + QStringLiteral("\n"));
    const auto entry = DesktopEntry::load(path);
    ASSERT_TRUE(entry.has_value()) << testCase.exec.toStdString();
    EXPECT_EQ(entry->commandLine(url), testCase.command) << testCase.exec.toStdString();
  }
}

TEST(DesktopEntryTest, OpensTheAddressWithTheChosenBrowser) {
  const QString folder = test::makeTempFolder();
  const QString output = folder + QStringLiteral("/arguments");
  const QString script = folder + QStringLiteral("/fake browser");
  QFile scriptFile(script);
  ASSERT_TRUE(scriptFile.open(QIODevice::WriteOnly));
  // The script writes each argument on its own line to a side file and only then moves it to
  // output, so once output exists its contents are complete.
  scriptFile.write(
      "#!/bin/sh\nfor argument in \"$@\"; do printf '%s\\n' \"$argument\"; done > \"$0.out\"\n"
      "mv \"$0.out\" \"" +
      output.toUtf8() + "\"\n");
  scriptFile.close();
  scriptFile.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  writeDesktopEntry(QStringLiteral("tidewell-test-browser.desktop"),
                    QStringLiteral("[Desktop Entry]\nType=Application\nName=Test Browser\nExec=\"") + script +
                        QStringLiteral("\" --new-tab %u\n[Desktop Action private]\nExec=other %u\n"));
  // Hidden=true marks the entry as removed, so it must not count as installed.
  writeDesktopEntry(QStringLiteral("tidewell-removed-browser.desktop"),
                    QStringLiteral("[Desktop Entry]\nName=Removed\nExec=removed %u\nHidden=true\n"));

  EXPECT_TRUE(Workspace::isApplicationInstalled(QStringLiteral("tidewell-test-browser.desktop")));
  EXPECT_FALSE(Workspace::isApplicationInstalled(QStringLiteral("tidewell-removed-browser.desktop")));
  EXPECT_FALSE(Workspace::isApplicationInstalled(QStringLiteral("not-installed.desktop")));
  EXPECT_FALSE(
      Workspace::isApplicationInstalled(QStringLiteral("../applications/tidewell-test-browser.desktop")));

  const QUrl link(QStringLiteral("https://example.com/story?id=1;touch /tmp/x&b=$(id)"));
  // A chosen browser does not widen the allowed schemes, so file URLs are still refused.
  EXPECT_FALSE(Workspace::openUrl(QUrl(QStringLiteral("file:///etc/passwd")),
                                  QStringLiteral("tidewell-test-browser.desktop")));
  ASSERT_TRUE(Workspace::openUrl(link, QStringLiteral("tidewell-test-browser.desktop")));
  ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(output); }));
  QFile arguments(output);
  ASSERT_TRUE(arguments.open(QIODevice::ReadOnly));
  // The shell characters in the link reach the script as one fully encoded argument after
  // --new-tab.
  EXPECT_EQ(QString::fromUtf8(arguments.readAll()),
            QStringLiteral("--new-tab\n") + link.toString(QUrl::FullyEncoded) + QStringLiteral("\n"));
}

}  // namespace
}  // namespace tidewell

#include "WorkspaceTest.moc"
