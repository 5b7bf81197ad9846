// Moving a machine's sync from the container folder to a PostgreSQL server and
// back: everything goes to the new database, and the one left keeps its data.
#include "cloud/ChangeTokenStore.h"
#include "cloud/CloudAccountCheck.h"
#include "cloud/CloudDatabaseSwitch.h"
#include "cloud/CloudDownloads.h"
#include "cloud/CloudNames.h"
#include "cloud/CloudUploads.h"
#include "mutations/MutationManager.h"
#include "platform/clouddb/CloudServerSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/secrets/SecretStore.h"
#include "refresh/SyncManager.h"
#include "tests/cloud/CloudTestDevice.h"
#include "tests/platform/clouddb/CloudTestServer.h"
#include "tests/support/KeyringSession.h"

#include <QDBusConnection>

#include <gtest/gtest.h>

#include <future>

namespace tidewell::test {
namespace {

const QDateTime kStart = QDateTime::fromSecsSinceEpoch(1735689600, Qt::UTC);

class DatabaseSwitchTest : public ::testing::Test {
 protected:
  // Without a test server the test is skipped, except when the PostgreSQL server programs are
  // installed: then the server should have started, so its absence fails the test. A D-Bus session
  // bus and a working keyring are also required, since the server choice and its password go
  // through SecretStore.
  void SetUp() override {
    server_ = cloudTestServer();
    if (!server_) {
      if (postgresServerProgramsInstalled()) FAIL() << kTestServerNotStarted;
      GTEST_SKIP() << kNoTestServer;
    }
    if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "No D-Bus session bus";
    QString failure;
    if (!ensureKeyring(failure)) FAIL() << failure.toStdString();
    // Sync starts on but not subscribed, so the check after the switch shows that the switch
    // itself sets the subscribed flag. The huge removal periods keep every seeded article from
    // being pruned during the test.
    Settings::shared().setDefaultUseCloudKit(true);
    Settings::shared().setDefaultCloudKitSubscribed(false);
    Settings::shared().setSyncReadRemovalPeriod(99999);
    Settings::shared().setSyncUnreadRemovalPeriod(99999);
    // The switch's closing sync belongs to the program's own chain, not to these devices.
    SyncManager::shared().setSyncing(true);
    // One container folder is shared by every device this fixture makes, so a device made later
    // sees what an earlier one wrote there.
    container_ = makeTempFolder(QStringLiteral("container"));
  }
  // Removes the four keys that CloudServerSettings::choose writes in moveTo, so no server choice
  // carries over into the next test.
  void TearDown() override {
    SyncManager::shared().setSyncing(false);
    UserDefaults& defaults = UserDefaults::standard();
    for (const QString& key : {CloudServerSettings::kAddressKey, CloudServerSettings::kDatabaseKey,
                               CloudServerSettings::kUserKey, CloudServerSettings::kServerChosenKey})
      defaults.removeObjectForKey(key);
  }

  // Each call gives a new device with its own empty store folder but the shared container. A
  // server address points that device's container at the server; std::nullopt leaves it on the
  // folder.
  std::unique_ptr<CloudTestDevice> device(const std::optional<PostgresServerAddress>& server) {
    auto made =
        std::make_unique<CloudTestDevice>(makeTempFolder(QStringLiteral("store")), container_, clock_);
    if (server) made->container->useServer(server);
    return made;
  }

  // Sends folders, feeds, the archive and item states in that order. Each call returns an error
  // value that is expected to be empty (false).
  static void upload(CloudTestDevice& from) {
    CloudUploads uploads(*from.device);
    EXPECT_FALSE(uploads.uploadFolders());
    EXPECT_FALSE(uploads.uploadFeeds());
    EXPECT_FALSE(uploads.uploadArchive());
    EXPECT_FALSE(uploads.uploadItemStates());
  }

  // The choice is written into the user defaults and secret store first, because the switch acts
  // on the configured database. The call then blocks on the promise until the completion callback
  // runs, and returns its problem text; std::nullopt means the switch succeeded.
  static std::optional<QString> moveTo(CloudDatabaseSwitch& move,
                                       const std::optional<PostgresServerAddress>& server) {
    EXPECT_TRUE(CloudServerSettings::choose(UserDefaults::standard(), SecretStore::shared(), server));
    std::promise<std::optional<QString>> moved;
    move.switchToConfiguredDatabase([&moved](std::optional<QString> problem) { moved.set_value(problem); });
    return moved.get_future().get();
  }

