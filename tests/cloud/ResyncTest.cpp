/*
 * Tests that resyncing a single feed (MutationResyncOperation) or the whole store
 * (MutationResyncAllOperation) rebuilds machine B's local store from the records in the shared
 * container. ResyncTest sets process-wide settings, a test clock and two CloudTestDevice stores on
 * one container. seed() writes A's data, uploads it and has B download the zones. Each test then
 * alters cloud records or B's store, runs the operation and compares what stateOf reads back.
 * ResyncAllTest adds a SyncManager, a CloudSync for B and a delegate that counts sync starts and
 * ends, so tests can see when a resync finishes, whether it repeats and whether it is reported as
 * purging.
 */
#include "cloud/CloudAccountCheck.h"
#include "cloud/CloudDownloads.h"
#include "cloud/CloudNames.h"
#include "cloud/CloudSync.h"
#include "cloud/CloudUploads.h"
#include "cloud/MutationResyncAllOperation.h"
#include "cloud/MutationResyncOperation.h"
#include "mutations/MutationManager.h"
#include "platform/clouddb/CloudModifyRecordZonesOperation.h"
#include "platform/paths/Paths.h"
#include "platform/runtime/NotificationCenter.h"
#include "refresh/SyncManager.h"
#include "refresh/SyncManagerDelegate.h"
#include "store/LogWriter.h"
#include "store/Token.h"
#include "tests/cloud/CloudTestRecords.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <map>

namespace tidewell::test {
namespace {

// Seconds in a day, used by daysAgo: daysAgo(1.5) moves the clock back 1.5 × 86400 = 129600
// seconds.
constexpr qint64 kDay = 86400;

// Two machines of one user on a clock that starts at the real time (the server
// dates its records by it). Machine A put a folder, a feed and its articles into
// iCloud; machine B downloaded them under storage periods of 30 days.
class ResyncTest : public ::testing::Test {
 protected:
  // Settings::shared() is process-wide, so every default is set here before either device is
  // built.
  void SetUp() override {
    Settings& settings = Settings::shared();
    settings.setDefaultUseCloudKit(true);
    settings.setDefaultEnableLogging(true);
    // The log goes only into a Documents folder that exists.
    QDir().mkpath(Paths::documents());
    settings.setDefaultRefreshInterval(0);
    // With 30-day read and unread periods, B's download leaves out "old", which was read 365 days
    // ago. The first test's precondition {"recent", "fresh", "localOnly"} depends on that.
    settings.setSyncReadRemovalPeriod(30);
    settings.setSyncUnreadRemovalPeriod(30);
    // No periodic clean-up joins the syncs here.
    settings.setSyncLastCleanDate(clock.now());
    // Both devices use one container folder, so records saved through A are the ones B fetches.
    const QString container = makeTempFolder(QStringLiteral("container"));
    a = std::make_unique<CloudTestDevice>(makeTempFolder(QStringLiteral("store-a")), container, clock);
    b = std::make_unique<CloudTestDevice>(makeTempFolder(QStringLiteral("store-b")), container, clock);
    // A falsy result means success here, as with the upload and download calls in seed(). Every
    // later upload needs A's account check to pass first.
    ASSERT_FALSE(CloudAccountCheck(*a->device).run(true));
  }

  // Fractional days are allowed: daysAgo(0.1) subtracts qint64(0.1 × 86400) = 8640 seconds.
  QDateTime daysAgo(double days) const { return clock.now().addSecs(qint64(-days * kDay)); }

