// The Syncing tab's choice of sync database against a real PostgreSQL server (the
// throw-away one scripts/pg-test-cluster starts) and the real Secret Service.
#include "platform/clouddb/CloudServerSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/secrets/SecretStore.h"
#include "settings/SettingsSyncingStatusController.h"
#include "tests/platform/clouddb/CloudTestServer.h"
#include "tests/support/KeyringSession.h"
#include "tests/support/Wait.h"
#include "ui_SettingsSyncingStatusController.h"

#include <QDBusConnection>
#include <QFile>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace tidewell::test {
namespace {

// Needs the throw-away PostgreSQL server, a D-Bus session bus and a keyring. A missing server
// fails the test when the PostgreSQL programs are installed, because the server should then have
// started, and skips it otherwise.
class SyncDatabasePaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = cloudTestServer();
    if (!server_) {
      if (postgresServerProgramsInstalled()) FAIL() << kTestServerNotStarted;
      GTEST_SKIP() << kNoTestServer;
    }
    if (!QDBusConnection::sessionBus().isConnected())
      GTEST_SKIP() << "No D-Bus session bus: run the tests inside dbus-run-session (scripts/test does).";
    QString failure;
    if (!ensureKeyring(failure)) FAIL() << failure.toStdString();
    // Called in both SetUp and TearDown, so every test starts on the default "this computer"
    // choice and leaves no choice behind.
    forgetChoice();
  }
  void TearDown() override {
    SettingsSyncingStatusController::setDatabaseSwitcher({});
    forgetChoice();
  }

  // Removes the four server keys from the standard defaults. The password is not among them,
  // because it is kept in SecretStore.
  static void forgetChoice() {
    UserDefaults& defaults = UserDefaults::standard();
    for (const QString& key : {CloudServerSettings::kAddressKey, CloudServerSettings::kDatabaseKey,
                               CloudServerSettings::kUserKey, CloudServerSettings::kServerChosenKey})
      defaults.removeObjectForKey(key);
  }

  // Selects the server choice and fills every field. The port is passed as text so that rows can
  // give invalid ones.
  static void enter(SettingsSyncingStatusController& pane, const PostgresServerAddress& server,
                    const QString& port) {
    Ui::SettingsSyncingStatusController& form = pane.form();
    form.serverChoice->setChecked(true);
    form.hostField->setText(server.host);
    form.portField->setText(port);
    form.databaseField->setText(server.database);
    form.userField->setText(server.user);
    form.passwordField->setText(server.password);
  }

  // Clicks the button and answers the pane's message once it has heard back.
  static QString answerTo(SettingsSyncingStatusController& pane, QPushButton* button) {
    QString shown;
    const auto connection = QObject::connect(&pane, &SettingsSyncingStatusController::databaseMessageShown,
                                             [&shown](const QString& text) { shown = text; });
    button->click();
    // Past the messages of the steps on the way: the connection, and the keyring.
    waitUntil([&] {
      return !shown.isEmpty() && !shown.startsWith(QStringLiteral("Connecting")) &&
             !shown.startsWith(QStringLiteral("Waiting for the keyring"));
    });
    QObject::disconnect(connection);
    return shown;
  }

  static int closedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    // The probe releases the port when it is destroyed, so connecting to it is expected to be
    // refused.
    return probe.serverPort();  // nothing listens once the probe is gone
  }

  std::optional<PostgresServerAddress> server_;
};

TEST_F(SyncDatabasePaneTest, TestConnectionSaysInPlainWordsWhatTheServerAnswered) {
  const PostgresServerAddress ready = freshTestDatabase(*server_);
  PostgresServerAddress newer = freshTestDatabase(*server_);
  {
    // Writing schema version 99 makes this database look newer than the app. The block closes the
    // connection before the pane connects.
    const std::unique_ptr<PostgresConnection> connection = PostgresConnection::connect(newer);
    connection->execute("CREATE TABLE schema_version (version INTEGER NOT NULL)");
    connection->execute("INSERT INTO schema_version (version) VALUES (99)");
  }
  // The ready database with a wrong password, to provoke a refused login.
  PostgresServerAddress refused = ready;
  refused.password = QStringLiteral("not the password");
  const QString port = QString::number(server_->port);

  // Each row pairs a situation with a phrase the answer must contain. For example, port 70000
  // falls outside 1 to 65535, and a host containing a space is not a server address.
  const struct {
    const char* situation;
    PostgresServerAddress server;
    QString port;
    const char* answer;
  } cases[] = {
      {"a database that is ready", ready, port, "Connected"},
      {"a refused login", refused, port, "refused the login"},
      {"a database of a newer version", newer, port, "newer version of Tidewell"},
      {"a host where no server listens", ready, QString::number(closedPort()), "Nothing answers on port"},
      {"an address with spaces",
       [&] {
         auto s = ready;
         s.host = QStringLiteral("db example.org");
         return s;
       }(),
       port, "not a server address"},
      {"a port over 65535", ready, QStringLiteral("70000"), "from 1 to 65535"},
  };
  for (const auto& row : cases) {
    SettingsSyncingStatusController pane;
    EXPECT_TRUE(pane.form().folderChoice->isChecked()) << "this computer only is the default";
    enter(pane, row.server, row.port);
    const QString answer = answerTo(pane, pane.form().testConnectionButton);
    // Checks for a plain phrase, not the whole answer, since the rest of the sentence may name the
    // host or port.
    EXPECT_TRUE(answer.contains(QLatin1String(row.answer))) << row.situation << ": " << answer.toStdString();
    // One sentence of ours, never the client's lines with their hints.
    EXPECT_FALSE(answer.contains(u'\n') || answer.contains(u'\t'))
        << row.situation << ": " << answer.toStdString();
  }
  // Only Apply saves; testing every row must leave the address key unset.
  EXPECT_FALSE(UserDefaults::standard().objectForKey(CloudServerSettings::kAddressKey).isValid())
      << "a test changes nothing";
}

