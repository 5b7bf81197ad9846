// Two computers joined through one PostgreSQL server: each is a program process of
// its own with a home of its own, set up through its Settings window as a person
// does it. A star and a read mark on each side reach the other by push; the server
// stops in the middle and comes back, and the two converge with nothing lost.
#include "platform/clouddb/PostgresConnection.h"
#include "tests/e2e/support/FeedFixtures.h"
#include "tests/e2e/support/MainWindowParts.h"
#include "tests/e2e/support/Program.h"
#include "tests/e2e/support/StoreContents.h"
#include "tests/e2e/support/UserInput.h"
#include "tests/platform/clouddb/CloudTestServer.h"
#include "tests/support/KeyringSession.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QDBusConnection>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QToolBar>
#include <QToolButton>

#include <optional>

namespace tidewell::e2e {
namespace {

const QString kPrefix = QStringLiteral("Tide Table");
constexpr int kArticles = 3;

QString feedTitle() {
  return kPrefix + QStringLiteral(" 1");
}
QString articleTitle(int number) {
  return QStringLiteral("%1 story %2").arg(feedTitle()).arg(number);
}

// The steps the two computers and the test tell each other, as files in a shared folder.
QString signalPath(const QString& name) {
  return qEnvironmentVariable("TIDEWELL_E2E_SIGNALS") + QLatin1Char('/') + name;
}
void raiseSignal(const QString& name) {
  QFile file(signalPath(name));
  file.open(QIODevice::WriteOnly);
}
bool waitForSignal(const QString& name) {
  return test::waitUntil([&] { return QFile::exists(signalPath(name)); }, 8 * 60 * 1000);
}

// The read and starred state of the feed's articles, one line each, as both must end.
QString articleStates() {
  QStringList lines;
  for (int number = 1; number <= kArticles; ++number) {
    const QString title = QStringLiteral("title == '%1'").arg(articleTitle(number));
    lines << QStringLiteral("%1 read=%2 starred=%3")
                 .arg(number)
                 .arg(StoreContents::articleCount(feedTitle(), title + QStringLiteral(" AND read != nil")))
                 .arg(
                     StoreContents::articleCount(feedTitle(), title + QStringLiteral(" AND starred != nil")));
  }
  return lines.join(u'\n');
}
bool hasState(int number, const char* condition) {
  return StoreContents::articleCount(
             feedTitle(),
             QStringLiteral("title == '%1' AND %2").arg(articleTitle(number), QLatin1String(condition))) == 1;
}

void openSettingsTab(QMainWindow* window, const QString& tab) {
  chooseMenuItem(window, QStringLiteral("File"), QStringLiteral("Settings"));
  auto* settings = waitForWidget<QWidget>(QStringLiteral("SettingsWindow"));
  ASSERT_NE(settings, nullptr) << "File > Settings showed no window";
  auto* toolbar = settings->findChild<QToolBar*>();
  ASSERT_NE(toolbar, nullptr);
  for (QAction* action : toolbar->actions())
    if (action->toolTip() == tab) click(toolbar->widgetForAction(action));
}

// Settings > General: sync switched on; then Settings > Syncing: the server, the
// database, the user and the password, and the move there with its first sync.
void joinSyncServer(QMainWindow* window) {
  ASSERT_NO_FATAL_FAILURE(openSettingsTab(window, QStringLiteral("General")));
  auto* syncOn = waitForWidget<QCheckBox>(QStringLiteral("useCloudKitCheck"));
  ASSERT_NE(syncOn, nullptr);
  if (!syncOn->isChecked()) toggle(syncOn);
  ASSERT_TRUE(syncOn->isChecked());

  ASSERT_NO_FATAL_FAILURE(openSettingsTab(window, QStringLiteral("Syncing")));
  auto* serverChoice = waitForWidget<QRadioButton>(QStringLiteral("serverChoice"));
  ASSERT_NE(serverChoice, nullptr);
  toggle(serverChoice);
  ASSERT_TRUE(serverChoice->isChecked());
  const struct {
    const char* field;
    QString text;
  } fields[] = {{"hostField", qEnvironmentVariable("TIDEWELL_TEST_PG_HOST")},
                {"portField", qEnvironmentVariable("TIDEWELL_TEST_PG_PORT")},
                {"databaseField", qEnvironmentVariable("TIDEWELL_E2E_SYNC_DATABASE")},
                {"userField", qEnvironmentVariable("TIDEWELL_TEST_PG_USER")},
                {"passwordField", qEnvironmentVariable("TIDEWELL_TEST_PG_PASSWORD")}};
  for (const auto& entry : fields) {
    auto* field = waitForWidget<QLineEdit>(QLatin1String(entry.field));
    ASSERT_NE(field, nullptr) << entry.field;
    field->clear();
    typeText(field, entry.text);
  }
  click(waitForWidget<QPushButton>(QStringLiteral("applyDatabaseButton")));
  auto* message = waitForWidget<QLabel>(QStringLiteral("databaseMessage"));
  ASSERT_TRUE(test::waitUntil([&] {
    return message->text().startsWith(QStringLiteral("Sync uses the PostgreSQL"));
  })) << message->text().toStdString();
  EXPECT_FALSE(message->text().contains(QStringLiteral("did not complete"))) << message->text().toStdString();
  pressKey(message->window(), Qt::Key_Escape);
  activate(window);
}

// File > Sync until the condition holds, as a person would try again while a
// sync that began before the server came back still ends.
bool syncUntil(QMainWindow* window, const std::function<bool()>& condition) {
  for (int attempt = 0; attempt < 24; ++attempt) {
    activate(window);
    pressKey(window, Qt::Key_R, Qt::ControlModifier);
    if (test::waitUntil(condition, 20000)) return true;
  }
  return false;
}

void clickArticle(const MainWindowParts& parts, int number) {
  ASSERT_TRUE(parts.clickSource(feedTitle()));
  QModelIndex row;
  ASSERT_TRUE(test::waitUntil([&] {
    return (row = findRow(parts.articleList->model(), articleTitle(number))).isValid();
  })) << selectableRowTexts(parts.articleList).join(u'|').toStdString();
  clickRow(parts.articleList, row);
}

void starArticle(const MainWindowParts& parts, int number) {
  ASSERT_NO_FATAL_FAILURE(clickArticle(parts, number));
  chooseMenuItem(parts.window, QStringLiteral("Item"), QStringLiteral("Mark as Favorite"));
}

// Each computer as a process of its own, in its own home, under the test's server.
class Computer {
 public:
  Computer(const QString& phase, const QProcessEnvironment& shared) : phase_(phase) {
    QProcessEnvironment environment = shared;
    environment.insert(QStringLiteral("TIDEWELL_E2E_HOME"), test::makeTempFolder(QStringLiteral("home")));
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(QCoreApplication::applicationFilePath(),
                   {QStringLiteral("--gtest_filter=SyncAcrossComputersPhases.DISABLED_") + phase,
                    QStringLiteral("--gtest_also_run_disabled_tests")});
  }
  ~Computer() {
    if (process_.state() != QProcess::NotRunning) process_.kill();
    process_.waitForFinished();
  }
  bool running() const { return process_.state() != QProcess::NotRunning; }
  // Answers its output when it failed.
  std::optional<QString> finish() {
    if (!test::waitForExit(process_, 8 * 60 * 1000)) process_.kill();
    const QString output = QString::fromLocal8Bit(process_.readAll());
    if (process_.exitStatus() != QProcess::NormalExit || process_.exitCode() != 0 ||
        !output.contains(QStringLiteral("[  PASSED  ] 1 test")))
      return QStringLiteral("%1 failed (%2, exit code %3):\n%4")
          .arg(phase_, process_.exitStatus() == QProcess::CrashExit ? QStringLiteral("crashed")
                                                                    : QStringLiteral("ended"))
          .arg(process_.exitCode())
          .arg(output);
    return std::nullopt;
  }