  Channel* addFeed(ManagedObjectContext& context, const QString& guid, qint64 sync = -1, qint64 system = 0) {
    auto* feed = context.insertNewObject<Channel>(Channel::entity());
    feed->setGuid(guid);
    feed->setTitle(guid);
    feed->setUrl(QStringLiteral("https://example.org/") + guid);
    feed->setType(QStringLiteral("rss"));
    feed->setSystem(system);
    feed->setSync(sync);
    feed->setModified(daysAgo(400));
    return feed;
  }
  // The identifier is the feed guid followed by the article guid, e.g. "feed" + "starred" =
  // "feedstarred", which is the name the tests pass to MutationManager::fetchItem.
  Item* addItem(ManagedObjectContext& context, Channel* feed, const QString& guid, const QDateTime& date,
                const QDateTime& modified, qint64 sync = -1) {
    auto* item = context.insertNewObject<Item>(Item::entity());
    item->setGuid(guid);
    item->setIdentifier(feed->guid().value_or(QString()) + guid);
    item->setTitle(guid);
    item->setDate(date);
    item->setCreated(date);
    item->setModified(modified);
    item->setSync(sync);
    item->setItemChannel(feed);
    return item;
  }

  // A's feed "feed" in the folder "News" with four articles, all in iCloud, and B's copy.
  void seed() {
    a->edit([&](ManagedObjectContext& context) {
      auto* folder = context.insertNewObject<Category>(Category::entity());
      folder->setGuid(QStringLiteral("News"));
      folder->setTitle(QStringLiteral("News"));
      folder->setSystem(false);
      folder->setSync(-1);
      Channel* feed = addFeed(context, QStringLiteral("feed"));
      feed->setChannelCategory(folder);
      // "recent" was modified 2 days ago, before the first test's read mark at 1 day ago. "fresh"
      // is modified now, after it. This split decides which articles come back read.
      addItem(context, feed, QStringLiteral("recent"), daysAgo(1), daysAgo(2));
      addItem(context, feed, QStringLiteral("old"), daysAgo(365), daysAgo(365))->setRead(daysAgo(365));
      addItem(context, feed, QStringLiteral("starred"), daysAgo(3), daysAgo(3))->setStarred(daysAgo(3));
      addItem(context, feed, QStringLiteral("fresh"), daysAgo(0.1), clock.now());
    });
    // Folders, feeds and the article archive go up from A in that order, and each step must return
    // no error. B then downloads every zone.
    CloudUploads uploads(*a->device);
    ASSERT_FALSE(uploads.uploadFolders());
    ASSERT_FALSE(uploads.uploadFeeds());
    ASSERT_FALSE(uploads.uploadArchive());
    ASSERT_FALSE(CloudDownloads(*b->device).downloadZones());
  }

  // Changes the feed's record in iCloud.
  void editFeedRecord(const std::function<void(CloudRecord&)>& edit) {
    std::vector<CloudRecord> records;
    for (const CloudRecord& record : recordsInCloud(*a, CloudNames::channelType, CloudNames::channelZone))
      if (record.recordID().recordName() == QLatin1String("feed")) records.push_back(record);
    // Exactly one match is required, so an edit can never land on a wrong or duplicate record.
    ASSERT_EQ(records.size(), 1u);
    edit(records.front());
    saveRecords(*a, records);
  }

  // sync starts at -9 and stays there when stateOf finds no feed, so -9 means "not stored".
  // readAndModified maps each article guid to its read date and its modified date.
  struct FeedState {
    QSet<QString> articles;
    qint64 sync = -9;
    std::optional<qint64> unread, starred;
    std::optional<QString> url, folder;
    std::map<QString, std::pair<std::optional<QDateTime>, std::optional<QDateTime>>> readAndModified;
  };
  // Reads on the device's own context. Articles are found by the guid of their channel, so every
  // article linked to the feed is listed, local-only ones included.
  FeedState stateOf(CloudTestDevice& device, const QString& guid) {
    return device.read<FeedState>([&](ManagedObjectContext& context) {
      FeedState state;
      Channel* feed = MutationManager::fetchChannel(guid, &context);
      if (!feed) return state;
      state.sync = feed->sync().value_or(-9);
      state.unread = feed->unread();
      state.starred = feed->starred();
      state.url = feed->url();
      state.folder = feed->channelCategory() ? feed->channelCategory()->guid() : std::nullopt;
      for (ManagedObject* object : context.fetch(FetchRequest(
               Item::entity(), Predicate::fromFormat(QStringLiteral("item_channel.guid == %@"), {guid})))) {
        auto* item = static_cast<Item*>(object);
        state.articles.insert(item->guid().value_or(QString()));
        state.readAndModified[item->guid().value_or(QString())] = {item->read(), item->modified()};
      }
      return state;
    });
  }

