/*
 * Helps cases that sync with a PostgreSQL server. runCasesUnderServer runs this test program again
 * under the pg-test-cluster script with a gtest filter, then checks from its output that it exited
 * with 0 and passed one test. In that run, available tells from TIDEWELL_TEST_PG_HOST whether a
 * server is given, and fillInServer works through the settings window: sync on in the General tab,
 * the server chosen in Syncing, then the connection typed from the TIDEWELL_TEST_PG_* variables
 * and the database name.
 */
#include "tests/e2e/support/SyncServer.h"

#include "tests/e2e/support/UserInput.h"
#include "tests/platform/clouddb/CloudTestServer.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QProcess>
#include <QRadioButton>
#include <QToolBar>

namespace tidewell::e2e::SyncServer {

bool available() {
  return !qEnvironmentVariable("TIDEWELL_TEST_PG_HOST").isEmpty();
}

void runCasesUnderServer(const QString& filter) {
  // Without the server programs installed the case is skipped, not failed.
  if (!test::postgresServerProgramsInstalled()) GTEST_SKIP() << test::kNoTestServer;
  QProcess withServer;
  // Standard output and errors are merged, so the printed output holds both.
  withServer.setProcessChannelMode(QProcess::MergedChannels);
  withServer.start(QStringLiteral("bash"),
                   {QStringLiteral(TIDEWELL_SOURCE_DIR "/scripts/pg-test-cluster"),
                    QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=") + filter});
  // 9 * 60 * 1000 ms is nine minutes for the whole run under the server.
  ASSERT_TRUE(test::waitForExit(withServer, 9 * 60 * 1000));
  const QString output = QString::fromLocal8Bit(withServer.readAll());
  EXPECT_EQ(withServer.exitCode(), 0) << output.toStdString();
  // The filter must pick exactly one case; none, or two, misses this gtest summary line.
  EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

void openSettingsTab(QMainWindow* window, const QString& tab) {
  chooseMenuItem(window, QStringLiteral("File"), QStringLiteral("Settings"));
  auto* settings = waitForWidget<QWidget>(QStringLiteral("SettingsWindow"));
  ASSERT_NE(settings, nullptr) << "File > Settings showed no window";
  auto* toolbar = settings->findChild<QToolBar*>();
  ASSERT_NE(toolbar, nullptr);
  bool found = false;
  for (QAction* action : toolbar->actions()) {
    // A tab is found by its action's tooltip; every action with that tooltip is clicked.
    if (action->toolTip() != tab) continue;
    click(toolbar->widgetForAction(action));
    found = true;
  }
  ASSERT_TRUE(found) << "no settings tab " << tab.toStdString();
}

void fillInServer(QMainWindow* window, const QString& database) {
  ASSERT_NO_FATAL_FAILURE(openSettingsTab(window, QStringLiteral("General")));
  auto* syncOn = waitForWidget<QCheckBox>(QStringLiteral("useCloudKitCheck"));
  ASSERT_NE(syncOn, nullptr);
  // Toggling only when off, since toggling a ticked box would turn sync off.
  if (!syncOn->isChecked()) toggle(syncOn);
  ASSERT_TRUE(syncOn->isChecked());

  ASSERT_NO_FATAL_FAILURE(openSettingsTab(window, QStringLiteral("Syncing")));
  auto* serverChoice = waitForWidget<QRadioButton>(QStringLiteral("serverChoice"));
  ASSERT_NE(serverChoice, nullptr);
  if (!serverChoice->isChecked()) toggle(serverChoice);
  ASSERT_TRUE(serverChoice->isChecked());
  const struct {
    const char* field;
    QString text;
  } fields[] = {{"hostField", qEnvironmentVariable("TIDEWELL_TEST_PG_HOST")},
                {"portField", qEnvironmentVariable("TIDEWELL_TEST_PG_PORT")},
                {"databaseField", database},
                {"userField", qEnvironmentVariable("TIDEWELL_TEST_PG_USER")},
                {"passwordField", qEnvironmentVariable("TIDEWELL_TEST_PG_PASSWORD")}};
  for (const auto& entry : fields) {
    auto* field = waitForWidget<QLineEdit>(QLatin1String(entry.field));
    ASSERT_NE(field, nullptr) << entry.field;
    // Cleared first so a value the settings already hold is replaced, not added to.
    field->clear();
    typeText(field, entry.text);
  }
}

}  // namespace tidewell::e2e::SyncServer
