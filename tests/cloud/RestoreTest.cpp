// Backups by hand and their restore into a populated machine, with iCloud off and
// on, and a restore stopped dead at each of its steps.
#include "cloud/RestoreManager.h"
#include "cloud/StoreArchive.h"
#include "platform/clouddb/CloudFetchRecordZonesOperation.h"
#include "platform/clouddb/CloudModifyRecordZonesOperation.h"
#include "platform/clouddb/CloudQueryOperation.h"
#include "platform/paths/Paths.h"
#include "refresh/SyncManager.h"
#include "store/TextFunctions.h"
#include "tests/cloud/RecordingSearchIndexRemoval.h"
#include "tests/cloud/SnapshotFixture.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QProcess>

namespace tidewell::test {
namespace {

// Device a only writes the backup and device b is restored into, both over one container. The
// RestoreManager under test works on b.
class RestoreTest : public ::testing::Test {
 protected:
  // iCloud starts off. The read removal period of 30 against articles 90 days old lets the restore
  // prune the old read article. The restore flag is cleared so a leftover from another test cannot
  // block. Each restore notification's object is kept as text under the mutex, because the test
  // thread reads the list while the restore posts.
  void SetUp() override {
    Settings& settings = Settings::shared();
    settings.setDefaultUseCloudKit(false);
    settings.setDefaultCloudKitSubscribed(true);
    settings.setSyncReadRemovalPeriod(30);
    settings.setSyncUnreadRemovalPeriod(99999);
    SyncManager::shared().setRestoreInProgress(false);
    container = makeTempFolder(QStringLiteral("container"));
    a = std::make_unique<CloudTestDevice>(makeTempFolder(QStringLiteral("a")), container, clock);
    b = std::make_unique<CloudTestDevice>(makeTempFolder(QStringLiteral("b")), container, clock);
    restores = std::make_unique<RestoreManager>(*b->device, *b->stack, SyncManager::shared());
    observer = NotificationCenter::defaultCenter().addObserver(
        RestoreManager::restoreNotification, QVariant(), [this](const Notification& note) {
          std::lock_guard lock(mutex);
          events << note.object().toString();
        });
  }

  // The observer goes first, then the manager, and the restore flag is cleared in case a test
  // stopped in the middle of a restore.
  void TearDown() override {
    NotificationCenter::defaultCenter().removeObserver(observer);
    restores.reset();
    SyncManager::shared().setRestoreInProgress(false);
  }

  // A's store, exported by hand: feeds named by an address and by a short guid,
  // one old read article, one old starred one and a recent unread one.
  QString exportFromA() {
    // seedStore adds the feed whose guid is an address, with one article.
    seedStore(*a, QStringLiteral("https://example.org/a.xml"), 1, clock.now());
    a->edit([&](ManagedObjectContext& context) {
      auto* feed = context.insertNewObject<Channel>(Channel::entity());
      feed->setGuid(QStringLiteral("0123456789abcdef0123456789abcdef"));
      feed->setTitle(QStringLiteral("Short guid"));
      feed->setSystem(false);
      // Sync 1 marks everything as already in iCloud on a, so the restored copies can be seen
      // turned back to -1.
      feed->setSync(1);
      const struct {
        const char* guid;
        bool read, starred;
        int age;
      } articles[] = {{"old-read", true, false, 90}, {"old-starred", true, true, 90}, {"new", false, false, 1}};
      for (const auto& article : articles) {
        auto* item = context.insertNewObject<Item>(Item::entity());
        item->setGuid(QString::fromLatin1(article.guid));
        // Every article gets identifier "x", so the identifiers that the restore recomputes can be
        // told apart from the exported ones.
        item->setIdentifier(QStringLiteral("x"));
        item->setDate(clock.now().addDays(-article.age));
        if (article.read) item->setRead(clock.now().addDays(-article.age));
        if (article.starred) item->setStarred(clock.now().addDays(-article.age));
        item->setSync(1);
        item->setItemChannel(feed);
      }
    });
    // A fresh folder guarantees that the first write finds no file at this path.
    const QString path = makeTempFolder(QStringLiteral("export")) + QStringLiteral("/Backup.tdwb");
    RestoreManager exporter(*a->device, *a->stack, SyncManager::shared());
    EXPECT_FALSE(exporter.writeBackup(path));
    EXPECT_TRUE(exporter.writeBackup(path)) << "an existing file is not overwritten";
    return path;
  }