 private:
  QString phase_;
  QProcess process_;
};

TEST(SyncAcrossComputers, StarsAndReadMarksMeetAndOutliveTheServerStopping) {
  if (qEnvironmentVariable("TIDEWELL_TEST_PG_HOST").isEmpty()) {
    if (!test::postgresServerProgramsInstalled()) GTEST_SKIP() << test::kNoTestServer;
    // The test's own server: this case again, under the script that starts one.
    QProcess withServer;
    withServer.setProcessChannelMode(QProcess::MergedChannels);
    withServer.start(QStringLiteral("bash"), {QStringLiteral(TIDEWELL_SOURCE_DIR "/scripts/pg-test-cluster"),
                                              QCoreApplication::applicationFilePath(),
                                              QStringLiteral("--gtest_filter=SyncAcrossComputers.*")});
    ASSERT_TRUE(test::waitForExit(withServer, 9 * 60 * 1000));
    const QString output = QString::fromLocal8Bit(withServer.readAll());
    EXPECT_EQ(withServer.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
    return;
  }
  if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "No D-Bus session bus";
  QString failure;
  ASSERT_TRUE(test::ensureKeyring(failure)) << failure.toStdString();

  FeedFixtures feeds;
  const QString opml = feeds.serveOpml(kPrefix, 1, kArticles);
  const PostgresServerAddress database = test::freshTestDatabase(*test::cloudTestServer());
  // The test raises its signals in the same folder as the two computers.
  qputenv("TIDEWELL_E2E_SIGNALS", test::makeTempFolder(QStringLiteral("signalFolder")).toLocal8Bit());
  QProcessEnvironment shared = QProcessEnvironment::systemEnvironment();
  shared.insert(QStringLiteral("TIDEWELL_E2E_OPML"), opml);
  shared.insert(QStringLiteral("TIDEWELL_E2E_SYNC_DATABASE"), database.database);

  Computer first(QStringLiteral("FirstComputer"), shared);
  Computer second(QStringLiteral("SecondComputer"), shared);
  // A computer that has ended early raises nothing more: its failure is told at once.
  const auto bothRaised = [&](const QString& name) {
    return test::waitUntil(
               [&] {
                 return (QFile::exists(signalPath("first-" + name)) &&
                         QFile::exists(signalPath("second-" + name))) ||
                        !first.running() || !second.running();
               },
               8 * 60 * 1000) &&
           first.running() && second.running();
  };
  // The parent serves the feed while it waits, so it waits in its event loop.
  if (bothRaised(QStringLiteral("met"))) {
    EXPECT_TRUE(test::killTestServer());
    raiseSignal(QStringLiteral("server-stopped"));
    if (bothRaised(QStringLiteral("changed-offline"))) {
      EXPECT_TRUE(test::startTestServer());
      raiseSignal(QStringLiteral("server-started"));
    }
  }
  const std::optional<QString> firstFailure = first.finish();
  const std::optional<QString> secondFailure = second.finish();
  ASSERT_FALSE(firstFailure) << firstFailure->toStdString();
  ASSERT_FALSE(secondFailure) << secondFailure->toStdString();
  // Each program stopped listening as it quit: no device is left for pushes to pile up for.
  EXPECT_EQ(PostgresConnection::connect(database)->execute("SELECT id FROM devices").rows(), 0);
}

// The first computer subscribes, joins the server, stars article 1 and reads
// article 3 while the server is away.
TEST(SyncAcrossComputersPhases, DISABLED_FirstComputer) {
  MainWindowParts parts;
  ASSERT_NO_FATAL_FAILURE(startWithSubscriptions(qEnvironmentVariable("TIDEWELL_E2E_OPML"), parts));
  ASSERT_TRUE(test::waitUntil([] { return StoreContents::articleCount(feedTitle()) == kArticles; }));
  ASSERT_NO_FATAL_FAILURE(joinSyncServer(parts.window));
  // The first sync on the server has sent the articles: the second computer finds them.
  ASSERT_TRUE(syncUntil(parts.window, [] {
    return StoreContents::articleCount(feedTitle(), QStringLiteral("sync == 1")) == kArticles;
  }));
  raiseSignal(QStringLiteral("first-joined"));

  ASSERT_TRUE(waitForSignal(QStringLiteral("second-joined")));
  ASSERT_NO_FATAL_FAILURE(starArticle(parts, 1));
  EXPECT_TRUE(test::waitUntil([] { return hasState(2, "read != nil"); }))
      << "the second computer's read mark did not arrive:\n"
      << articleStates().toStdString();
  raiseSignal(QStringLiteral("first-met"));

  ASSERT_TRUE(waitForSignal(QStringLiteral("server-stopped")));
  ASSERT_NO_FATAL_FAILURE(clickArticle(parts, 3));
  ASSERT_TRUE(test::waitUntil([] { return hasState(3, "read != nil"); }));
  raiseSignal(QStringLiteral("first-changed-offline"));

  ASSERT_TRUE(waitForSignal(QStringLiteral("server-started")));
  EXPECT_TRUE(syncUntil(parts.window, [] { return hasState(2, "starred != nil"); }))
      << "the star given while the server was away did not arrive:\n"
      << articleStates().toStdString();
  EXPECT_TRUE(hasState(1, "starred != nil") && hasState(3, "read != nil")) << articleStates().toStdString();
}

// The second computer starts empty, joins the server, finds the feed there, reads
// article 2 and stars it while the server is away.
TEST(SyncAcrossComputersPhases, DISABLED_SecondComputer) {
  Program::start();
  ASSERT_NO_FATAL_FAILURE(passWelcomeWithoutStarterFeeds());
  const MainWindowParts parts = MainWindowParts::find();
  activate(parts.window);
  ASSERT_TRUE(Program::waitForStartupRefresh());
  ASSERT_TRUE(waitForSignal(QStringLiteral("first-joined")));
  ASSERT_NO_FATAL_FAILURE(joinSyncServer(parts.window));
  ASSERT_TRUE(syncUntil(parts.window, [] { return StoreContents::articleCount(feedTitle()) == kArticles; }))
      << "the feed of the first computer did not arrive";
  raiseSignal(QStringLiteral("second-joined"));

  ASSERT_NO_FATAL_FAILURE(clickArticle(parts, 2));
  EXPECT_TRUE(test::waitUntil([] { return hasState(1, "starred != nil"); }))
      << "the first computer's star did not arrive:\n"
      << articleStates().toStdString();
  raiseSignal(QStringLiteral("second-met"));

  ASSERT_TRUE(waitForSignal(QStringLiteral("server-stopped")));
  ASSERT_NO_FATAL_FAILURE(starArticle(parts, 2));
  ASSERT_TRUE(test::waitUntil([] { return hasState(2, "starred != nil"); }));
  raiseSignal(QStringLiteral("second-changed-offline"));

  ASSERT_TRUE(waitForSignal(QStringLiteral("server-started")));
  EXPECT_TRUE(syncUntil(parts.window, [] { return hasState(3, "read != nil"); }))
      << "the read mark made while the server was away did not arrive:\n"
      << articleStates().toStdString();
  EXPECT_TRUE(hasState(1, "starred != nil") && hasState(2, "read != nil")) << articleStates().toStdString();
}

}  // namespace
}  // namespace tidewell::e2e