  // Blocks until the operation has finished, before the local queue goes out of scope.
  static void run(const std::shared_ptr<Operation>& operation) {
    OperationQueue queue;
    queue.addOperation(operation);
    operation->waitUntilFinished();
  }
  // How many times the log holds the text.
  static int logged(const QString& text) {
    QFile file(LogWriter::shared().logFilePath().value_or(QString()));
    if (!file.open(QIODevice::ReadOnly)) return 0;
    return int(QString::fromUtf8(file.readAll()).count(text));
  }

  TestClock clock{QDateTime::currentMSecsSinceEpoch()};
  std::unique_ptr<CloudTestDevice> a, b;
};

// The feed comes back from its records: every article, whatever its age, with the
// feed's read mark applied and the counters right; local leftovers are gone.
TEST_F(ResyncTest, OneFeedIsRebuiltFromItsRecordsInOneStep) {
  // B gains an article that exists only locally and loses "feedstarred", so both directions of
  // repair are tested.
  seed();
  const QDateTime mark = daysAgo(1);
  // The read mark sits on the feed record itself, one day back.
  editFeedRecord([&](CloudRecord& record) { record.setObject(mark, QStringLiteral("read")); });
  b->edit([&](ManagedObjectContext& context) {
    Channel* feed = MutationManager::fetchChannel(QStringLiteral("feed"), &context);
    addItem(context, feed, QStringLiteral("localOnly"), daysAgo(1), daysAgo(1), 1);
    context.deleteObject(
        MutationManager::fetchItem(QStringLiteral("feedstarred"), CloudNames::itemZone, &context));
  });
  // The precondition also shows "old" was never downloaded because of the 30-day periods.
  ASSERT_EQ(stateOf(*b, QStringLiteral("feed")).articles, (QSet<QString>{"recent", "fresh", "localOnly"}));

  run(std::make_shared<MutationResyncOperation>(*b->device, QStringLiteral("feed")));

  const FeedState state = stateOf(*b, QStringLiteral("feed"));
  // The record set comes back whole: "old" returns despite its age, and "localOnly" is removed.
  EXPECT_EQ(state.articles, (QSet<QString>{"recent", "old", "starred", "fresh"}));
  EXPECT_EQ(state.sync, 1);
  EXPECT_EQ(state.url, QStringLiteral("https://example.org/feed"));
  EXPECT_EQ(state.folder, QStringLiteral("News"));
  // Unread articles changed before the read mark come back read, at the mark.
  EXPECT_EQ(state.readAndModified.at(QStringLiteral("recent")).first, std::optional(mark));
  EXPECT_FALSE(state.readAndModified.at(QStringLiteral("fresh")).first);
  // "recent" and "starred" (modified 2 and 3 days ago) precede the mark and come back read, and
  // "old" was read already. Only "fresh" stays unread, hence 1.
  EXPECT_EQ(state.unread, 1);
  EXPECT_EQ(state.starred, 1);
  // A feed that is not stored here is left alone.
  run(std::make_shared<MutationResyncOperation>(*b->device, QStringLiteral("unknown")));
  EXPECT_EQ(stateOf(*b, QStringLiteral("unknown")).sync, -9);
}

// Whatever iCloud cannot deliver leaves the old feed as it was and is reported.
TEST_F(ResyncTest, EveryFailureKeepsTheOldFeedAndIsLogged) {
  // The local leftover makes `before` differ from the cloud, so a resync that wrongly went through
  // would show up in the comparison.
  seed();
  b->edit([&](ManagedObjectContext& context) {
    addItem(context, MutationManager::fetchChannel(QStringLiteral("feed"), &context),
            QStringLiteral("localOnly"), daysAgo(1), daysAgo(1), 1);
  });
  const FeedState before = stateOf(*b, QStringLiteral("feed"));
  CloudFaultInjector& faults = b->container->faultInjector();
  // The feed record is copied before any fault, so the record-editing cases can restore it in
  // their undo.
  const CloudRecord original = [&] {
    CloudRecord found;
    for (const CloudRecord& record : recordsInCloud(*a, CloudNames::channelType, CloudNames::channelZone))
      if (record.recordID().recordName() == QLatin1String("feed")) found = record;
    return found;
  }();
  // These are the field names of the feed record that the "no address" and "no folder" cases
  // overwrite.
  const QString url = QStringLiteral("url"), folder = QStringLiteral("categoryGuid");
  struct Case {
    const char* name;
    std::function<void()> fault, undo;
  };
  // Each case gets a fault and an undo, and the undo runs after the resync so the next case starts
  // from a working cloud. failNextOperation affects only the next operation of that kind, so those
  // cases need no undo. "record gone" comes last because nothing restores the record it deletes.
  const std::vector<Case> cases{
      {"no account", [&] { faults.setAccountStatus(CloudAccountStatus::NoAccount); },
       [&] { faults.setAccountStatus(CloudAccountStatus::Available); }},
      {"account check fails", [&] { faults.setAccountStatusError(CloudError(CloudError::NetworkFailure)); },
       [&] { faults.setAccountStatusError(std::nullopt); }},
      {"record fetch fails",
       [&] {
         faults.failNextOperation(CloudOperationKind::FetchRecords, CloudError(CloudError::NetworkFailure));
       },
       [] {}},
      {"no address",
       [&] { editFeedRecord([&](CloudRecord& r) { r.setObject(QStringLiteral("no address"), url); }); },
       [&] { saveRecords(*a, {original}); }},
      {"no folder", [&] { editFeedRecord([&](CloudRecord& r) { r.setObject(QVariant(), folder); }); },
       [&] { saveRecords(*a, {original}); }},
      {"article query fails",
       [&] { faults.failNextOperation(CloudOperationKind::Query, CloudError(CloudError::NetworkFailure)); },
       [] {}},
      {"record gone",
       [&] { ASSERT_FALSE(a->device->deleteRecords({CloudNames::feedRecordID(QStringLiteral("feed"))})); },
       [] {}},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    // The log keeps entries from earlier cases, so the count is taken fresh for each case.
    const int errors = logged(QStringLiteral("Operation error: "));
    each.fault();
    run(std::make_shared<MutationResyncOperation>(*b->device, QStringLiteral("feed")));
    each.undo();
    const FeedState after = stateOf(*b, QStringLiteral("feed"));
    EXPECT_EQ(after.articles, before.articles);
    EXPECT_EQ(after.readAndModified, before.readAndModified);
    EXPECT_EQ(after.sync, before.sync);
    EXPECT_GT(logged(QStringLiteral("Operation error: ")), errors);
  }
  // At least one case has to be reported as an invalid Channel.
  EXPECT_GE(logged(QStringLiteral("Encountered invalid Channel while resyncing:")), 1);
}

// An older feed keeps its articles in a zone of its own, read from its beginning.
TEST_F(ResyncTest, AFeedWithItsOwnZoneIsReadWholeAndKeepsTheZonesToken) {
  // The guid is a URL and also names the feed's own zone.
  const QString guid = QStringLiteral("https://example.org/old-layout.xml");
  auto zone = std::make_shared<CloudModifyRecordZonesOperation>(
      std::vector<CloudRecordZone>{CloudRecordZone(guid)}, std::vector<CloudRecordZoneID>{});
  a->device->run(zone);
  CloudRecord feedRecord(CloudNames::channelType, CloudNames::feedRecordID(guid));
  feedRecord.setObject(guid, QStringLiteral("url"));
  feedRecord.setObject(QStringLiteral("Old layout"), QStringLiteral("title"));
  feedRecord.setObject(QStringLiteral("News"), QStringLiteral("categoryGuid"));
  std::vector<CloudRecord> records{feedRecord};
  // Both articles are dated 500 days back, well past the 30-day periods. They are still expected
  // back because this zone is read from its beginning.
  for (const char* name : {"first", "second"}) {
    CloudRecord article(CloudNames::itemType,
                        CloudRecordID(QString::fromLatin1(name), CloudRecordZoneID(guid)));
    article.setObject(QString::fromLatin1(name), QStringLiteral("title"));
    article.setObject(QString::fromLatin1(name), QStringLiteral("guid"));
    article.setObject(daysAgo(500), QStringLiteral("date"));
    article.setObject(daysAgo(500), QStringLiteral("modified"));
    records.push_back(article);
  }
  saveRecords(*a, records);
  // B's local feed is marked synced (1) and holds a stale article that the resync must drop.
  b->edit([&](ManagedObjectContext& context) {
    Channel* feed = addFeed(context, guid, 1);
    addItem(context, feed, QStringLiteral("stale"), daysAgo(1), daysAgo(1), 1);
  });

  run(std::make_shared<MutationResyncOperation>(*b->device, guid));

  EXPECT_EQ(stateOf(*b, guid).articles, (QSet<QString>{"first", "second"}));
  EXPECT_EQ(stateOf(*b, guid).url, guid);
  // The feed must hold its own change token, and that token must be flagged final.
  const bool finalToken = b->read<bool>([&](ManagedObjectContext& context) {
    const Channel* feed = MutationManager::fetchChannel(guid, &context);
    return feed && feed->changeToken() && feed->changeToken()->final;
  });
  EXPECT_TRUE(finalToken);
}

// The counters are atomic because the test thread polls them in waitUntil while the manager calls
// the delegate. purging records the flag of the last syncEnded call.
class RecordingDelegate : public SyncManagerDelegate {
 public:
  void syncStarted() override { ++started; }
  void syncEnded(bool initiatedByPurging) override {
    purging = initiatedByPurging;
    ++ended;
  }
  std::atomic<int> started{0}, ended{0};
  std::atomic<bool> purging{false};
};

class ResyncAllTest : public ResyncTest {
 protected:
  // The CloudSync runs on the manager's sync queue. The observer counts status notifications that
  // announce a repeated resync.
  void SetUp() override {
    ResyncTest::SetUp();
    sync = std::make_unique<CloudSync>(*b->device, manager.syncQueue());
    manager.setDelegate(&delegate);
    observer = NotificationCenter::defaultCenter().addObserver(
        QString(SyncManager::syncStatusUpdateNotification), {}, [this](const Notification& notification) {
          if (notification.object().toString() == QStringLiteral("Repeating resync all operation…"))
            ++repeats;
        });
  }
  // The observer's closure captures `this`, so it is removed before anything else. The delegate is
  // unset before stopAll.
  void TearDown() override {
    NotificationCenter::defaultCenter().removeObserver(observer);
    manager.setDelegate(nullptr);
    manager.stopAll();
  }

