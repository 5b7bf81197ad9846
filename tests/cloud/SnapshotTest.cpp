// Snapshots of the store in the shared container: the daily upload and its
// pruning, and the restore of the newest one into an empty or stale store.
#include "cloud/CloudSync.h"
#include "cloud/StoreArchive.h"
#include "cloud/SyncSnapshotOperation.h"
#include "platform/clouddb/CloudModifyRecordsOperation.h"
#include "platform/clouddb/CloudQueryOperation.h"
#include "platform/paths/Paths.h"
#include "refresh/SyncManager.h"
#include "tests/cloud/RecordingSearchIndexRemoval.h"
#include "tests/cloud/SnapshotFixture.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <future>

#include <sqlite3.h>

namespace tidewell::test {
namespace {

// One calendar day in milliseconds (86,400,000), the unit the test clock counts in; moving the
// clock by it puts the next upload on a new day.
constexpr qint64 kDay = 86400 * 1000;

// Three machines, a, b and c, each with a folder of its own but all on the one shared container
// and the one test clock, so that what one uploads the others can see. Each has a SnapshotManager
// over the process-wide SyncManager.
class SnapshotTest : public ::testing::Test {
 protected:
  // Settings::shared() lives for the whole process, so each test starts by putting back every
  // preference the snapshot code reads.
  void SetUp() override {
    Settings& settings = Settings::shared();
    settings.setDefaultUseCloudKit(true);
    settings.setDefaultCloudKitSubscribed(true);
    settings.setSnapshotEnableUploads(true);
    // With no last upload recorded, the first upload() of a test is not taken as already done
    // today.
    settings.setSnapshotLastUpload(std::nullopt);
    settings.setSnapshotThreshold(0);
    settings.setDefaultLastSyncDate(std::nullopt);
    settings.setSyncReadRemovalPeriod(99999);
    settings.setSyncUnreadRemovalPeriod(99999);
    // Every device is handed this one folder, which is why snapshots() through device 0 finds
    // records that device 1 uploaded.
    container = makeTempFolder(QStringLiteral("container"));
    for (const char* name : {"a", "b", "c"}) {
      devices.push_back(std::make_unique<CloudTestDevice>(makeTempFolder(QString::fromLatin1(name)), container, clock));
      // The managers are pushed in the same order as the devices, so manager(i) and device(i) are
      // the same machine.
      managers.push_back(
          std::make_unique<SnapshotManager>(*devices.back()->device, *devices.back()->stack, SyncManager::shared()));
    }
    // run(true) answers an optional error, and an empty one means the check passed. It runs before
    // any upload or query, through device 0, whose container the other two share.
    ASSERT_FALSE(CloudAccountCheck(*devices[0]->device).run(true));
    // The tokens are kept so that TearDown can remove these observers before the fixture they
    // capture goes away.
    for (const QString& name : {SnapshotManager::prepareNotification, SnapshotManager::startNotification,
                                SnapshotManager::progressNotification, SnapshotManager::completedNotification})
      observers.push_back(NotificationCenter::defaultCenter().addObserver(name, QVariant(), [this](const Notification& note) {
        // takeNotes reads this list from the test's thread, so the observer and takeNotes both
        // take the lock.
        std::lock_guard lock(mutex);
        // A note is kept as its name, followed by a space and its object when that object is a
        // string; for example "snapshotRestoreProgress Restoring snapshot…", or
        // "snapshotRestoreCompleted" on its own.
        restoreNotes << note.name() + (note.object().typeId() == QMetaType::QString
                                           ? QStringLiteral(" ") + note.object().toString()
                                           : QString());
      }));
  }

  void TearDown() override {
    // The observers go first, because their callbacks capture this fixture.
    for (auto token : observers) NotificationCenter::defaultCenter().removeObserver(token);
    // The managers go before the devices, since each was built on the references of its device's
    // device and stack.
    managers.clear();
    devices.clear();
  }

  CloudTestDevice& device(int index) { return *devices[size_t(index)]; }
  SnapshotManager& manager(int index) { return *managers[size_t(index)]; }

  // One run of the daily upload, as the sync chain makes it.
  void upload(int index) {
    // The connectivity check is forced to true, so only the snapshot rules decide whether anything
    // goes up. An upload on a day that already has one does nothing, as the first test checks.
    auto operation = std::make_shared<SyncSnapshotOperation>(manager(index));
    operation->setConnectivity([] { return true; });
    OperationQueue queue;
    queue.addOperation(operation);
    queue.waitUntilAllOperationsAreFinished();
  }

