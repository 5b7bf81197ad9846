#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QUuid>

#include "platform/clouddb/UbiquitousKeyValueStore.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/runtime/NotificationCenter.h"
#include "store/NotificationNames.h"
#include "store/Settings.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

using namespace tidewell;

namespace {

// This process is one machine; the peer process is another machine of the
// same user, with preferences of its own and the same cloud container.
class KeyValueMirrorTest : public ::testing::Test {
 protected:
  KeyValueMirrorTest() {
    observation = NotificationCenter::defaultCenter().addObserver(
        NotificationName::ubiquitousKeyValueStoreChanged, QVariant(),
        [this](const Notification&) { ++changesApplied; });
  }
  ~KeyValueMirrorTest() override { NotificationCenter::defaultCenter().removeObserver(observation); }

  QByteArray runOtherMachine(const QStringList& commands) {
    QProcess peer;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TIDEWELL_CONFIG_DIR"), otherMachineConfig);
    environment.insert(QStringLiteral("TIDEWELL_CLOUD_CONTAINER"), container);
    peer.setProcessEnvironment(environment);
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer.start(QStringLiteral(TIDEWELL_SETTINGS_PEER), commands);
    EXPECT_TRUE(tidewell::test::waitForExit(peer));
    EXPECT_EQ(peer.exitCode(), 0);
    return peer.readAllStandardOutput();
  }

