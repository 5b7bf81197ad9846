// Settings > Syncing with a PostgreSQL server, where the keyring asks the user
// something first: the windows go on answering while it waits.
#include "platform/clouddb/CloudServerSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/e2e/support/FeedFixtures.h"
#include "tests/e2e/support/HeldKeyringPrompt.h"
#include "tests/e2e/support/MainWindowParts.h"
#include "tests/e2e/support/SyncServer.h"
#include "tests/e2e/support/UserInput.h"
#include "tests/platform/clouddb/CloudTestServer.h"

#include <gtest/gtest.h>
#include <QDBusConnection>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>

namespace tidewell::e2e {
namespace {

const QString kPrefix = QStringLiteral("Keyring Watch");
constexpr int kArticles = 3;

TEST(SyncSettings, AKeyringThatAsksForItsPasswordHoldsNoWindow) {
  if (!SyncServer::available()) {
    SyncServer::runCasesUnderServer(
        QStringLiteral("SyncSettings.AKeyringThatAsksForItsPasswordHoldsNoWindow"));
    return;
  }
  if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "No D-Bus session bus";
  HeldKeyringPrompt prompt;
  QString failure;
  ASSERT_TRUE(prompt.start(failure)) << failure.toStdString();

  FeedFixtures feeds;
  MainWindowParts parts;
  ASSERT_NO_FATAL_FAILURE(startWithSubscriptions(feeds.serveOpml(kPrefix, 2, kArticles), parts));
  const PostgresServerAddress database = test::freshTestDatabase(*test::cloudTestServer());
  ASSERT_NO_FATAL_FAILURE(SyncServer::fillInServer(parts.window, database.database));
  click(waitForWidget<QPushButton>(QStringLiteral("applyDatabaseButton")));

  // The server answers, and keeping its password makes the keyring ask for the
  // password of a new keyring, which nobody answers yet.
  auto* message = waitForWidget<QLabel>(QStringLiteral("databaseMessage"));
  ASSERT_TRUE(test::waitUntil([&] { return prompt.asked(); })) << message->text().toStdString();
  EXPECT_TRUE(message->text().startsWith(QStringLiteral("Waiting for the keyring")))
      << message->text().toStdString();
  EXPECT_FALSE(waitForWidget<QPushButton>(QStringLiteral("applyDatabaseButton"))->isEnabled());

  // Meanwhile the main window reads on.
  activate(parts.window);
  const QString feed = kPrefix + QStringLiteral(" 2");
  ASSERT_TRUE(parts.clickSource(feed));
  EXPECT_TRUE(parts.waitForArticles(FeedFixtures::titles(FeedFixtures::numbered(kPrefix, 2, kArticles))));
  EXPECT_TRUE(prompt.asked() && message->text().startsWith(QStringLiteral("Waiting for the keyring")))
      << "the keyring's question ended before the case released it: " << message->text().toStdString();

  // Closed without an answer: the server is not taken, and the pane says why.
  prompt.release();
  ASSERT_TRUE(test::waitUntil([&] {
    return message->text().contains(QStringLiteral("keyring did not keep"));
  })) << message->text().toStdString();
  EXPECT_TRUE(waitForWidget<QPushButton>(QStringLiteral("applyDatabaseButton"))->isEnabled());
  EXPECT_FALSE(CloudServerSettings::serverChosen(UserDefaults::standard()));
}

}  // namespace
}  // namespace tidewell::e2e