  // Blocks until the manager has finished the restore started here.
  void restoreInto(const QString& archive) {
    restores->setSelectedBackup(archive);
    restores->startRestore();
    restores->waitUntilIdle();
  }

  // Hands back the collected events and empties the list in one step under the lock.
  QStringList takeEvents() {
    std::lock_guard lock(mutex);
    return std::exchange(events, {});
  }

  struct Row {
    QString guid, identifier;
    qint64 sync = -9;
  };
  // refreshAllObjects comes first so rows that the restore wrote through another context are not
  // answered from stale cached objects. Only guid, identifier and sync are read, by key, so one
  // helper serves feeds, folders and items.
  std::vector<Row> rows(const QString& entity, const QString& predicate) {
    std::vector<Row> found;
    ManagedObjectContext& context = *b->stack->backgroundManagedObjectContext();
    context.performAndWait([&] {
      context.refreshAllObjects();
      for (ManagedObject* object : context.fetch(FetchRequest(entity, Predicate::fromFormat(predicate)))) {
        found.push_back({object->value(QStringLiteral("guid")).toString(),
                         object->value(QStringLiteral("identifier")).toString(),
                         object->value(QStringLiteral("sync")).toLongLong()});
      }
    });
    return found;
  }

  // The restore writes a safety copy of the replaced store into the documents folder. Comparing
  // this count before and after shows how many copies it made.
  int safetyCopies() const {
    return QDir(Paths::documents()).entryList({QStringLiteral("Backup_Tidewell_Before_Restore_*.tdwb")}).size();
  }