TEST_F(SyncDatabasePaneTest, AServerIsTakenOnlyWhenItAnswersAndItsPasswordLivesOnlyInTheKeyring) {
  PostgresServerAddress server = freshTestDatabase(*server_);
  server.password = server_->password;
  int switches = 0;
  // Counts the switches and reports success through std::nullopt.
  SettingsSyncingStatusController::setDatabaseSwitcher([&switches](auto done) {
    ++switches;
    done(std::nullopt);
  });
  UserDefaults& defaults = UserDefaults::standard();

  {  // A refused login leaves everything as it was.
    SettingsSyncingStatusController pane;
    PostgresServerAddress wrong = server;
    wrong.password = QStringLiteral("guessed");
    enter(pane, wrong, QString::number(server.port));
    const QString answer = answerTo(pane, pane.form().applyDatabaseButton);
    EXPECT_TRUE(answer.contains(QStringLiteral("refused the login"))) << answer.toStdString();
    EXPECT_TRUE(answer.contains(QStringLiteral("stays where it was"))) << answer.toStdString();
    EXPECT_EQ(switches, 0);
    EXPECT_FALSE(CloudServerSettings::serverChosen(defaults));
    // A refused server must leave no keyring entry.
    EXPECT_FALSE(SecretStore::shared().serviceToken(CloudServerSettings::passwordService(wrong)));
  }

  {  // The server that answers is taken.
    SettingsSyncingStatusController pane;
    enter(pane, server, QString::number(server.port));
    const QString answer = answerTo(pane, pane.form().applyDatabaseButton);
    EXPECT_TRUE(answer.contains(QStringLiteral("Sync uses the PostgreSQL server"))) << answer.toStdString();
    EXPECT_EQ(switches, 1);
    // Once the server is taken, the password field is cleared.
    EXPECT_TRUE(pane.form().passwordField->text().isEmpty()) << "the password leaves the screen";
  }
  const std::optional<PostgresServerAddress> configured =
      CloudServerSettings::configuredServer(defaults, SecretStore::shared());
  ASSERT_TRUE(configured);
  EXPECT_EQ(configured->host, server.host);
  EXPECT_EQ(configured->port, server.port);
  EXPECT_EQ(configured->database, server.database);
  EXPECT_EQ(configured->password, server.password) << "from the keyring";
  // Flushes the defaults to disk before the raw file is searched for the password.
  ASSERT_TRUE(defaults.synchronize());
  QFile preferences(defaults.filePath());
  ASSERT_TRUE(preferences.open(QIODevice::ReadOnly));
  EXPECT_FALSE(preferences.readAll().contains(server.password.toUtf8())) << "never in the preferences";

  {  // Reopened, the pane shows the server without its password; back to this computer.
    SettingsSyncingStatusController pane;
    EXPECT_TRUE(pane.form().serverChoice->isChecked());
    EXPECT_EQ(pane.form().databaseField->text(), server.database);
    EXPECT_TRUE(pane.form().passwordField->text().isEmpty());
    // The password field is empty, so this connection only succeeds with the password read back
    // from the keyring.
    const QString tried = answerTo(pane, pane.form().testConnectionButton);
    EXPECT_TRUE(tried.startsWith(QStringLiteral("Connected")))
        << "with the kept password: " << tried.toStdString();
    pane.form().folderChoice->setChecked(true);
    const QString answer = answerTo(pane, pane.form().applyDatabaseButton);
    EXPECT_TRUE(answer.contains(QStringLiteral("this computer only"))) << answer.toStdString();
    EXPECT_EQ(switches, 2);
  }
  // After going back to this computer, no server is configured, but the entered address is kept.
  EXPECT_FALSE(CloudServerSettings::configuredServer(defaults, SecretStore::shared()));
  EXPECT_TRUE(CloudServerSettings::enteredServer(defaults)) << "kept for a return to the server";
  // forgetChoice does not touch the keyring, so the test removes its entry here.
  SecretStore::shared().removeServiceToken(CloudServerSettings::passwordService(server));
}

}  // namespace
}  // namespace tidewell::test