  // The feed and how many of its articles the device holds, with their sync marks.
  struct Contents {
    bool feed = false;
    int articles = 0, unsent = 0, tokens = 0;
  };
  // Reads inside the device's own context. Every Item counts as an article, those with sync -1
  // also as unsent, and every Token row as a change token. The feed flag only looks for the
  // channel whose guid is "feed".
  static Contents contents(CloudTestDevice& device) {
    return device.read<Contents>([](ManagedObjectContext& context) {
      Contents found;
      found.feed = MutationManager::fetchChannel(QStringLiteral("feed"), &context) != nullptr;
      for (ManagedObject* row : context.fetch(FetchRequest(Item::entity()))) {
        ++found.articles;
        if (static_cast<Item*>(row)->sync() == -1) ++found.unsent;
      }
      found.tokens = int(context.fetch(FetchRequest(QStringLiteral("Token"))).size());
      return found;
    });
  }

  // Set in SetUp; when it is empty the test is skipped there, so the test body can dereference it.
  std::optional<PostgresServerAddress> server_;
  TestClock clock_;
  QString container_;
};

TEST_F(DatabaseSwitchTest, MovingToAServerSendsEverythingThereAndTheFolderKeepsItsData) {
  // A fresh database on the test server. The server's password is copied in so the devices can log
  // in to this database.
  PostgresServerAddress database = freshTestDatabase(*server_);
  database.password = server_->password;

  // A machine syncing through the folder, its feed and articles sent and its tokens kept.
  std::unique_ptr<CloudTestDevice> machine = device(std::nullopt);
  // The account check (run with true) must report no error before anything can be uploaded.
  ASSERT_FALSE(CloudAccountCheck(*machine->device).run(true));
  machine->edit([](ManagedObjectContext& context) {
    auto* feed = context.insertNewObject<Channel>(Channel::entity());
    feed->setGuid(QStringLiteral("feed"));
    feed->setTitle(QStringLiteral("Harbour"));
    feed->setUrl(QStringLiteral("https://example.org/harbour"));
    feed->setType(QStringLiteral("rss"));
    feed->setSystem(false);
    // Sync -1 marks the feed and both articles as never sent, which is what contents counts as
    // unsent.
    feed->setSync(-1);
    feed->setModified(kStart);
    for (const char* guid : {"one", "two"}) {
      auto* item = context.insertNewObject<Item>(Item::entity());
      item->setGuid(QString::fromLatin1(guid));
      item->setIdentifier(QStringLiteral("feed") + QLatin1String(guid));
      item->setTitle(QString::fromLatin1(guid));
      item->setDate(kStart);
      item->setCreated(kStart);
      item->setModified(kStart);
      item->setSync(-1);
      item->setItemChannel(feed);
    }
  });
  upload(*machine);
  // After the upload and a download, the machine holds no unsent rows and at least one change
  // token. This is the state the switch has to reset.
  ASSERT_FALSE(CloudDownloads(*machine->device).downloadZones());
  ASSERT_EQ(contents(*machine).unsent, 0);
  ASSERT_GT(contents(*machine).tokens, 0);

  // Moved to the server: the zones are made there and everything counts as unsent.
  CloudDatabaseSwitch move(*machine->device, SyncManager::shared(), std::nullopt);
  // Moves the same machine to the server. After the move both articles are unsent again and no
  // tokens are left.
  EXPECT_EQ(moveTo(move, database), std::nullopt);
  Contents moved = contents(*machine);
  EXPECT_TRUE(moved.feed);
  EXPECT_EQ(moved.articles, 2) << "nothing local is lost";
  EXPECT_EQ(moved.unsent, 2);
  EXPECT_EQ(moved.tokens, 0) << "the folder's change tokens mean nothing on the server";
  EXPECT_TRUE(Settings::shared().defaultCloudKitSubscribed());

  // The first upload reaches a second machine on the server.
  upload(*machine);
  // A second, fresh device on the same database can only see the feed if the machine's first
  // upload after the switch went to the server.
  std::unique_ptr<CloudTestDevice> other = device(database);
  ASSERT_FALSE(CloudDownloads(*other->device).downloadZones());
  EXPECT_TRUE(contents(*other).feed);

  // Back to the folder: its data is still there, and so is the server's.
  EXPECT_EQ(moveTo(move, std::nullopt), std::nullopt);
  std::unique_ptr<CloudTestDevice> onFolder = device(std::nullopt);
  ASSERT_FALSE(CloudDownloads(*onFolder->device).downloadZones());
  EXPECT_TRUE(contents(*onFolder).feed);
  std::unique_ptr<CloudTestDevice> onServer = device(database);
  ASSERT_FALSE(CloudDownloads(*onServer->device).downloadZones());
  EXPECT_TRUE(contents(*onServer).feed);
  // Removes the password that the choice stored under this database's service name, so it does not
  // stay in the keyring after the test.
  SecretStore::shared().removeServiceToken(CloudServerSettings::passwordService(database));
}

}  // namespace
}  // namespace tidewell::test
