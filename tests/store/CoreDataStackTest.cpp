/*
 * Tests the store stack over its whole life. This covers start-up with a missing, blocked or
 * unreadable data folder or store, and the move of legacy tokens into rows. It also covers store
 * copies to zip archives, replacing the store under live contexts, object URIs after reopening,
 * and the write-ahead log after a normal quit. Helpers read and write raw files, read the log,
 * build a binary keyed archive with a chosen root class, and redirect TMPDIR to a folder of the
 * test's own so copies can be checked for leftovers. Each test builds its own StoreTestStack,
 * often on a data folder it made, and some reopen it to check what was saved.
 */
#include "platform/archive/ZipArchive.h"
#include "platform/defaults/PropertyList.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/net/UrlSession.h"
#include "platform/objectstore/SqliteConnection.h"
#include "store/Channel.h"
#include "store/Item.h"
#include "store/LogWriter.h"
#include "store/TidewellDataModel.h"
#include "store/Token.h"
#include "tests/store/StoreTestStack.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <atomic>

namespace tidewell::test {
namespace {

// A file that cannot be opened reads as empty bytes.
QByteArray fileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The ASSERT leaves only this helper, so the calling test carries on after a failed open.
void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// Empty when logging has produced no log file.
QString logText() {
  const auto url = StorageCommon::logFileURL();
  return url ? QString::fromUtf8(fileBytes(url->toLocalFile())) : QString();
}

// What old versions stored: a keyed archive whose root object is of the named class.
QByteArray keyedArchive(const QString& className) {
  // $top's root points by UID 1 to index 1, which holds the data. That object's $class, UID 2,
  // points to index 2, which names the class and its superclass. Index 0 is the $null placeholder.
  const QVariantMap uid0{{QStringLiteral("CF$UID"), qint64(1)}};
  const QVariantMap uid1{{QStringLiteral("CF$UID"), qint64(2)}};
  const QVariantMap archive{
      {QStringLiteral("$archiver"), QStringLiteral("NSKeyedArchiver")},
      {QStringLiteral("$version"), qint64(100000)},
      {QStringLiteral("$top"), QVariantMap{{QStringLiteral("root"), uid0}}},
      {QStringLiteral("$objects"),
       QVariantList{
           QStringLiteral("$null"),
           QVariantMap{{QStringLiteral("$class"), uid1}, {QStringLiteral("data"), QByteArray("zone-state")}},
           QVariantMap{{QStringLiteral("$classname"), className},
                       {QStringLiteral("$classes"), QVariantList{className, QStringLiteral("NSObject")}}}}}};
  return PropertyList::writeBinary(archive);
}

// Points the temporary directory at a folder of the test's own, to see what copies leave.
struct TemporaryDirectory {
  QString folder = makeTempFolder(QStringLiteral("tmpdir"));
  QByteArray previous = qgetenv("TMPDIR");
  TemporaryDirectory() { qputenv("TMPDIR", folder.toUtf8()); }
  ~TemporaryDirectory() { qputenv("TMPDIR", previous); }
  // Hidden entries count too, so a leftover dot-file also makes the folder non-empty.
  bool isEmpty() const {
    return QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  }
};

TEST(CoreDataStackTest, AFileInPlaceOfTheDataFolderStopsStartUpWithCode201) {
  const QString dataFolder = makeTempFolder(QStringLiteral("support")) + QStringLiteral("/quorvik.Tidewell");
  writeFile(dataFolder, "a file, not a folder");
  UserDefaults::standard().setBool(true, QStringLiteral("defaultEnableLogging"));
  StoreTestStack store(dataFolder);
  // Only asking for the container starts loading. It fails with one fatal message carrying code
  // 201, and since logging is on, the reason is also written to the log.
  store.stack->persistentContainer();
  ASSERT_EQ(store.fatalMessages.size(), 1);
  EXPECT_TRUE(store.fatalMessages.first().startsWith(QStringLiteral("Error occured: ")));
  EXPECT_TRUE(store.fatalMessages.first().contains(QStringLiteral("Code=201")));
  EXPECT_TRUE(logText().contains(QStringLiteral("\tCould not access the application data folder.\n")));
  UserDefaults::standard().removeObjectForKey(QStringLiteral("defaultEnableLogging"));
  EXPECT_EQ(fileBytes(dataFolder), QByteArray("a file, not a folder"));
}

TEST(CoreDataStackTest, AMissingDataFolderIsMadeAndStartUpGoesOn) {
  StoreTestStack store;
  // The folder does not exist until the container is asked for. Then it is made with the store
  // file inside.
  ASSERT_FALSE(QFileInfo::exists(store.dataFolder));
  EXPECT_TRUE(store.stack->persistentContainer()->isOpen());
  EXPECT_TRUE(store.fatalMessages.isEmpty());
  EXPECT_TRUE(QFileInfo(store.dataFolder).isDir());
  EXPECT_EQ(store.stack->storeURL(), store.dataFolder + QStringLiteral("/Tidewell.sqlite"));
  EXPECT_TRUE(QFileInfo::exists(store.stack->storeURL()));
}

TEST(CoreDataStackTest, StoresThatCannotBeOpenedStopStartUpAndAreLeftAsTheyAre) {
  QString newerStore;
  {
    StoreTestStack writer;
    // Raising modelVersion in the metadata to 99 marks the store as written by a newer model. The
    // writer goes out of scope before its file is read.
    writer.stack->persistentContainer()->withConnection([](SqliteConnection* connection) {
      connection->execute(QStringLiteral("UPDATE \"_metadata\" SET value = 99 WHERE key = 'modelVersion'"));
    });
    newerStore = writer.stack->storeURL();
  }
  // The SQLite header, followed by 4096 bytes of junk.
  const QByteArray corrupt = QByteArray("SQLite format 3\0", 16) + QByteArray(4096, '\x7f');
  const QByteArray newer = fileBytes(newerStore);
  // A non-database file, a corrupt database and a newer store each give exactly one fatal message,
  // and each file is left byte for byte as it was.
  for (const QByteArray& bytes : {QByteArray("<opml>not a database</opml>"), corrupt, newer}) {
    const QString dataFolder =
        makeTempFolder(QStringLiteral("support")) + QStringLiteral("/quorvik.Tidewell");
    ASSERT_TRUE(QDir().mkpath(dataFolder));
    writeFile(dataFolder + QStringLiteral("/Tidewell.sqlite"), bytes);
    StoreTestStack store(dataFolder);
    // Asking for the main context is enough to load the store.
    store.stack->managedObjectContext();
    ASSERT_EQ(store.fatalMessages.size(), 1);
    EXPECT_TRUE(store.fatalMessages.first().startsWith(QStringLiteral("Unresolved error ")));
    EXPECT_EQ(fileBytes(store.stack->storeURL()), bytes);
  }
}

TEST(CoreDataStackTest, LegacyTokensMoveIntoTokenRowsOnce) {
  StoreTestStack store;
  UserDefaults& defaults = UserDefaults::standard();
  // Server Zone and Item Zone hold data and are moved. Channel Zone holds a string, so it stays in
  // defaults.
  defaults.setObject(QByteArray("server"), QStringLiteral("Server Zone"));
  defaults.setObject(QByteArray("item"), QStringLiteral("Item Zone"));
  defaults.setObject(QStringLiteral("not data"), QStringLiteral("Channel Zone"));
  ManagedObjectContext* background = store.stack->backgroundManagedObjectContext();
  background->performAndWait([&] {
    // An Item Zone row already exists, so the migration keeps its bytes over those in defaults.
    auto* existing = background->insertNewObject<Token>(Token::entity());
    existing->setIdentifier(QStringLiteral("Item Zone"));
    existing->setData(QByteArray("stored"));
    ASSERT_FALSE(background->save());
    store.stack->migrateLegacyTokens();
  });

  EXPECT_FALSE(defaults.objectForKey(QStringLiteral("Server Zone")).isValid());
  EXPECT_FALSE(defaults.objectForKey(QStringLiteral("Item Zone")).isValid());
  EXPECT_EQ(defaults.objectForKey(QStringLiteral("Channel Zone")).toString(), QStringLiteral("not data"));
  defaults.removeObjectForKey(QStringLiteral("Channel Zone"));

  // Sorting by identifier puts Item Zone before Server Zone. There are only two rows, so nothing
  // came from Channel Zone.
  FetchRequest request = Token::fetchRequest();
  request.sortDescriptors = {SortDescriptor(QStringLiteral("identifier"))};
  const auto tokens = store.view().fetch(request);
  ASSERT_EQ(tokens.size(), 2u);
  auto* item = qobject_cast<Token*>(tokens[0]);
  auto* server = qobject_cast<Token*>(tokens[1]);
  EXPECT_EQ(item->data(), QByteArray("stored"));
  EXPECT_EQ(server->data(), QByteArray("server"));
  // A moved token is final, with a creation date and no modification date.
  EXPECT_EQ(server->isFinal(), true);
  EXPECT_TRUE(server->created());
  EXPECT_FALSE(server->modified());
}

TEST(CoreDataStackTest, FeedTokensStoredAsArchivesBecomeChangeTokens) {
  StoreTestStack store;
  const QDateTime created = QDateTime::fromMSecsSinceEpoch(1600000000000, Qt::UTC);
  const QDateTime modified = created.addDays(3);
  const QByteArray archive = keyedArchive(QStringLiteral("CKServerChangeToken"));
  const ChangeToken current{QByteArray("current"), created, std::nullopt, false};
  struct Feed {
    const char* guid;
    QByteArray token;
    std::optional<QDateTime> created, modified;
    std::optional<ChangeToken> expected;
  } feeds[] = {
      {"current", current.toJson(), created, modified, current},
      {"modified", archive, created, modified, ChangeToken{archive, modified, modified, true}},
      {"created-only", archive, created, std::nullopt, ChangeToken{archive, created, std::nullopt, true}},
      {"undated", archive, std::nullopt, std::nullopt, std::nullopt},
      {"other-class", keyedArchive(QStringLiteral("NSDate")), created, modified, std::nullopt},
      {"not-an-archive", QByteArray("junk"), created, modified, std::nullopt},
  };
  // A token already in JSON stays as it is. An archive of the expected class becomes a final
  // change token: with a modified date, both created and modified take that date, otherwise
  // created alone is set. Undated rows, other classes and non-archive bytes get no change token.
  ManagedObjectContext* background = store.stack->backgroundManagedObjectContext();
  background->performAndWait([&] {
    for (const Feed& feed : feeds) {
      auto* channel = background->insertNewObject<Channel>(Channel::entity());
      channel->setGuid(QString::fromLatin1(feed.guid));
      channel->setToken(feed.token);
      channel->setCreated(feed.created);
      channel->setModified(feed.modified);
    }
    ASSERT_FALSE(background->save());
    store.stack->migrateChannelTokens();
    // The migration saves its own changes, so nothing is left pending.
    EXPECT_FALSE(background->hasChanges());
  });
  for (const Feed& feed : feeds) {
    FetchRequest request = Channel::fetchRequest();
    request.predicate = Predicate::fromFormat(QStringLiteral("guid == %@"), {QString::fromLatin1(feed.guid)});
    const auto rows = store.view().fetch(request);
    ASSERT_EQ(rows.size(), 1u);
    auto* channel = qobject_cast<Channel*>(rows[0]);
    EXPECT_EQ(channel->changeToken(), feed.expected) << feed.guid;
    if (!feed.expected) {
      // Rows that do not convert keep their original bytes.
      EXPECT_EQ(channel->token(), feed.token) << feed.guid;
    }
  }
}

TEST(CoreDataStackTest, StoreCopyUnzipsToTheStoreFolderAndCleansUp) {
  StoreTestStack store;
  for (int i = 0; i < 3; ++i)
    store.view().insertNewObject<Channel>(Channel::entity())->setGuid(QString::number(i));
  ASSERT_FALSE(store.view().save());
  TemporaryDirectory temporary;
  const QString destination = makeTempFolder(QStringLiteral("copy")) + QStringLiteral("/snapshot.zip");

  int reports = 0;
  // The completion runs exactly once, and before the call returns, reporting success with no
  // error. Nothing is left in the temporary folder afterwards.
  CoreDataStackManager::copyStoreForSnapshot(store.stack->persistentContainer().get(), destination,
                                             [&](bool success, const std::optional<StackError>& error) {
                                               ++reports;
                                               EXPECT_TRUE(success);
                                               EXPECT_FALSE(error);
                                             });
  EXPECT_EQ(reports, 1);
  EXPECT_TRUE(temporary.isEmpty());

  const auto listing = ZipArchive::list(destination);
  ASSERT_FALSE(listing.error);
  QStringList names;
  // Directory entries end in '/', so only file entries are compared. The zip holds just the store
  // file, under the data folder's name.
  for (const auto& entry : listing.entries)
    if (!entry.name.endsWith(QLatin1Char('/'))) names << entry.name;
  EXPECT_EQ(names, QStringList{QStringLiteral("quorvik.Tidewell/Tidewell.sqlite")});

  const QString unpacked = makeTempFolder(QStringLiteral("unpacked"));
  ASSERT_FALSE(ZipArchive::unzip(destination, unpacked));
  PersistentStoreCoordinator copy(tidewellDataModel());
  ASSERT_FALSE(copy.open(unpacked + QStringLiteral("/quorvik.Tidewell/Tidewell.sqlite")));
  // The unpacked copy opens with the same store identifier and holds all three rows.
  EXPECT_EQ(copy.storeIdentifier(), store.stack->persistentContainer()->storeIdentifier());
  const qint64 rows = copy.withConnection([](SqliteConnection* connection) {
    return connection->scalar(QStringLiteral("SELECT COUNT(*) FROM \"Channel\"")).toLongLong();
  });
  EXPECT_EQ(rows, 3);
}

TEST(CoreDataStackTest, EveryStoreCopyReportsItsFailureAndLeavesNoTemporaryFolder) {
  StoreTestStack store;
  TemporaryDirectory temporary;
  const QString existing = makeTempFolder(QStringLiteral("copy")) + QStringLiteral("/taken.zip");
  writeFile(existing, "already here");
  const QString unreachable =
      makeTempFolder(QStringLiteral("copy")) + QStringLiteral("/missing/folder/copy.zip");
  PersistentStoreCoordinator withoutStore(tidewellDataModel());

  // The cases are a destination that already exists, a destination under folders that do not
  // exist, a coordinator with no open store, and no coordinator at all.
  struct Case {
    const PersistentStoreCoordinator* coordinator;
    QString destination;
  } cases[] = {{store.stack->persistentContainer().get(), existing},
               {store.stack->persistentContainer().get(), unreachable},
               {&withoutStore, makeTempFolder(QStringLiteral("copy")) + QStringLiteral("/none.zip")},
               {nullptr, makeTempFolder(QStringLiteral("copy")) + QStringLiteral("/none.zip")}};
  // Each of the three copy functions reports one failure per case, with a non-empty description
  // where an error is passed, and leaves nothing in the temporary folder.
  for (const Case& c : cases) {
    int failures = 0;
    const auto failed = [&](bool success, const std::optional<StackError>& error) {
      EXPECT_FALSE(success);
      EXPECT_TRUE(error && !error->localizedDescription.isEmpty());
      ++failures;
    };
    CoreDataStackManager::copyStoreForSnapshot(c.coordinator, c.destination, failed);
    CoreDataStackManager::copyStoreBeforeRestore(c.coordinator, c.destination, failed);
    CoreDataStackManager::copyStoreForBackup(c.coordinator, c.destination,
                                             [&](const StackError&) { ++failures; });
    EXPECT_EQ(failures, 3) << c.destination.toStdString();
    EXPECT_TRUE(temporary.isEmpty());
  }
  // The destination that was already taken is not overwritten.
  EXPECT_EQ(fileBytes(existing), QByteArray("already here"));
}

TEST(CoreDataStackTest, ReplacingTheStoreUnderLiveContextsInstallsANewBackgroundContext) {
  StoreTestStack incoming;
  incoming.view().insertNewObject<Channel>(Channel::entity())->setGuid(QStringLiteral("restored"));
  ASSERT_FALSE(incoming.view().save());
  const QString snapshot = makeTempFolder(QStringLiteral("restore")) + QStringLiteral("/Tidewell.sqlite");
  // The incoming stack's store is copied to the file that replaces the other store.
  ASSERT_FALSE(incoming.stack->persistentContainer()->copyStore(snapshot));

  StoreTestStack store;
  store.view().insertNewObject<Channel>(Channel::entity())->setGuid(QStringLiteral("replaced"));
  ASSERT_FALSE(store.view().save());
  ManagedObjectContext* oldBackground = store.stack->backgroundManagedObjectContext();
  // A download still on its way belongs to the store being replaced.
  LoopbackHttpServer server;
  // A ten-minute delay keeps the request open, so only the replacement can end it.
  server.setReply(QStringLiteral("/silent"), {.body = "late", .delayMs = 10 * 60 * 1000});
  const std::shared_ptr<UrlSessionTaskGroup> oldTasks = store.stack->networkTasks();
  std::atomic<int> cancelledDownloads{0};
  UrlSession::shared().dataTask(
      UrlRequest(server.url(QStringLiteral("/silent"))),
      [&](const UrlResponse&, const QByteArray&, const std::optional<NetError>& error) {
        if (error && error->code() == NetError::Cancelled) ++cancelledDownloads;
      },
      oldTasks);
  // Waiting until the server has the request ensures the download is in flight when the
  // replacement starts.
  ASSERT_TRUE(waitUntil([&] { return !server.requests().isEmpty(); }));
  ASSERT_FALSE(store.stack->replacePersistentStore(snapshot));
  // Replacement cancels that download exactly once, closes the old task group and installs an open
  // one.
  EXPECT_EQ(cancelledDownloads.load(), 1);
  EXPECT_TRUE(oldTasks->isClosed());
  EXPECT_FALSE(store.stack->networkTasks()->isClosed());

  ManagedObjectContext* background = store.stack->backgroundManagedObjectContext();
  EXPECT_NE(background, oldBackground);
  // The old background context stays usable and still counts one channel.
  oldBackground->performAndWait([&] { EXPECT_EQ(oldBackground->count(Channel::fetchRequest()), 1); });
  // The view sees only the restored row, not the one it saved before.
  const auto rows = store.view().fetch(Channel::fetchRequest());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(qobject_cast<Channel*>(rows[0])->guid(), QStringLiteral("restored"));
  // A save in the new background context reaches the view asynchronously, which then counts the
  // restored row and the new one, 2.
  background->performAndWait([&] {
    background->insertNewObject<Channel>(Channel::entity())->setGuid(QStringLiteral("after"));
    ASSERT_FALSE(background->save());
  });
  EXPECT_TRUE(waitUntil([&] { return store.view().count(Channel::fetchRequest()) == 2; }));
}

TEST(CoreDataStackTest, ObjectUrisNameTheSameRowsAfterReopening) {
  const QString dataFolder = makeTempFolder(QStringLiteral("support")) + QStringLiteral("/quorvik.Tidewell");
  QString uri;
  {
    StoreTestStack store(dataFolder);
    auto* channel = store.view().insertNewObject<Channel>(Channel::entity());
    channel->setGuid(QStringLiteral("kept"));
    ASSERT_FALSE(store.view().save());
    // The URI is taken after the save, so it names the stored row.
    uri = channel->objectID().uriString();
  }
  StoreTestStack reopened(dataFolder);
  const auto id = reopened.stack->persistentContainer()->objectIDForURI(uri);
  ASSERT_TRUE(id);
  auto* channel = qobject_cast<Channel*>(reopened.view().existingObject(*id));
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(channel->guid(), QStringLiteral("kept"));
  // With another entity name in the URI, no ID is found.
  EXPECT_FALSE(reopened.stack->persistentContainer()->objectIDForURI(uri.replace("/Channel/", "/Nothing/")));
}

// The program quits by returning from main once its queues have drained; the store
// is then one file again, its write-ahead log copied in, whatever the last saves left.
TEST(CoreDataStackTest, ANormalQuitLeavesNoWriteAheadLog) {
  const QString dataFolder = makeTempFolder(QStringLiteral("support")) + QStringLiteral("/quorvik.Tidewell");
  QProcess program;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("TIDEWELL_APPLICATION_SUPPORT_DIR"), dataFolder);
  program.setProcessEnvironment(environment);
  program.setProcessChannelMode(QProcess::ForwardedChannels);
  // The program gets its own data folder through the environment and the argument 20.
  // TIDEWELL_QUIT_PEER is its path.
  program.start(QStringLiteral(TIDEWELL_QUIT_PEER), {QStringLiteral("20")});
  ASSERT_TRUE(waitForExit(program));
  ASSERT_EQ(program.exitCode(), 0);

  const QFileInfo log(dataFolder + QStringLiteral("/Tidewell.sqlite-wal"));
  // The log must be absent or empty.
  EXPECT_TRUE(!log.exists() || log.size() == 0) << log.size() << " bytes of log left";
  StoreTestStack reopened(dataFolder);
  // The reopened store holds all 1020 items the program saved.
  EXPECT_EQ(reopened.view().count(Item::fetchRequest()), 1020);
}

}  // namespace
}  // namespace tidewell::test