  // The test clock starts at the current time in milliseconds rather than at zero.
  TestClock clock{QDateTime::currentSecsSinceEpoch() * 1000};
  QString container;
  std::unique_ptr<CloudTestDevice> a, b;
  std::unique_ptr<RestoreManager> restores;
  NotificationCenter::ObserverToken observer{};
  std::mutex mutex;
  QStringList events;
};

TEST_F(RestoreTest, ABackupReplacesAPopulatedStoreWithICloudOff) {
  const QString archive = exportFromA();
  seedStore(*b, QStringLiteral("feed-b"), 5, clock.now());
  const int copiesBefore = safetyCopies();
  // Counts removeAll calls for the length of this test only.
  RecordingSearchIndexRemoval searchIndex;
  restoreInto(archive);
  EXPECT_EQ(searchIndex.emptied, 1) << "the index described the replaced store";

  const QStringList seen = takeEvents();
  ASSERT_FALSE(seen.isEmpty());
  // The close event must come last. On failure, every event received is printed.
  EXPECT_EQ(seen.last(), RestoreManager::closeEvent) << seen.join(QLatin1Char('\n')).toStdString();
  // Exactly one read item is pruned: "old-read". "old-starred" is kept.
  EXPECT_TRUE(seen.contains(QStringLiteral("Applying storage period settings…\n\n1 read items will be deleted before restoring")));
  EXPECT_FALSE(SyncManager::shared().restoreInProgress());
  EXPECT_FALSE(Settings::shared().defaultUseCloudKit());
  // Exactly one safety copy is written for this restore.
  EXPECT_EQ(safetyCopies(), copiesBefore + 1);

  // Everything counts as not yet in iCloud; address-like feed guids become digests.
  const QString addressGuid = QStringLiteral("https://example.org/a.xml");
  const QString shortGuid = QStringLiteral("0123456789abcdef0123456789abcdef");
  QStringList feedGuids;
  // "system == 0" leaves out system channels. Every restored feed must be unsent (-1). The short
  // guid is kept as it is, and the address guid becomes its md5Hex digest.
  for (const Row& feed : rows(Channel::entity(), QStringLiteral("system == 0"))) {
    EXPECT_EQ(feed.sync, -1);
    feedGuids << feed.guid;
  }
  feedGuids.sort();
  QStringList expectedGuids{shortGuid, md5Hex(addressGuid)};
  expectedGuids.sort();
  EXPECT_EQ(feedGuids, expectedGuids);
  for (const Row& folder : rows(Category::entity(), QStringLiteral("TRUEPREDICATE"))) EXPECT_EQ(folder.sync, -1);
  std::map<QString, QString> identifiers;
  for (const Row& item : rows(Item::entity(), QStringLiteral("TRUEPREDICATE"))) {
    EXPECT_EQ(item.sync, -1);
    identifiers[item.guid] = item.identifier;
  }
  EXPECT_EQ(identifiers.size(), 3u) << "the old read article went, the starred one stayed";
  EXPECT_FALSE(identifiers.count(QStringLiteral("old-read")));
  EXPECT_EQ(identifiers[QStringLiteral("old-starred")], md5Hex(shortGuid + QStringLiteral("old-starred")));
  EXPECT_EQ(identifiers[QStringLiteral("https://example.org/a.xml-0")],
            md5Hex(md5Hex(addressGuid) + QStringLiteral("https://example.org/a.xml-0")));
}

TEST_F(RestoreTest, WithICloudOnTheZonesAreWipedAndTheRestoredDataUploaded) {
  Settings::shared().setDefaultUseCloudKit(true);
  // The account check runs before the export so that b's zones exist in the container.
  ASSERT_FALSE(CloudAccountCheck(*b->device).run(true));
  const QString archive = exportFromA();
  seedStore(*b, QStringLiteral("feed-b"), 2, clock.now());
  // A zone of a feed that will not come back.
  auto made = std::make_shared<CloudModifyRecordZonesOperation>(
      std::vector<CloudRecordZone>{CloudRecordZone(CloudNames::zone(QStringLiteral("https://old.example/feed")))},
      std::vector<CloudRecordZoneID>{});
  // Creates an extra zone for a feed that is not in the backup; only its creation matters, so the
  // completion block does nothing. The restore must delete it.
  made->modifyRecordZonesCompletionBlock = [](const auto&, const auto&, const auto&) {};
  b->device->run(made);

  // Set when the restore posts databaseRestoreCompleted.
  std::atomic<bool> completed{false};
  const auto token = NotificationCenter::defaultCenter().addObserver(
      QStringLiteral("databaseRestoreCompleted"), QVariant(), [&completed](const Notification&) { completed = true; });
  restoreInto(archive);
  ASSERT_TRUE(waitUntil([&] { return completed.load(); }));
  NotificationCenter::defaultCenter().removeObserver(token);
  // The close event waits kCloseDelayMilliseconds on the test clock, so the clock is advanced by
  // exactly that before waiting for it.
  clock.advance(RestoreManager::kCloseDelayMilliseconds);
  ASSERT_TRUE(waitUntil([&] {
    std::lock_guard lock(mutex);
    return events.contains(RestoreManager::closeEvent);
  }));
  const QStringList seen = takeEvents();
  // Progress texts of the iCloud path: wipe, initialize, upload, then close.
  for (const char* text : {"Deleting Tidewell data in the sync database…", "Initializing the sync database for Tidewell…",
                           "Uploading data to the sync database…", "CLOSE"})
    EXPECT_TRUE(seen.contains(QString::fromUtf8(text))) << text;
  EXPECT_TRUE(Settings::shared().defaultUseCloudKit());
  EXPECT_FALSE(SyncManager::shared().restoreInProgress());

  // Lists the zones now in b's database. The old feed's zone must be gone and the channel zone
  // must be back.
  auto fetch = CloudFetchRecordZonesOperation::fetchAllRecordZonesOperation();
  QStringList zones;
  fetch->fetchRecordZonesCompletionBlock = [&zones](const auto& found, const auto&) {
    if (found)
      for (auto it = found->cbegin(); it != found->cend(); ++it) zones << it.key().zoneName();
  };
  b->device->run(fetch);
  EXPECT_FALSE(zones.contains(QStringLiteral("https://old.example/feed")));
  EXPECT_TRUE(zones.contains(CloudNames::channelZone));
  // The feeds in the cloud are the restored ones, all in step again.
  for (const Row& feed : rows(Channel::entity(), QStringLiteral("system == 0"))) EXPECT_EQ(feed.sync, 1) << feed.guid.toStdString();
}

TEST_F(RestoreTest, RefusalsLeaveTheSwitchTheFlagAndTheStoreAlone) {
  seedStore(*b, QStringLiteral("feed-b"), 2, clock.now());
  // Snapshot of b's store. After each refusal the store must still match it exactly.
  const StoreContent before = contentOf(*b->stack->backgroundManagedObjectContext());
  Settings::shared().setDefaultUseCloudKit(true);

  // No archive chosen.
  restores->setSelectedBackup(std::nullopt);
  restores->startRestore();
  EXPECT_EQ(takeEvents(), QStringList{"Error: No backup file selected"});
  EXPECT_TRUE(Settings::shared().defaultUseCloudKit());

  // Another restore is running.
  SyncManager::shared().setRestoreInProgress(true);
  restores->setSelectedBackup(QStringLiteral("/nowhere.tdwb"));
  restores->startRestore();
  restores->waitUntilIdle();
  EXPECT_TRUE(takeEvents().isEmpty());
  EXPECT_TRUE(Settings::shared().defaultUseCloudKit());
  SyncManager::shared().setRestoreInProgress(false);

  // Bad archives.
  const QString folder = makeTempFolder(QStringLiteral("bad"));
  const QString junk = folder + QStringLiteral("/junk.tdwb");
  {
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("no zip");
  }
  // The store's path inside an archive is folderName/storeFileName. notSqlite puts plain text at
  // that path.
  const QString store = StoreArchive::folderName + QLatin1Char('/') + StoreArchive::storeFileName;
  const QString notSqlite = folder + QStringLiteral("/text.tdwb");
  writeZip(notSqlite, {{store, "plain text"}});
  // A single entry whose path climbs two levels above the extraction folder. A later check
  // confirms that nothing was written there.
  const QString hostile = folder + QStringLiteral("/hostile.tdwb");
  writeZip(hostile, {{QStringLiteral("../../evil.sh"), "rm -rf"}});
  const QString empty = folder + QStringLiteral("/empty.tdwb");
  // Only the folder entry, with no database file inside it.
  writeZip(empty, {{StoreArchive::folderName + QStringLiteral("/"), ""}});
  const QString twoLists = folder + QStringLiteral("/two.tdwb");
  {
    // A store with two system channels; its backup is expected to be refused as incompatible with
    // this version.
    CloudTestDevice other(makeTempFolder(QStringLiteral("other")), container, clock);
    other.edit([](ManagedObjectContext& context) {
      for (int index = 0; index < 2; ++index) context.insertNewObject<Channel>(Channel::entity())->setSystem(true);
    });
    RestoreManager exporter(*other.device, *other.stack, SyncManager::shared());
    ASSERT_FALSE(exporter.writeBackup(twoLists));
  }
  const std::vector<std::pair<QString, QString>> cases = {
      {junk, "Error: Could not unarchive the backup file"},
      {hostile, "Error: Could not unarchive the backup file"},
      {empty, "Error: Unarchived database file not found"},
      {notSqlite, "Error: The database Tidewell.sqlite cannot be used: it is not an SQLite database."},
      {twoLists, "Error: Backup files are not compatible with this version of Tidewell"},
  };
  // For each case the matching error is the last event and the only one starting with "Error: ".
  // The iCloud setting, the restore flag and the store are all left as they were.
  for (const auto& [archive, error] : cases) {
    SCOPED_TRACE(archive.toStdString());
    restoreInto(archive);
    const QStringList seen = takeEvents();
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.last(), error);
    EXPECT_EQ(seen.filter(QStringLiteral("Error: ")).size(), 1);
    EXPECT_TRUE(Settings::shared().defaultUseCloudKit());
    EXPECT_FALSE(SyncManager::shared().restoreInProgress());
    EXPECT_EQ(contentOf(*b->stack->backgroundManagedObjectContext()), before);
  }
  EXPECT_FALSE(QFileInfo::exists(QDir::tempPath() + QStringLiteral("/../evil.sh")));