  // The connectivity check reads `connected`, so a test can switch the network off by setting the
  // flag. The purging flag comes back to the delegate through syncEnded.
  std::shared_ptr<MutationResyncAllOperation> resync(bool performSync = true, bool purging = false) {
    auto operation = std::make_shared<MutationResyncAllOperation>(*b->device, *sync, manager,
                                                                  [this] { return connected.load(); });
    operation->setPerformSync(performSync);
    operation->setInitiatedByPurging(purging);
    return operation;
  }
  // Marks the manager as syncing before queuing, as a running sync would. Only the operation is
  // awaited, not any sync it schedules, so tests use waitForTheEnd for that.
  void start(const std::shared_ptr<Operation>& operation) {
    manager.setSyncing(true);
    manager.serviceQueue().addOperation(operation);
    operation->waitUntilFinished();
  }
  // Moves the clock on until the resync has ended.
  bool waitForTheEnd() {
    return waitUntil([this] {
      clock.advance(500);
      return delegate.ended.load() > 0;
    });
  }
  // "TRUEPREDICATE" matches every row, so count(device, Token::entity(), "TRUEPREDICATE") counts
  // all stored tokens.
  qint64 count(CloudTestDevice& device, const QString& entity, const QString& predicate) {
    return device.read<qint64>([&](ManagedObjectContext& context) {
      return context.count(FetchRequest(entity, Predicate::fromFormat(predicate)));
    });
  }
  // The system list has counters 5 and 2. The full resync must keep the list but clear both
  // counters to nil.
  void addSmartList() {
    b->edit([&](ManagedObjectContext& context) {
      Channel* list = addFeed(context, QStringLiteral("Favorites"), 1, 1);
      list->setUnread(5);
      list->setStarred(2);
    });
  }
  // The item record counts as starred when its "starred" key holds any valid value. A missing
  // record counts as not starred.
  bool starredInCloud(const QString& name) {
    for (const CloudRecord& record : recordsInCloud(*a, CloudNames::itemType, CloudNames::itemZone))
      if (record.recordID().recordName() == name)
        return record.objectForKey(QStringLiteral("starred")).isValid();
    return false;
  }