  // Lists every snapshot record in the storage zone, whichever machine made it, through device 0.
  // The records are collected in the fetch block, and the vector is returned as soon as run comes
  // back.
  std::vector<CloudRecord> snapshots() {
    auto query = std::make_shared<CloudQueryOperation>(CloudQuery(SnapshotManager::recordType, Predicate::truePredicate()));
    query->zoneID = CloudNames::zone(CloudNames::storageZone);
    std::vector<CloudRecord> found;
    query->recordFetchedBlock = [&found](const CloudRecord& record) { found.push_back(record); };
    query->queryCompletionBlock = [](const auto&, const auto&) {};
    device(0).device->run(query);
    return found;
  }

  // Runs the restore decision and waits for its end, moving the clock on so
  // that a notice on the clock can pass.
  std::pair<bool, std::optional<Error>> restore(int index) {
    // The callback may arrive on a thread other than the test's, so the end flag is atomic.
    std::atomic<bool> ended{false};
    std::pair<bool, std::optional<Error>> outcome;
    manager(index).restoreIfNeeded([&](bool restored, const std::optional<Error>& error) {
      outcome = {restored, error};
      ended = true;
    });
    EXPECT_TRUE(waitUntil([&] {
      // Each poll that finds no end yet moves the clock on by 500 ms, so that a wait timed on the
      // test clock can finish.
      if (!ended) clock.advance(500);
      return ended.load();
    }));
    // The restoring flag lives on the process-wide SyncManager, and it is cleared here so that the
    // next restore in a loop starts from a clear state.
    SyncManager::shared().setRestoring(false);
    return outcome;
  }

  void publish(const QString& archive, const QDateTime& created) {
    // The record is built as an upload builds one: a random record name in the storage zone, with
    // name, size, the archive as the data asset, and the given creation date.
    CloudRecord record(SnapshotManager::recordType,
                       CloudRecordID(QUuid::createUuid().toString(), CloudNames::zone(CloudNames::storageZone)));
    record.setObject(QFileInfo(archive).fileName(), QStringLiteral("name"));
    record.setObject(QFileInfo(archive).size(), QStringLiteral("size"));
    record.setObject(QVariant::fromValue(CloudAsset(archive)), QStringLiteral("data"));
    record.setObject(created, QStringLiteral("created"));
    auto save = std::make_shared<CloudModifyRecordsOperation>(std::vector<CloudRecord>{record}, std::vector<CloudRecordID>{});
    std::optional<CloudError> failure;
    // The failure is taken from the completion's error; the ASSERT ends only this helper, and the
    // calling test goes on.
    save->modifyRecordsCompletionBlock = [&failure](const auto&, const auto&, const auto& error) { failure = error; };
    device(0).device->run(save);
    ASSERT_FALSE(failure);
  }

  QStringList takeNotes() {
    std::lock_guard lock(mutex);
    // The list is handed back and emptied in one step under the lock, so each case sees only its
    // own notes.
    return std::exchange(restoreNotes, {});
  }