  const QString container =
      test::makeTempFolder(QStringLiteral("container")) + QStringLiteral("/iCloud.test");
  const QString otherMachineConfig = test::makeTempFolder(QStringLiteral("other-config"));
  UserDefaults defaults{QStringLiteral("mirror-") + QUuid::createUuid().toString(QUuid::WithoutBraces)};
  UbiquitousKeyValueStore cloud{container};
  Settings settings{defaults, cloud};
  int changesApplied = 0;
  NotificationCenter::ObserverToken observation = 0;
};

TEST_F(KeyValueMirrorTest, TwoMachinesStayMirroredThroughTheCloudStore) {
  const QDateTime cleaned(QDate(2024, 6, 1), QTime(8, 0), Qt::UTC);
  settings.observeKeyValueStoreChanges();
  settings.setSyncReadRemovalPeriod(7);
  settings.setSyncCleanPeriod(12);
  settings.setTwitterDownloadRetweets(false);
  settings.setSyncLastCleanDate(cleaned);

  // The other machine's launch pulls what this one wrote.
  EXPECT_EQ(runOtherMachine({"pull", "print", "syncReadRemovalPeriod", "print", "syncCleanPeriod", "print",
                             "twitterDownloadRetweets", "print", "syncLastCleanDate", "print",
                             "twitterDownloadLikes"}),
            QByteArray("7\n12\nfalse\n2024-06-01T08:00:00Z\nfalse\n"));
  // Its pull announces itself; here that arrives as the integer 1.
  ASSERT_TRUE(
      test::waitUntil([&] { return defaults.objectForKey("syncUploadItemsInstantly") == qint64(1); }));

  // Its changes arrive here: a period of 0 is not applied, a switch is.
  runOtherMachine({"set", "syncUnreadRemovalPeriod", "5", "set", "syncCleanPeriod", "0", "set",
                   "twitterDownloadLikes", "true"});
  ASSERT_TRUE(test::waitUntil([&] { return settings.twitterDownloadLikes(); }));
  EXPECT_EQ(settings.syncUnreadRemovalPeriod(), 5);
  EXPECT_EQ(settings.syncCleanPeriod(), 12);

  // A switch gone from the cloud store reads false here again.
  runOtherMachine({"cloud-remove", "twitterDownloadLikes"});
  ASSERT_TRUE(test::waitUntil([&] { return !defaults.objectForKey("twitterDownloadLikes").isValid(); }));
  EXPECT_FALSE(settings.twitterDownloadLikes());

  // Removing the date there leaves this machine's own date.
  const int before = changesApplied;
  runOtherMachine({"set", "syncLastCleanDate", "none"});
  ASSERT_TRUE(test::waitUntil([&] { return changesApplied > before; }));
  EXPECT_EQ(settings.syncLastCleanDate(), cleaned);
}

TEST_F(KeyValueMirrorTest, ChangeNotificationsWithoutUsableKeysChangeNothing) {
  struct Case {
    const char* name;
    QVariantMap userInfo;
    bool posts;
  };
  const Case cases[] = {
      {"no user info", {}, false},
      {"keys not texts", {{UbiquitousKeyValueStore::changedKeysKey, QVariantList{1, 2}}}, false},
      {"keys missing", {{UbiquitousKeyValueStore::changeReasonKey, 0}}, false},
      {"unrelated keys", {{UbiquitousKeyValueStore::changedKeysKey, QStringList{"fontSize", "other"}}}, true},
      {"empty list", {{UbiquitousKeyValueStore::changedKeysKey, QStringList{}}}, true},
  };
  cloud.setLongLong(9, QStringLiteral("fontSize"));
  for (const Case& c : cases) {
    const int before = changesApplied;
    settings.updateUserDefaults(Notification(UbiquitousKeyValueStore::didChangeExternallyNotification,
                                             Notification::objectFor(&cloud), c.userInfo));
    EXPECT_EQ(changesApplied - before, c.posts ? 1 : 0) << c.name;
  }
  EXPECT_FALSE(defaults.objectForKey(QStringLiteral("fontSize")).isValid());
}

TEST_F(KeyValueMirrorTest, OnlyTheMirroredKeysWithUsablePeriodsArriveFromAnotherMachine) {
  settings.setSyncReadRemovalPeriod(7);
  settings.setSyncUnreadRemovalPeriod(14);
  cloud.setLongLong(1, QStringLiteral("syncReadRemovalPeriod"));        // below two days
  cloud.setLongLong(99999, QStringLiteral("syncUnreadRemovalPeriod"));  // for ever
  cloud.setLongLong(5, QStringLiteral("syncCleanPeriod"));
  cloud.setLongLong(1, QStringLiteral("syncUploadItemsInstantly"));
  cloud.setLongLong(3, QStringLiteral("syncSomethingElse"));
  settings.updateUserDefaults(Notification(UbiquitousKeyValueStore::didChangeExternallyNotification,
                                           Notification::objectFor(&cloud),
                                           {{UbiquitousKeyValueStore::changedKeysKey,
                                             QStringList{"syncReadRemovalPeriod", "syncUnreadRemovalPeriod",
                                                         "syncCleanPeriod", "syncSomethingElse"}}}));
  EXPECT_EQ(settings.syncReadRemovalPeriod(), 7);
  EXPECT_EQ(settings.syncUnreadRemovalPeriod(), 99999);
  EXPECT_EQ(settings.syncCleanPeriod(), 5);
  EXPECT_FALSE(defaults.objectForKey(QStringLiteral("syncSomethingElse")).isValid());
}

TEST_F(KeyValueMirrorTest, APullCopiesOnlyUsableValuesAndAnnouncesThem) {
  cloud.setLongLong(0, QStringLiteral("syncReadRemovalPeriod"));
  cloud.setLongLong(-4, QStringLiteral("syncUnreadRemovalPeriod"));
  cloud.setLongLong(9, QStringLiteral("syncCleanPeriod"));
  cloud.setLongLong(-1, QStringLiteral("twitterDownloadReplies"));
  cloud.setLongLong(1, QStringLiteral("twitterDownloadAdditionalReplies"));
  cloud.setString(QStringLiteral("not a date"), QStringLiteral("syncLastCleanDate"));
  defaults.setBool(true, QStringLiteral("twitterDownloadReplies"));
  QStringList announced;
  QObject::connect(&settings, &Settings::didChangeValue, [&](const QString& key) { announced << key; });

  settings.refreshUserDefaults();
  EXPECT_EQ(announced,
            (QStringList{"syncCleanPeriod", "twitterDownloadReplies", "twitterDownloadAdditionalReplies"}));
  EXPECT_FALSE(defaults.objectForKey(QStringLiteral("syncReadRemovalPeriod")).isValid());
  EXPECT_FALSE(defaults.objectForKey(QStringLiteral("syncUnreadRemovalPeriod")).isValid());
  EXPECT_EQ(settings.syncCleanPeriod(), 9);
  EXPECT_FALSE(settings.twitterDownloadReplies());
  EXPECT_TRUE(settings.twitterDownloadAdditionalReplies());
  EXPECT_FALSE(settings.syncLastCleanDate());
  EXPECT_EQ(cloud.objectForKey(QStringLiteral("syncUploadItemsInstantly")), true);
}

}  // namespace
