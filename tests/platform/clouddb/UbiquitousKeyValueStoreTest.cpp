/*
 * Tests the key-value store against a second process that opens the same container folder, so
 * values written by one side have to be seen by the other through the file on disk. The fixture
 * gives each test a new container path inside a fresh temporary folder. It runs the peer helper
 * with that path first, followed by a flat list of commands. The tests check the folder's
 * permissions and that every value kind keeps its type when read back. They also check that
 * changes made by the peer are announced both as a signal and as a notification, while the store's
 * own writes are not, and that an unreadable file is renamed aside so later writes still work.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <sys/stat.h>

#include "platform/clouddb/UbiquitousKeyValueStore.h"
#include "platform/runtime/NotificationCenter.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

using namespace tidewell;

namespace {

class UbiquitousKeyValueStoreTest : public ::testing::Test {
 protected:
  // Runs the other machine to the end and returns what it printed.
  QByteArray runPeer(const QStringList& commands) {
    QProcess peer;
    // The peer's error output is forwarded so its failures show in the test log, while standard
    // output is kept to be returned.
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The container path always goes first because the peer opens its first argument as the
    // store's folder.
    peer.start(QStringLiteral(TIDEWELL_KEY_VALUE_PEER), QStringList{container} + commands);
    // Both checks are non-fatal, so a hung or failing peer still returns whatever it printed, and
    // the caller's comparison shows the mismatch.
    EXPECT_TRUE(tidewell::test::waitForExit(peer));
    EXPECT_EQ(peer.exitCode(), 0);
    return peer.readAllStandardOutput();
  }

  // Each test object makes its own temporary folder, so tests never share a store; the container
  // sits one level below it and is left for the store to create.
  const QString container =
      test::makeTempFolder(QStringLiteral("container")) + QStringLiteral("/iCloud.test");
};

TEST_F(UbiquitousKeyValueStoreTest, TheContainerFolderIsPrivateToTheUser) {
  UbiquitousKeyValueStore store(container);
  struct stat status {};
  ASSERT_EQ(::stat(QFile::encodeName(container).constData(), &status), 0);
  // Only constructing the store is needed to create the folder; masking with 0777 drops the
  // file-type bits, so only the permission bits are compared with owner-only 0700.
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  EXPECT_EQ(store.filePath(), container + QStringLiteral("/KeyValueStore.plist"));
}

TEST_F(UbiquitousKeyValueStoreTest, AnotherMachinesValuesArriveWithTheirTypes) {
  UbiquitousKeyValueStore store(container);
  // 9000000000 lies above the 32-bit range, so reading it back exactly shows integers keep 64 bits
  // across processes.
  runPeer(
      {QStringLiteral("set-integer"),    QStringLiteral("period"),  QStringLiteral("9000000000"),
       QStringLiteral("set-bool"),       QStringLiteral("flag"),    QStringLiteral("1"),
       QStringLiteral("set-double"),     QStringLiteral("ratio"),   QStringLiteral("0.25"),
       QStringLiteral("set-string"),     QStringLiteral("name"),    QStringLiteral("Zivi"),
       QStringLiteral("set-date"),       QStringLiteral("cleaned"), QStringLiteral("2024-03-05T10:11:12Z"),
       QStringLiteral("set-data"),       QStringLiteral("blob"),    QStringLiteral("bytes"),
       QStringLiteral("set-array"),      QStringLiteral("list"),    QStringLiteral("a,b"),
       QStringLiteral("set-dictionary"), QStringLiteral("map"),     QStringLiteral("k=v")});
  EXPECT_EQ(store.longLongForKey(QStringLiteral("period")), 9000000000LL);
  EXPECT_TRUE(store.boolForKey(QStringLiteral("flag")));
  // A bool written by the peer also reads as the integer 1 through the integer getter.
  EXPECT_EQ(store.longLongForKey(QStringLiteral("flag")), 1);
  EXPECT_DOUBLE_EQ(store.doubleForKey(QStringLiteral("ratio")), 0.25);
  EXPECT_EQ(store.stringForKey(QStringLiteral("name")), QStringLiteral("Zivi"));
  EXPECT_EQ(store.dateForKey(QStringLiteral("cleaned")),
            QDateTime(QDate(2024, 3, 5), QTime(10, 11, 12), Qt::UTC));
  EXPECT_EQ(store.dataForKey(QStringLiteral("blob")), QByteArray("bytes"));
  EXPECT_EQ(store.arrayForKey(QStringLiteral("list")),
            (QVariantList{QStringLiteral("a"), QStringLiteral("b")}));
  EXPECT_EQ(store.dictionaryForKey(QStringLiteral("map")),
            (QVariantMap{{QStringLiteral("k"), QStringLiteral("v")}}));
  // Absent keys and values of another kind read as nothing.
  EXPECT_EQ(store.longLongForKey(QStringLiteral("name")), 0);
  EXPECT_EQ(store.longLongForKey(QStringLiteral("missing")), 0);
  EXPECT_FALSE(store.stringForKey(QStringLiteral("period")));
  EXPECT_FALSE(store.dateForKey(QStringLiteral("name")));

  // No synchronize is called here, yet the peer started next must see both changes, so the test
  // relies on set and remove reaching the file before they return.
  store.setLongLong(-1, QStringLiteral("switch"));
  store.removeObjectForKey(QStringLiteral("name"));
  // The peer prints the type name and value for a present key and "(none)" for an absent one, one
  // line each.
  EXPECT_EQ(runPeer({QStringLiteral("print"), QStringLiteral("switch"), QStringLiteral("print"),
                     QStringLiteral("name")}),
            QByteArray("qlonglong -1\n(none)\n"));
}

TEST_F(UbiquitousKeyValueStoreTest, ExternalChangesAreAnnouncedWithTheirKeysAndOwnWritesAreNot) {
  UbiquitousKeyValueStore store(container);
  std::vector<UbiquitousKeyValueStore::ChangeReason> signalled;
  QObject::connect(
      &store, &UbiquitousKeyValueStore::didChangeExternally,
      [&](const QStringList&, UbiquitousKeyValueStore::ChangeReason reason) { signalled.push_back(reason); });
  std::vector<Notification> posted;
  const auto token = NotificationCenter::defaultCenter().addObserver(
      UbiquitousKeyValueStore::didChangeExternallyNotification, Notification::objectFor(&store),
      [&](const Notification& notification) { posted.push_back(notification); });

  store.setLongLong(3, QStringLiteral("mine"));
  // Syncing the store's own write must not raise the external-change signal, which the empty
  // vector confirms.
  store.synchronize();
  EXPECT_TRUE(signalled.empty());

  // The peer adds one key and removes a key this store wrote, so both names are expected among the
  // changed keys.
  runPeer({QStringLiteral("set-integer"), QStringLiteral("theirs"), QStringLiteral("5"),
           QStringLiteral("remove"), QStringLiteral("mine")});
  // The announcement arrives some time after the peer exits, so the test polls instead of checking
  // at once.
  ASSERT_TRUE(test::waitUntil([&] { return !posted.empty(); }));
  // The observer is removed before the lambda's captured vector goes out of scope.
  NotificationCenter::defaultCenter().removeObserver(token);

  QStringList keys = posted.front().userInfo().value(UbiquitousKeyValueStore::changedKeysKey).toStringList();
  // Sorting makes the comparison independent of the order in which the keys are listed.
  keys.sort();
  EXPECT_EQ(keys, (QStringList{QStringLiteral("mine"), QStringLiteral("theirs")}));
  EXPECT_EQ(posted.front().userInfo().value(UbiquitousKeyValueStore::changeReasonKey).toInt(),
            static_cast<int>(UbiquitousKeyValueStore::ChangeReason::ServerChange));
  ASSERT_FALSE(signalled.empty());
  EXPECT_EQ(signalled.front(), UbiquitousKeyValueStore::ChangeReason::ServerChange);
  EXPECT_EQ(store.longLongForKey(QStringLiteral("mine")), 0);
  EXPECT_EQ(store.longLongForKey(QStringLiteral("theirs")), 5);
}

TEST_F(UbiquitousKeyValueStoreTest, ADamagedFileIsSetAsideAndTheStoreGoesOn) {
  QDir().mkpath(container);
  QFile damaged(container + QStringLiteral("/KeyValueStore.plist"));
  ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
  damaged.write("<plist><dict><key>half");
  damaged.close();

  UbiquitousKeyValueStore store(container);
  EXPECT_FALSE(store.objectForKey(QStringLiteral("half")).isValid());
  const QStringList setAside =
      QDir(container).entryList({QStringLiteral("KeyValueStore.plist.damaged-*")}, QDir::Files);
  ASSERT_EQ(setAside.size(), 1);

  store.setLongLong(7, QStringLiteral("after"));
  EXPECT_EQ(runPeer({QStringLiteral("print"), QStringLiteral("after")}), QByteArray("qlonglong 7\n"));
  EXPECT_TRUE(QFileInfo::exists(container + QLatin1Char('/') + setAside.front()));
}

}  // namespace