  // A sound backup while the iCloud account is gone: nothing changes at all.
  const QString sound = exportFromA();
  // With no account the restore stops with "Sync database not available" before touching the
  // store.
  b->container->faultInjector().setAccountStatus(CloudAccountStatus::NoAccount);
  restoreInto(sound);
  EXPECT_EQ(takeEvents().last(), QStringLiteral("Error: Sync database not available"));
  EXPECT_TRUE(Settings::shared().defaultUseCloudKit());
  EXPECT_EQ(contentOf(*b->stack->backgroundManagedObjectContext()), before);
}

TEST_F(RestoreTest, AFailedZoneDeletionStopsBeforeICloudIsSwitchedBackOn) {
  Settings::shared().setDefaultUseCloudKit(true);
  ASSERT_FALSE(CloudAccountCheck(*b->device).run(true));
  const QString archive = exportFromA();
  // Only the next ModifyRecordZones call fails, which is the zone wipe, so initialization is never
  // reached.
  b->container->faultInjector().failNextOperation(CloudOperationKind::ModifyRecordZones,
                                                  CloudError(CloudError::NetworkFailure));
  restoreInto(archive);
  const QStringList seen = takeEvents();
  EXPECT_TRUE(seen.last().startsWith(QStringLiteral("Error: ")));
  EXPECT_FALSE(seen.contains(QStringLiteral("Initializing the sync database for Tidewell…")));
  // iCloud stays off: the restore turned it off for its run and does not turn it back on after
  // this failure.
  EXPECT_FALSE(Settings::shared().defaultUseCloudKit());
  EXPECT_FALSE(SyncManager::shared().restoreInProgress());
}

TEST_F(RestoreTest, AProcessKilledAtAnyStepLeavesTheOldOrTheNewStoreComplete) {
  const QString archive = exportFromA();
  // The expected restored content is a's store minus the pruned read article, with the two feeds
  // as contentOf names them.
  const StoreContent restored = [&] {
    StoreContent content = contentOf(a->store());
    content.articles -= 1;  // the old read article is not restored
    content.feeds = QStringList{QStringLiteral("Short guid"), QStringLiteral("https://example.org/a.xml")};
    return content;
  }();
  // Each name is passed to the child process, which dies on reaching that step.
  const QStringList steps{"unarchive", "wait",  "load",  "mark",    "backup", "prepare", "replace", "verify",
                          "stage",     "close", "keep",  "switch",  "open",   "release", "reload",  "cloud"};
  for (const QString& step : steps) {
    SCOPED_TRACE(step.toStdString());
    // A fresh folder for each step. The victim device is seeded, and closed at the end of its
    // scope, before the child opens the same store.
    const QString folder = makeTempFolder(QStringLiteral("killed"));
    StoreContent old;
    {
      CloudTestDevice victim(folder, container, clock);
      seedStore(victim, QStringLiteral("feed-old"), 4, clock.now());
      old = contentOf(victim.store());
    }
    QProcess child;
    // The child program's path comes from the TIDEWELL_RESTORE_CHILD macro. It gets the store
    // folder, the container, the archive and the step.
    child.start(QStringLiteral(TIDEWELL_RESTORE_CHILD), {folder, container, archive, step});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(waitForExit(child));
    // A crash exit shows that the child reached the step and died there rather than finishing or
    // failing early; its stderr is printed on mismatch.
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << "the step was reached: " << child.readAllStandardError().toStdString();
    CloudTestDevice next(folder, container, clock);
    const StoreContent found = contentOf(next.store());
    // The store reopened afterwards must equal either the seeded old content or the full restored
    // content, never a mix.
    EXPECT_TRUE(found == old || found == restored) << ::testing::PrintToString(found);
  }
}

}  // namespace
}  // namespace tidewell::test