  // The real time (whole seconds, as the preferences keep dates), so that the server's own dates and the machines' agree.
  TestClock clock{QDateTime::currentSecsSinceEpoch() * 1000};
  QString container;
  std::vector<std::unique_ptr<CloudTestDevice>> devices;
  std::vector<std::unique_ptr<SnapshotManager>> managers;
  std::vector<NotificationCenter::ObserverToken> observers;
  std::mutex mutex;
  QStringList restoreNotes;
};

TEST_F(SnapshotTest, EachDailyUploadReplacesTheOlderSnapshotsOfEveryMachine) {
  seedStore(device(0), QStringLiteral("feed-a"), 3, clock.now());
  seedStore(device(1), QStringLiteral("feed-b"), 2, clock.now());
  upload(1);
  ASSERT_EQ(snapshots().size(), 1u);
  // The date of B's snapshot is kept, to show that the one left after A's upload is newer.
  const QDateTime fromB = snapshots()[0].objectForKey(QStringLiteral("created")).toDateTime();

  // A is another machine: its own day has no upload yet.
  Settings::shared().setSnapshotLastUpload(std::nullopt);
  // A day later, A's upload is due again, because its last upload was cleared just before.
  clock.advance(kDay);
  upload(0);
  std::vector<CloudRecord> kept = snapshots();
  ASSERT_EQ(kept.size(), 1u) << "B's older snapshot is pruned";
  // Both machines here share one serial number and file system, so A's file may
  // even carry the number B's had; either way the newest snapshot is the one kept.
  EXPECT_GT(kept[0].objectForKey(QStringLiteral("created")).toDateTime(), fromB);
  // The recorded upload date; the second upload on the same day must leave it as it is.
  const std::optional<QDateTime> uploaded = Settings::shared().snapshotLastUpload();
  ASSERT_TRUE(uploaded);

  // Later the same day nothing more goes up: a minute later, or less when the
  // clock, which started at the real time, is that close to midnight.
  const QDateTime now = clock.now().toLocalTime();
  // The time left until local midnight. At 12:00 it is 43,200,000 ms, so the clock moves 60,000
  // ms. At 23:59:30 it is 30,000 ms, so the clock moves 15,000 ms and stays on the same day.
  const qint64 toMidnight = now.msecsTo(QDateTime(now.date().addDays(1), QTime(0, 0)));
  clock.advance(std::min<qint64>(60 * 1000, toMidnight / 2));
  upload(0);
  kept = snapshots();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(Settings::shared().snapshotLastUpload(), uploaded);
}

TEST_F(SnapshotTest, NoSnapshotWithoutACompleteArticleZoneOrAFeedAndNonePrunedAfterAFailedUpload) {
  seedStore(device(0), QStringLiteral("feed-a"), 1, clock.now());
  upload(0);
  ASSERT_EQ(snapshots().size(), 1u);
  const CloudRecordID first = snapshots()[0].recordID();

  Settings::shared().setSnapshotLastUpload(std::nullopt);
  // A day later the upload is due again, as the last upload was cleared.
  clock.advance(kDay);
  // Only the next ModifyRecords fails, so the new snapshot is not saved, and the pruning that
  // would follow a save never runs.
  device(0).container->faultInjector().failNextOperation(CloudOperationKind::ModifyRecords,
                                                         CloudError(CloudError::QuotaExceeded));
  upload(0);
  ASSERT_EQ(snapshots().size(), 1u) << "the only snapshot there is stays";
  EXPECT_EQ(snapshots()[0].recordID(), first);
  // No upload date is recorded after the failure, so a later run on the same day may try again.
  EXPECT_FALSE(Settings::shared().snapshotLastUpload());

  // A store without the article zone's final token is not ready.
  upload(2);
  // Machine c has no seeded store, so its upload adds nothing.
  EXPECT_EQ(snapshots().size(), 1u);
}

TEST_F(SnapshotTest, AFreshMachineRestoresTheNewestSnapshotInItsFirstFullSyncThenSyncs) {
  seedStore(device(0), QStringLiteral("feed-a"), 3, clock.now());
  upload(0);
  // The content that machine c must hold once it has restored A's snapshot.
  const StoreContent expected = contentOf(device(0).store());
  // The documents folder may already hold safety copies from earlier tests, so the count is taken
  // first and only the change is checked.
  const int safetyCopies = QDir(Paths::documents()).entryList({QStringLiteral("Backup_Tidewell_Before_Restore_*")}).size();

  OperationQueue chainQueue;
  // One operation at a time, so the steps of the chain run in order.
  chainQueue.setMaxConcurrentOperationCount(1);
  CloudSync sync(*device(2).device, chainQueue);
  sync.setSnapshotManager(&manager(2));
  std::atomic<bool> ended{false};
  // Counts how many times the search index is emptied during the sync.
  RecordingSearchIndexRemoval searchIndex;
  sync.performCloudSync([&ended](bool) { ended = true; });
  ASSERT_TRUE(waitUntil([&] { return ended.load(); }));
  // The chain's end is the article upload's: the daily snapshot or the clean-up
  // queued after it may still be using this machine, which the fixture tears down.
  chainQueue.waitUntilAllOperationsAreFinished();
  device(2).device->queue().waitUntilAllOperationsAreFinished();
  EXPECT_EQ(searchIndex.emptied, 1) << "the index described the replaced store";

  // Both the background context and the store on disk must show the restored content.
  EXPECT_EQ(contentOf(*device(2).stack->backgroundManagedObjectContext()), expected);
  EXPECT_EQ(contentOf(device(2).store()), expected);
  // There is no snapshotRestoreStart note here; its absence is what the message below explains.
  EXPECT_EQ(takeNotes().join(QLatin1Char(',')).toStdString(),
            "snapshotRestorePrepare,snapshotRestoreProgress Restoring snapshot…,snapshotRestoreCompleted")
      << "an empty store shows no progress sheet";
  // A last sync date is set, so the sync went on after the restore.
  EXPECT_TRUE(Settings::shared().defaultLastSyncDate());
  // The restore leaves exactly one new safety copy of the store it replaced.
  EXPECT_EQ(QDir(Paths::documents()).entryList({QStringLiteral("Backup_Tidewell_Before_Restore_*")}).size(),
            safetyCopies + 1);
  EXPECT_FALSE(SyncManager::shared().switching());
}

TEST_F(SnapshotTest, AnIncompatibleOrHostileSnapshotIsRefusedAndTheStoreStaysAsItWas) {
  seedStore(device(0), QStringLiteral("feed-a"), 3, clock.now());
  seedStore(device(2), QStringLiteral("feed-c"), 4, clock.now());
  // Every refused case must leave machine c's store equal to this.
  const StoreContent before = contentOf(device(2).store());
  const QString folder = makeTempFolder(QStringLiteral("hostile"));
  const QString good = folder + QStringLiteral("/good.sqlite");
  // copyStore answers an optional error, and an empty one means the copy was made.
  ASSERT_FALSE(device(0).stack->persistentContainer()->copyStore(good));
  // Copies the good store to a new random name, runs one SQL statement on the copy and answers its
  // bytes. The results of the sqlite3 calls are not checked.
  const auto spoiled = [&](const char* sql) {
    const QString copy = folder + QStringLiteral("/") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QFile::copy(good, copy);
    sqlite3* database = nullptr;
    sqlite3_open(copy.toUtf8().constData(), &database);
    sqlite3_exec(database, sql, nullptr, nullptr, nullptr);
    sqlite3_close(database);
    return fileBytes(copy);
  };
  const QByteArray damaged = [&] {
    QByteArray bytes = fileBytes(good);
    // Writes 12 'Z' bytes at every multiple of 4096 from 4096 on. A 16,384-byte file is hit at
    // 4096, 8192 and 12288, and its first 4096 bytes stay as they were.
    for (qsizetype offset = 4096; offset + 12 < bytes.size(); offset += 4096) bytes.replace(offset, 12, QByteArray(12, 'Z'));
    return bytes;
  }();
  // The path the store must have inside an archive.
  const QString store = StoreArchive::folderName + QLatin1Char('/') + StoreArchive::storeFileName;
  struct Case {
    const char* name;
    std::vector<ZipItem> items;
    bool incompatible;  // unpacked, then refused as not ours
  };
  // Cases marked true get past unpacking and are then refused with the incompatible note. Cases
  // marked false are refused without that note.
  const std::vector<Case> cases = {
      {"a newer schema", {{store, spoiled("UPDATE _metadata SET value = 99 WHERE key = 'modelVersion'")}}, true},
      {"an extra trigger",
       {{store, spoiled("CREATE TRIGGER evil AFTER INSERT ON Item BEGIN DELETE FROM Channel; END")}}, true},
      {"a failed integrity check", {{store, damaged}}, true},
      {"a \"../\" member", {{store, fileBytes(good)}, {QStringLiteral("../escaped"), "x"}}, false},
      {"a link", {{store, "/etc/passwd", true}}, false},
      {"another member", {{store, fileBytes(good)}, {QStringLiteral("quorvik.Tidewell/run.sh"), "x"}}, false},
      {"no SQLite inside", {{store, "just text"}}, true},
  };
  const auto safetyCopies = [] {
    return QDir(Paths::documents()).entryList({QStringLiteral("Backup_Tidewell_Before_Restore_*")}).size();
  };
  const qsizetype safetyCopiesBefore = safetyCopies();
  int published = 0;
  for (const Case& refused : cases) {
    SCOPED_TRACE(refused.name);
    // Each case gets an archive of its own: case0.tdwb, case1.tdwb and so on.
    const QString archive = folder + QStringLiteral("/case%1.tdwb").arg(published);
    writeZip(archive, refused.items);
    // Stale: the last sync is long ago, and each snapshot is newer than the one before.
    Settings::shared().setDefaultLastSyncDate(clock.now().addDays(-10));
    // published is raised before it is used, so the cases are dated 60 s, 120 s, … after now. Each
    // is newer than the one before, which makes it the snapshot the restore picks.
    publish(archive, clock.now().addSecs(60 * ++published));
    const auto [restored, error] = restore(2);
    EXPECT_FALSE(restored);
    EXPECT_EQ(contentOf(device(2).store()), before);
    const QStringList notes = takeNotes();
    EXPECT_EQ(notes.contains(QStringLiteral("snapshotRestoreProgress Snapshot is incompatible")), refused.incompatible)
        << notes.join(QLatin1Char(',')).toStdString();
    // Whatever the reason for the refusal, the last note is always the completed one.
    EXPECT_EQ(notes.last(), QStringLiteral("snapshotRestoreCompleted"));
    EXPECT_EQ(safetyCopies(), safetyCopiesBefore) << "a refused snapshot leaves no safety copy behind";
  }
  // Not a zip at all.
  const QString junk = folder + QStringLiteral("/junk.tdwb");
  {
    // The file is closed at the end of this block, so its bytes are written before publish reads
    // its size.
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is no archive");
  }
  // After the seven cases published is 7, so this archive is dated 480 s after now, newer than all
  // of them.
  publish(junk, clock.now().addSecs(60 * ++published));
  EXPECT_FALSE(restore(2).first);
  EXPECT_EQ(contentOf(device(2).store()), before);
  EXPECT_FALSE(SyncManager::shared().switching());
}

TEST_F(SnapshotTest, ACurrentStoreIsNotRestoredAndTheListingShowsTheNewestSnapshot) {
  seedStore(device(0), QStringLiteral("feed-a"), 3, clock.now());
  seedStore(device(2), QStringLiteral("feed-c"), 1, clock.now());
  upload(0);
  // Four days back; the restore must treat this as current and leave the store as it is.
  Settings::shared().setDefaultLastSyncDate(clock.now().addDays(-4));
  EXPECT_FALSE(restore(2).first) << "a last sync exactly at the limit is current";
  // Only c's own feed is there, so nothing was restored.
  EXPECT_EQ(contentOf(device(2).store()).feeds, QStringList{"feed-c"});

  // fetchSnapshots answers through a callback, and the promise lets the test block until that
  // callback has run.
  std::promise<std::pair<std::optional<CloudRecord>, std::optional<QString>>> listed;
  manager(2).fetchSnapshots([&listed](const auto& record, const auto& message, const auto&) {
    listed.set_value({record, message});
  });
  auto [record, message] = listed.get_future().get();
  ASSERT_TRUE(record);
  // The listing carries the size but not the archive data.
  EXPECT_TRUE(record->objectForKey(QStringLiteral("size")).isValid());
  EXPECT_FALSE(record->objectForKey(QStringLiteral("data")).isValid());

  // After the only snapshot is deleted, this date must be cleared.
  Settings::shared().setSnapshotLastUpload(clock.now());
  std::promise<std::optional<Error>> deleted;
  manager(2).deleteSnapshot(record->recordID(),
                            [&deleted](const auto&, const std::optional<Error>& error) { deleted.set_value(error); });
  EXPECT_FALSE(deleted.get_future().get());
  EXPECT_FALSE(Settings::shared().snapshotLastUpload()) << "a new one may go up the same day";

  std::promise<std::optional<QString>> none;
  manager(2).fetchSnapshots([&none](const auto&, const auto& text, const auto&) { none.set_value(text); });
  // With the snapshot deleted, the listing answers with a text instead of a record.
  EXPECT_EQ(none.get_future().get(), QStringLiteral("No snapshots available"));

  // Once the account is gone, the listing answers with a different text.
  device(2).container->faultInjector().setAccountStatus(CloudAccountStatus::NoAccount);
  std::promise<std::optional<QString>> noAccount;
  manager(2).fetchSnapshots([&noAccount](const auto&, const auto& text, const auto&) { noAccount.set_value(text); });
  EXPECT_EQ(noAccount.get_future().get(), QStringLiteral("Sync database not available"));
}

}  // namespace
}  // namespace tidewell::test