  // Shared by the manager and each resync operation, so one flag controls the network for both.
  std::atomic<bool> connected{true};
  SyncManager manager{clock, [this] { return connected.load(); }};
  std::unique_ptr<CloudSync> sync;
  RecordingDelegate delegate;
  std::atomic<int> repeats{0};
  NotificationCenter::ObserverToken observer;
};

// Without the network, without the account, or when the unsent changes cannot be
// uploaded, nothing is cleared and the resync ends at once.
TEST_F(ResyncAllTest, NothingIsClearedWithoutNetworkAccountOrTheUploadOfUnsentChanges) {
  seed();
  // The new star with sync 0 is an unsent change that must be uploaded before anything is cleared.
  b->edit([&](ManagedObjectContext& context) {
    Item* item = MutationManager::fetchItem(QStringLiteral("feedrecent"), CloudNames::itemZone, &context);
    item->setStarred(clock.now());
    item->setModified(clock.now());
    item->setSync(0);
  });
  CloudFaultInjector& faults = b->container->faultInjector();
  struct Case {
    const char* name;
    std::function<void()> fault, undo;
  };
  const std::vector<Case> cases{
      {"no network", [&] { connected = false; }, [&] { connected = true; }},
      {"no account", [&] { faults.setAccountStatus(CloudAccountStatus::NoAccount); },
       [&] { faults.setAccountStatus(CloudAccountStatus::Available); }},
      {"upload fails",
       [&] {
         faults.failNextOperation(CloudOperationKind::ModifyRecords, CloudError(CloudError::NetworkFailure));
       },
       [] {}},
  };
  // Tokens exist after seeding. An unchanged count later shows that nothing was cleared.
  const qint64 tokens = count(*b, Token::entity(), QStringLiteral("TRUEPREDICATE"));
  ASSERT_GT(tokens, 0);
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    // Reset for each case so the wait below sees exactly one end per failed attempt.
    delegate.ended = 0;
    each.fault();
    start(resync());
    each.undo();
    EXPECT_TRUE(waitUntil([&] { return delegate.ended.load() == 1; }));
    EXPECT_FALSE(manager.syncing());
    // B's articles after seeding, unchanged; "old" was never downloaded.
    EXPECT_EQ(stateOf(*b, QStringLiteral("feed")).articles, (QSet<QString>{"recent", "starred", "fresh"}));
    EXPECT_EQ(count(*b, Token::entity(), QStringLiteral("TRUEPREDICATE")), tokens);
  }
  // A long clock jump must not trigger any follow-up sync; the 300 is the wait's timeout.
  clock.advance(10000);
  EXPECT_FALSE(waitUntil([&] { return delegate.started.load() > 0; }, 300));
}

// The local change goes up first; then everything is cleared and comes back.
TEST_F(ResyncAllTest, UploadsUnsentChangesClearsTheStoreAndBringsEverythingBack) {
  seed();
  addSmartList();
  b->edit([&](ManagedObjectContext& context) {
    Item* item = MutationManager::fetchItem(QStringLiteral("feedrecent"), CloudNames::itemZone, &context);
    item->setStarred(clock.now());
    item->setModified(clock.now());
    item->setSync(0);
  });
  // When the operation returns, the upload and the clearing are done, but the sync it started has
  // not ended yet, as the zero ended count below shows.
  start(resync());
  EXPECT_TRUE(starredInCloud(QStringLiteral("feedrecent")));
  EXPECT_EQ(count(*b, Channel::entity(), QStringLiteral("system == 0")), 0);
  EXPECT_EQ(count(*b, Category::entity(), QStringLiteral("system == 0")), 0);
  EXPECT_EQ(count(*b, Token::entity(), QStringLiteral("TRUEPREDICATE")), 0);
  EXPECT_EQ(count(*b, Channel::entity(), QStringLiteral("system == 1 AND unread == nil AND starred == nil")),
            1);
  EXPECT_EQ(delegate.ended, 0);

  ASSERT_TRUE(waitForTheEnd());
  EXPECT_EQ(delegate.started, 1);
  EXPECT_FALSE(delegate.purging);
  EXPECT_FALSE(manager.syncing());
  EXPECT_EQ(repeats, 0);
  const FeedState state = stateOf(*b, QStringLiteral("feed"));
  EXPECT_EQ(state.articles, (QSet<QString>{"recent", "starred", "fresh"}));
  // Two starred articles: "starred" from A and "recent", whose star reached the cloud through B's
  // upload.
  EXPECT_EQ(count(*b, Item::entity(), QStringLiteral("starred != nil")), 2);
}

// A first sync that brings no feed is repeated once, also beside the smart lists,
// and the repeat ends the resync like any other end.
TEST_F(ResyncAllTest, AFirstSyncWithoutFeedsIsRepeatedOnceAndStillEnds) {
  // Nothing was seeded, so the cloud has no feeds. B holds only a smart list and the local feed
  // "onlyHere".
  addSmartList();
  b->edit([&](ManagedObjectContext& context) { addFeed(context, QStringLiteral("onlyHere"), 1); });
  start(resync(true, true));
  ASSERT_TRUE(waitForTheEnd());
  EXPECT_EQ(repeats, 1);
  EXPECT_TRUE(delegate.purging);
  EXPECT_FALSE(manager.syncing());
  // After the single repeat, a long clock jump brings no second end.
  clock.advance(10000);
  EXPECT_FALSE(waitUntil([&] { return delegate.ended.load() > 1; }, 300));
}

// For a backup restore the store is only cleared: no account or network asked
// for, nothing scheduled, no delegate call.
TEST_F(ResyncAllTest, WithoutTheSyncTheStoreIsOnlyCleared) {
  seed();
  // Network and account are both unavailable, yet the clearing below still happens.
  connected = false;
  b->container->faultInjector().setAccountStatus(CloudAccountStatus::NoAccount);
  start(resync(false));
  EXPECT_EQ(count(*b, Channel::entity(), QStringLiteral("system == 0")), 0);
  clock.advance(10000);
  EXPECT_FALSE(waitUntil([&] { return delegate.started.load() + delegate.ended.load() > 0; }, 300));
  // Nothing ends the sync here, so the manager stays in the syncing state that start() set.
  EXPECT_TRUE(manager.syncing());
}

}  // namespace
}  // namespace tidewell::test
