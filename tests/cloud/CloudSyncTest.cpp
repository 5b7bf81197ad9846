#include "cloud/ChangeTokenStore.h"
#include "cloud/CloudAccountCheck.h"
#include "cloud/CloudDownloads.h"
#include "cloud/CloudNames.h"
#include "cloud/CloudRecordApplication.h"
#include "cloud/CloudUploads.h"
#include "mutations/MutationManager.h"
#include "platform/clouddb/CloudFetchRecordZonesOperation.h"
#include "platform/clouddb/CloudModifyRecordZonesOperation.h"
#include "platform/clouddb/CloudModifyRecordsOperation.h"
#include "platform/clouddb/CloudQueryOperation.h"
#include "platform/desktop/UserNotificationCenter.h"
#include "platform/objectstore/SqliteConnection.h"
#include "platform/runtime/NotificationCenter.h"
#include "refresh/SyncManager.h"
#include "store/LogWriter.h"
#include "store/TextFunctions.h"
#include "store/Tombstone.h"
#include "tests/cloud/CloudTestDevice.h"
#include "tests/cloud/CloudTestRecords.h"
#include "tests/cloud/RecordingSearchIndexRemoval.h"
#include "tests/platform/desktop/FakeNotificationServer.h"
#include "tests/platform/desktop/FakeSessionService.h"
#include "tests/support/Wait.h"

#include <QDBusConnection>
#include <QFile>
#include <QThread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace tidewell::test {
namespace {

const QDateTime kStart = QDateTime::fromSecsSinceEpoch(1735689600, Qt::UTC);  // 2025-01-01

class CloudSyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings::shared().setDefaultUseCloudKit(true);
    Settings::shared().setDefaultCloudKitSubscribed(false);
    Settings::shared().setSyncChannelZonePurgeConfirmed(false);
    // The articles here are dated long ago; they are kept for ever.
    Settings::shared().setSyncReadRemovalPeriod(99999);
    Settings::shared().setSyncUnreadRemovalPeriod(99999);
    container = makeTempFolder(QStringLiteral("container"));
    a = makeDevice(QStringLiteral("a"));
    b = makeDevice(QStringLiteral("b"));
    ASSERT_FALSE(CloudAccountCheck(*a->device).run(true));
  }

  void TearDown() override {
    for (const auto& token : observers_) NotificationCenter::defaultCenter().removeObserver(token);
  }

  std::unique_ptr<CloudTestDevice> makeDevice(const QString& name) {
    const QString folder = storeFolders_.value(name, makeTempFolder(QStringLiteral("store-") + name));
    storeFolders_.insert(name, folder);
    return std::make_unique<CloudTestDevice>(folder, container, clock);
  }

  std::shared_ptr<std::atomic<int>> count(const QString& name) {
    auto counter = std::make_shared<std::atomic<int>>(0);
    observers_.push_back(NotificationCenter::defaultCenter().addObserver(
        name, {}, [counter](const Notification&) { ++*counter; }));
    return counter;
  }

  // Uploads everything of `from`, then lets `to` download.
  static void sync(CloudTestDevice& from, CloudTestDevice& to) {
    CloudUploads uploads(*from.device);
    EXPECT_FALSE(uploads.uploadFolders());
    EXPECT_FALSE(uploads.uploadFeeds());
    EXPECT_FALSE(uploads.uploadArchive());
    EXPECT_FALSE(uploads.uploadItemStates());
    EXPECT_FALSE(uploads.uploadDeletions());
    EXPECT_FALSE(CloudDownloads(*to.device).downloadZones());
  }

  static Category* addFolder(ManagedObjectContext& context, const QString& guid, qint64 sync = -1) {
    auto* folder = context.insertNewObject<Category>(Category::entity());
    folder->setGuid(guid);
    folder->setTitle(guid);
    folder->setSystem(false);
    folder->setPosition(1);
    folder->setSync(sync);
    return folder;
  }
  static Channel* addFeed(ManagedObjectContext& context, const QString& guid, Category* folder,
                          qint64 sync = -1) {
    auto* feed = context.insertNewObject<Channel>(Channel::entity());
    feed->setGuid(guid);
    feed->setTitle(guid);
    feed->setUrl(QStringLiteral("https://example.org/") + guid);
    feed->setType(QStringLiteral("rss"));
    feed->setSystem(false);
    feed->setSync(sync);
    feed->setModified(kStart);
    feed->setChannelCategory(folder);
    return feed;
  }
  static Item* addItem(ManagedObjectContext& context, const QString& guid, Channel* feed) {
    auto* item = context.insertNewObject<Item>(Item::entity());
    item->setGuid(guid);
    item->setIdentifier(feed->guid().value_or(QString()) + guid);
    item->setTitle(guid);
    item->setDate(kStart);
    item->setCreated(kStart);
    item->setModified(kStart);
    item->setSync(-1);
    item->setItemChannel(feed);
    return item;
  }
  static Item* item(ManagedObjectContext& context, const QString& feedGuid, const QString& guid) {
    return MutationManager::fetchItem(feedGuid + guid, CloudNames::itemZone, &context);
  }
  // A local change of an article's state, as the local edits leave it.
  static void mark(CloudTestDevice& device, const QString& guid, bool read, bool starred,
                   const QDateTime& when) {
    device.edit([&](ManagedObjectContext& context) {
      Item* article = item(context, QStringLiteral("feed"), guid);
      ASSERT_TRUE(article);
      article->setRead(read ? std::optional<QDateTime>(when) : std::nullopt);
      article->setStarred(starred ? std::optional<QDateTime>(when) : std::nullopt);
      article->setModified(when);
      article->setSync(0);
    });
  }
  struct State {
    bool found = false, read = false, starred = false;
    qint64 sync = -9;
  };
  static State state(CloudTestDevice& device, const QString& guid) {
    return device.read<State>([&](ManagedObjectContext& context) {
      const Item* article = item(context, QStringLiteral("feed"), guid);
      if (!article) return State{};
      return State{true, article->read().has_value(), article->starred().has_value(),
                   article->sync().value_or(-9)};
    });
  }

  // The record as the server holds it; nothing when it holds none.
  static std::optional<CloudRecord> storedRecord(CloudTestDevice& device, const CloudRecordID& id) {
    std::optional<CloudRecord> stored;
    std::atomic<bool> answered{false};
    device.database().fetchRecord(id, [&](const std::optional<CloudRecord>& record, const auto&) {
      stored = record;
      answered = true;
    });
    EXPECT_TRUE(waitUntil([&] { return answered.load(); }));
    return stored;
  }

  // The final token the device keeps for `zone`, or nothing.
  static QByteArray finalToken(CloudTestDevice& device, const QString& zone) {
    return device.read<QByteArray>([&](ManagedObjectContext& context) {
      const std::optional<ChangeToken> token = ChangeTokenStore(context).load(zone, true);
      return token ? token->data : QByteArray();
    });
  }

  // A folder, a feed in it and three articles on device A.
  void seedA() {
    a->edit([](ManagedObjectContext& context) {
      Category* folder = addFolder(context, QStringLiteral("News"));
      Channel* feed = addFeed(context, QStringLiteral("feed"), folder);
      for (const char* guid : {"one", "two", "three"}) addItem(context, QString::fromLatin1(guid), feed);
    });
  }

  TestClock clock;
  QString container;
  std::unique_ptr<CloudTestDevice> a, b;

 private:
  QHash<QString, QString> storeFolders_;
  std::vector<NotificationCenter::ObserverToken> observers_;
};

TEST_F(CloudSyncTest, FreshAccountGetsItsZonesSubscriptionsAndStatusRecordAndAPurgeIsReported) {
  auto fetchZones = std::make_shared<CloudFetchRecordZonesOperation>(std::vector<CloudRecordZoneID>{
      CloudNames::zone(CloudNames::categoryZone), CloudNames::zone(CloudNames::channelZone),
      CloudNames::zone(CloudNames::itemZone), CloudNames::zone(CloudNames::storageZone)});
  int zones = 0;
  fetchZones->fetchRecordZonesCompletionBlock = [&](const auto& found, const auto&) {
    zones = found ? found->size() : 0;
  };
  b->device->run(fetchZones);
  EXPECT_EQ(zones, 4);
  EXPECT_TRUE(Settings::shared().defaultCloudKitSubscribed());
  const std::optional<CloudRecord> status = storedRecord(*b, CloudRecordID(CloudNames::statusRecordName));
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->objectForKey(QStringLiteral("start")).isValid());

  // The user deletes the feed zone while a feed of this machine is in it.
  a->edit([](ManagedObjectContext& context) { addFeed(context, QStringLiteral("feed"), nullptr, 1); });
  a->database().markZoneDeletedByUser(CloudNames::zone(CloudNames::channelZone));
  const auto purges = count(QString(SyncManager::userDeletedCloudContainer));
  const std::optional<Error> error = CloudAccountCheck(*a->device).run(true);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, CloudError::UserDeletedZone);
  EXPECT_EQ(purges->load(), 1);
}

TEST_F(CloudSyncTest, FoldersFeedsAndArticleStatesReachTheOtherMachine) {
  seedA();
  sync(*a, *b);
  struct Feed {
    bool found = false;
    QString folder, url;
    qint64 sync = -9, folderSync = -9;
  };
  const Feed feed = b->read<Feed>([](ManagedObjectContext& context) {
    const Channel* row = MutationManager::fetchChannel(QStringLiteral("feed"), &context);
    if (!row || !row->channelCategory()) return Feed{};
    return Feed{true, row->channelCategory()->guid().value_or(QString()), row->url().value_or(QString()),
                row->sync().value_or(-9), row->channelCategory()->sync().value_or(-9)};
  });
  ASSERT_TRUE(feed.found);
  EXPECT_EQ(feed.folder, QStringLiteral("News"));
  EXPECT_EQ(feed.url, QStringLiteral("https://example.org/feed"));
  EXPECT_EQ(feed.sync, 1);
  EXPECT_EQ(feed.folderSync, 1);
  EXPECT_TRUE(state(*b, QStringLiteral("one")).found);

  mark(*a, QStringLiteral("one"), true, false, kStart.addSecs(60));
  mark(*a, QStringLiteral("two"), false, true, kStart.addSecs(60));
  sync(*a, *b);
  EXPECT_TRUE(state(*b, QStringLiteral("one")).read);
  EXPECT_FALSE(state(*b, QStringLiteral("one")).starred);
  EXPECT_TRUE(state(*b, QStringLiteral("two")).starred);
  EXPECT_EQ(state(*b, QStringLiteral("two")).sync, 1);
  EXPECT_EQ(state(*a, QStringLiteral("two")).sync, 1);
}

TEST_F(CloudSyncTest, UnsentLocalChangeWinsAndTheLaterChangeWinsBothWays) {
  seedA();
  sync(*a, *b);
  // A reads "one" first; B stars it later and has not sent that yet.
  mark(*a, QStringLiteral("one"), true, false, kStart.addSecs(60));
  mark(*b, QStringLiteral("one"), false, true, kStart.addSecs(120));
  sync(*a, *b);
  EXPECT_TRUE(state(*b, QStringLiteral("one")).starred);
  EXPECT_EQ(state(*b, QStringLiteral("one")).sync, 0);
  // B's later change goes up and wins on A too.
  sync(*b, *a);
  EXPECT_TRUE(state(*a, QStringLiteral("one")).starred);
  EXPECT_FALSE(state(*a, QStringLiteral("one")).read);
  // And A's later change wins back.
  mark(*a, QStringLiteral("one"), true, false, kStart.addSecs(180));
  sync(*a, *b);
  EXPECT_TRUE(state(*b, QStringLiteral("one")).read);
  EXPECT_FALSE(state(*b, QStringLiteral("one")).starred);
}

// Several batches, each marked in step only for the state it sent; a record that holds
// a row's change already (its marks were lost) gives the row the record's state.
TEST_F(CloudSyncTest, ArticleStatesGoUpInBatchesAndAStateTheRecordHoldsIsTakenFromIt) {
  constexpr int kArticles = 2 * CloudUploads::kStateBatchSize + 100;
  a->edit([&](ManagedObjectContext& context) {
    Channel* feed = addFeed(context, QStringLiteral("feed"), addFolder(context, QStringLiteral("News")));
    for (int index = 0; index < kArticles; ++index)
      addItem(context, QStringLiteral("item%1").arg(index), feed);
  });
  sync(*a, *b);
  const QDateTime first = kStart.addSecs(60), later = kStart.addSecs(120);
  mark(*a, QStringLiteral("item0"), true, true, first);
  EXPECT_FALSE(CloudUploads(*a->device).uploadItemStates());
  // The mark of that upload is lost, and the row shows another state of the same date.
  a->edit([](ManagedObjectContext& context) {
    Item* article = item(context, QStringLiteral("feed"), QStringLiteral("item0"));
    article->setRead(std::nullopt);
    article->setStarred(std::nullopt);
    article->setSync(0);
  });
  a->edit([&](ManagedObjectContext& context) {
    for (int index = 1; index < kArticles; ++index) {
      Item* article = item(context, QStringLiteral("feed"), QStringLiteral("item%1").arg(index));
      article->setRead(later);
      article->setModified(later);
      article->setSync(0);
    }
  });
  EXPECT_FALSE(CloudUploads(*a->device).uploadItemStates());
  const State taken = state(*a, QStringLiteral("item0"));
  EXPECT_TRUE(taken.read);
  EXPECT_TRUE(taken.starred);
  EXPECT_EQ(taken.sync, 1);
  const auto count = [](CloudTestDevice& device, const QString& format) {
    return device.read<qint64>([&](ManagedObjectContext& context) {
      return context.count(FetchRequest(Item::entity(), Predicate::fromFormat(format, {})));
    });
  };
  EXPECT_EQ(count(*a, QStringLiteral("sync != 1")), 0);
  EXPECT_FALSE(CloudDownloads(*b->device).downloadZones());
  EXPECT_EQ(count(*b, QStringLiteral("read != nil")), kArticles);
  EXPECT_EQ(count(*b, QStringLiteral("starred != nil")), 1);
}

// A record that holds an article's change already gives the article the record's
// state; a "read" or "starred" of another type counts as absent, as in a download.
TEST_F(CloudSyncTest, AStateTheRecordHoldsIsTakenOnlyFromFieldsOfTheirType) {
  seedA();
  sync(*a, *b);
  const QDateTime when = kStart.addSecs(60);
  mark(*a, QStringLiteral("one"), true, true, when);
  const std::optional<CloudRecordID> id =
      CloudNames::itemRecordID(QStringLiteral("feed"), QStringLiteral("one"), QStringLiteral("feedone"));
  ASSERT_TRUE(id);
  std::optional<CloudRecord> record = storedRecord(*a, *id);
  ASSERT_TRUE(record);
  record->setObject(when, QStringLiteral("modified"));
  record->setObject(QStringLiteral("2025-01-01T00:00:00Z"), QStringLiteral("read"));
  record->setObject(QStringLiteral("2025-01-01T00:00:00Z"), QStringLiteral("starred"));
  saveRecords(*a, {*record});
  EXPECT_FALSE(CloudUploads(*a->device).uploadItemStates());
  const State taken = state(*a, QStringLiteral("one"));
  EXPECT_FALSE(taken.read);
  EXPECT_FALSE(taken.starred);
  EXPECT_EQ(taken.sync, 1);
}

// A download may read an article's record before this machine sends a later state of
// it and apply it once that state is in step (a push's download runs beside the sync's
// uploads). That older copy leaves the article as it was sent; a later record from
// another machine is still taken.
TEST_F(CloudSyncTest, AnOlderCopyOfARecordAppliedAfterThisMachinesOwnSaveLeavesTheSentState) {
  seedA();
  sync(*a, *b);
  const std::optional<CloudRecord> copy =
      storedRecord(*a, *CloudNames::itemRecordID(QStringLiteral("feed"), QStringLiteral("three"),
                                                 QStringLiteral("feedthree")));
  ASSERT_TRUE(copy);
  // The server dates its versions to the millisecond: the next one is later.
  while (QDateTime::currentDateTimeUtc() <= copy->modificationDate()) QThread::usleep(100);
  mark(*a, QStringLiteral("three"), true, false, kStart.addSecs(300));
  EXPECT_FALSE(CloudUploads(*a->device).uploadItemStates());
  ASSERT_EQ(state(*a, QStringLiteral("three")).sync, 1);

  // Applied as a download applies its records.
  a->edit([&](ManagedObjectContext& context) {
    CloudRecordApplication application(context);
    application.setOwnSaves(&a->device->ownSaves());
    application.applyItem(*copy);
  });
  const State kept = state(*a, QStringLiteral("three"));
  EXPECT_TRUE(kept.read);
  EXPECT_EQ(kept.sync, 1);

  EXPECT_FALSE(CloudDownloads(*b->device).downloadZones());
  EXPECT_TRUE(state(*b, QStringLiteral("three")).read);
  mark(*b, QStringLiteral("three"), true, true, kStart.addSecs(600));
  EXPECT_FALSE(CloudUploads(*b->device).uploadItemStates());
  EXPECT_FALSE(CloudDownloads(*a->device).downloadZones());
  const State taken = state(*a, QStringLiteral("three"));
  EXPECT_TRUE(taken.read);
  EXPECT_TRUE(taken.starred);
  EXPECT_EQ(taken.sync, 1);
}

// Article states go 300 to a request: with the first requests failing whole, just
// their batches wait for the next run; the others go, and a record that fails on its
// own within a request keeps only its article unsent.
TEST_F(CloudSyncTest, ArticleStatesGoThreeHundredToARequestAndAFailedRequestKeepsOnlyItsBatch) {
  constexpr int kArticles = 700;  // batches of 300, 300 and 100
  a->edit([&](ManagedObjectContext& context) {
    Channel* feed = addFeed(context, QStringLiteral("feed"), addFolder(context, QStringLiteral("News")));
    for (int index = 0; index < kArticles; ++index)
      addItem(context, QStringLiteral("item%1").arg(index), feed);
  });
  sync(*a, *b);
  const auto unsent = [&] {
    return a->read<qint64>([](ManagedObjectContext& context) {
      return context.count(
          FetchRequest(Item::entity(), Predicate::fromFormat(QStringLiteral("sync != 1"), {})));
    });
  };
  const auto recordID = [](int index) {
    const QString guid = QStringLiteral("item%1").arg(index);
    return *CloudNames::itemRecordID(QStringLiteral("feed"), guid, QStringLiteral("feed") + guid);
  };
  struct Case {
    CloudOperationKind failing;
    int failedRequests;
    // The failed batches, and the article whose record failed alone. A save leaves
    // before the answer to the one before is in, so which saves meet the failures
    // depends on which the database takes up first: the last batch (100) or not.
    std::vector<qint64> unsentAfter;
  };
  const Case cases[] = {
      {CloudOperationKind::FetchRecords, 1, {300 + 1}},
      {CloudOperationKind::FetchRecords, 2, {600 + 1}},
      {CloudOperationKind::FetchRecords, 3, {700}},
      {CloudOperationKind::ModifyRecords, 1, {300 + 1, 100}},
      {CloudOperationKind::ModifyRecords, 2, {600 + 1, 300 + 100}},
  };
  int second = 0;
  for (const Case& test : cases) {
    SCOPED_TRACE(QStringLiteral("%1 failed requests of kind %2")
                     .arg(test.failedRequests)
                     .arg(int(test.failing))
                     .toStdString());
    const QDateTime when = kStart.addSecs(60 + ++second);
    a->edit([&](ManagedObjectContext& context) {
      for (int index = 0; index < kArticles; ++index) {
        Item* article = item(context, QStringLiteral("feed"), QStringLiteral("item%1").arg(index));
        article->setRead(second % 2 ? std::optional<QDateTime>(when) : std::nullopt);
        article->setModified(when);
        article->setSync(0);
      }
    });
    for (int request = 0; request < test.failedRequests; ++request)
      a->container->faultInjector().failNextOperation(test.failing, CloudError(CloudError::InternalError));
    // The last article is in the last batch, which never fails whole here but once.
    a->container->faultInjector().failNextSave(recordID(kArticles - 1),
                                               CloudError(CloudError::InternalError));
    EXPECT_TRUE(CloudUploads(*a->device).uploadItemStates());
    EXPECT_THAT(test.unsentAfter, ::testing::Contains(unsent()));
    while (a->container->faultInjector().takeRecordFailure(recordID(kArticles - 1))) {
    }
    EXPECT_FALSE(CloudUploads(*a->device).uploadItemStates());
    EXPECT_EQ(unsent(), 0);
    EXPECT_FALSE(CloudDownloads(*b->device).downloadZones());
    EXPECT_EQ(state(*b, QStringLiteral("item0")).read, second % 2 == 1);
    EXPECT_EQ(state(*b, QStringLiteral("item%1").arg(kArticles - 1)).read, second % 2 == 1);
  }
}

TEST_F(CloudSyncTest, FeedZonePushStartsAStandaloneDownloadTwoSecondsLater) {
  b->device->startListening();
  a->edit([](ManagedObjectContext& context) { addFeed(context, QStringLiteral("pushed"), nullptr); });
  EXPECT_FALSE(CloudUploads(*a->device).uploadFeeds());
  auto hasFeed = [&] {
    return b->read<bool>([](ManagedObjectContext& context) {
      return MutationManager::fetchChannel(QStringLiteral("pushed"), &context) != nullptr;
    });
  };
  // Nothing runs before the delay, however long the push takes to arrive.
  waitUntil([] { return false; }, 300);
  clock.advance(CloudSyncDevice::kPushDelayMilliseconds - 1);
  b->device->queue().waitUntilAllOperationsAreFinished();
  EXPECT_FALSE(hasFeed());
  ASSERT_TRUE(waitUntil([&] {
    clock.advance(CloudSyncDevice::kPushDelayMilliseconds);
    b->device->queue().waitUntilAllOperationsAreFinished();
    return hasFeed();
  }));
  b->device->stopListening();
}

TEST_F(CloudSyncTest, ExpiredTokensDeletedZonesAndRestartsKeepTheMachinesInStep) {
  seedA();
  sync(*a, *b);
  const auto serverToken = [](CloudTestDevice& device) {
    return device.read<std::optional<ChangeToken>>([](ManagedObjectContext& context) {
      return ChangeTokenStore(context).load(CloudNames::serverZone, true);
    });
  };
  ASSERT_TRUE(serverToken(*b));

  // Tokens survive a restart of the machine.
  b.reset();
  b = makeDevice(QStringLiteral("b"));
  ASSERT_TRUE(serverToken(*b));
  EXPECT_TRUE(state(*b, QStringLiteral("one")).found);

  // Expired tokens: the next run starts over and still finds the change.
  a->database().expireChangeTokens();
  mark(*a, QStringLiteral("three"), true, true, kStart.addSecs(60));
  sync(*a, *b);
  EXPECT_TRUE(state(*b, QStringLiteral("three")).starred);

  // A forged token reads as none.
  b->edit([](ManagedObjectContext& context) {
    ChangeTokenStore(context).save(CloudNames::itemZone, ServerChangeToken::fromData("forged"), true);
  });
  EXPECT_FALSE(CloudDownloads(*b->device).downloadItemZone());

  // A zone the user deleted keeps the previous token and is reported.
  const std::optional<ChangeToken> before = b->read<std::optional<ChangeToken>>(
      [](ManagedObjectContext& context) { return ChangeTokenStore(context).load(CloudNames::channelZone); });
  a->database().markZoneDeletedByUser(CloudNames::zone(CloudNames::channelZone));
  const auto purges = count(QString(SyncManager::userDeletedCloudContainer));
  const std::optional<Error> error = CloudDownloads(*b->device).downloadChannelZone();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, CloudError::UserDeletedZone);
  EXPECT_EQ(purges->load(), 1);
  EXPECT_EQ(b->read<std::optional<ChangeToken>>([](ManagedObjectContext& context) {
    return ChangeTokenStore(context).load(CloudNames::channelZone);
  }),
            before);
}

TEST_F(CloudSyncTest, FeedZonesGoInBatchesOfThreeHundred) {
  QStringList guids;
  for (int index = 0; index < 301; ++index) guids << QStringLiteral("https://example.org/feed/%1").arg(index);
  b->edit([&](ManagedObjectContext& context) {
    for (const QString& guid : guids) addFeed(context, guid, nullptr, 1);
  });
  CloudDownloads downloads(*b->device);
  (void)downloads.downloadFeedZones(guids);  // the zones do not exist: each answers on its own
  EXPECT_EQ(downloads.feedZoneBatches(), 2);
}

// Posts (type 10 and above) take the record's text; other articles keep theirs. An
// article another machine read loses its notification here, one still unread keeps it.
TEST_F(CloudSyncTest, RecordsRefreshTheTextOfPostsAndTakeNotificationsOfReadArticlesOffTheScreen) {
  if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no D-Bus session bus";
  FakeNotificationServer server({QStringLiteral("body"), QStringLiteral("actions")});
  FakeSessionService service(&server, QStringLiteral("org.freedesktop.Notifications"),
                             QStringLiteral("/org/freedesktop/Notifications"));
  ASSERT_TRUE(service.isRegistered());
  struct Case {
    const char* guid;
    qint64 type;
    std::optional<QString> newContent;  // none: the record loses its text
    bool readElsewhere;
    QString expectedContent;
  };
  const Case cases[] = {
      {"post", 12, QStringLiteral("edited"), false, QStringLiteral("edited")},
      {"thread", 10, std::nullopt, false, QString()},
      {"page", 3, QStringLiteral("edited"), true, QStringLiteral("first")},
  };
  a->edit([&](ManagedObjectContext& context) {
    Channel* feed = addFeed(context, QStringLiteral("feed"), addFolder(context, QStringLiteral("News")));
    for (const Case& c : cases) {
      Item* article = addItem(context, QString::fromLatin1(c.guid), feed);
      article->setType(c.type);
      article->setContent(QStringLiteral("first"));
    }
  });
  sync(*a, *b);

  // Another machine edits the records.
  std::vector<CloudRecord> edited;
  for (CloudRecord record : recordsInCloud(*a, CloudNames::itemType, CloudNames::itemZone))
    for (const Case& c : cases)
      if (record.recordID().recordName() == QStringLiteral("feed") + QString::fromLatin1(c.guid)) {
        record.setObject(c.newContent ? QVariant(*c.newContent) : QVariant(), QStringLiteral("content"));
        record.setObject(kStart.addSecs(60), QStringLiteral("modified"));
        if (c.readElsewhere) record.setObject(kStart.addSecs(60), QStringLiteral("read"));
        edited.push_back(record);
      }
  ASSERT_EQ(edited.size(), std::size(cases));
  saveRecords(*a, edited);

  // B shows a notification for each article.
  UserNotificationCenter& center = UserNotificationCenter::defaultCenter();
  QHash<QString, QString> identifiers;
  for (const Case& c : cases) {
    const QString guid = QString::fromLatin1(c.guid);
    identifiers[guid] = b->read<QString>([&](ManagedObjectContext& context) {
      return item(context, QStringLiteral("feed"), guid)->objectID().uriString();
    });
    center.deliver({identifiers[guid], QStringLiteral("News"), guid});
  }
  ASSERT_TRUE(waitUntil([&] { return server.requests.size() == qsizetype(std::size(cases)); }));
  QHash<QString, uint> shown;
  for (const FakeNotificationServer::Request& request : server.requests)
    shown[request.body] = request.assignedId;

  Settings::shared().setDefaultAutoDeleteNotifications(true);
  EXPECT_FALSE(CloudDownloads(*b->device).downloadZones());
  Settings::shared().setDefaultAutoDeleteNotifications(false);
  // A removal asked for before the server's answer to the notification came is sent
  // with that answer, in the order the notifications went: once the server has this
  // one, it has every removal of an earlier notification.
  EXPECT_TRUE(waitUntil([&] { return server.closedIds.contains(shown.value(QStringLiteral("page"))); }));
  for (const Case& c : cases) {
    const QString guid = QString::fromLatin1(c.guid);
    EXPECT_EQ(b->read<QString>([&](ManagedObjectContext& context) {
      return item(context, QStringLiteral("feed"), guid)->content().value_or(QString());
    }),
              c.expectedContent)
        << c.guid;
    EXPECT_EQ(state(*b, guid).read, c.readElsewhere) << c.guid;
    EXPECT_EQ(server.closedIds.contains(shown.value(guid)), c.readElsewhere) << c.guid;
  }
  for (const QString& identifier : identifiers) center.removeDelivered(identifier);
}

// A feed made anew on another machine (its record made more than ten minutes after
// the local feed) renames its older articles by the rule the shared zone uses.
TEST_F(CloudSyncTest, AFeedRecordMadeWellAfterTheLocalFeedRenewsTheNamesOfItsOlderArticles) {
  a->edit([](ManagedObjectContext& context) {
    addFeed(context, QStringLiteral("renewed"), nullptr);
    addFeed(context, QStringLiteral("recent"), nullptr);
  });
  EXPECT_FALSE(CloudUploads(*a->device).uploadFeeds());
  QHash<QString, QDateTime> made;
  for (const CloudRecord& record : recordsInCloud(*a, CloudNames::channelType, CloudNames::channelZone))
    made[record.recordID().recordName()] = record.creationDate();
  ASSERT_EQ(made.size(), 2);
  // B holds both feeds from before, with articles named the old way.
  struct Case {
    const char* feed;
    qint64 feedAgeSeconds;     // before its record was made
    qint64 articleAgeSeconds;  // likewise
    bool renewed;
  };
  const Case cases[] = {
      {"renewed", 601, 700, true}, {"renewed", 601, -10, false}, {"recent", 599, 700, false}};
  b->edit([&](ManagedObjectContext& context) {
    for (const Case& c : cases) {
      const QString guid = QString::fromLatin1(c.feed);
      Channel* feed = MutationManager::fetchChannel(guid, &context);
      if (!feed) feed = addFeed(context, guid, nullptr, 1);
      feed->setCreated(made.value(guid).addSecs(-c.feedAgeSeconds));
      Item* article = addItem(context, QStringLiteral("article%1").arg(c.articleAgeSeconds), feed);
      article->setIdentifier(QStringLiteral("old-") + guid + *article->guid());
      article->setCreated(made.value(guid).addSecs(-c.articleAgeSeconds));
      article->setSync(1);
    }
  });
  EXPECT_FALSE(CloudDownloads(*b->device).downloadChannelZone());
  for (const Case& c : cases) {
    const QString feedGuid = QString::fromLatin1(c.feed);
    const QString guid = QStringLiteral("article%1").arg(c.articleAgeSeconds);
    const QString identifier = b->read<QString>([&](ManagedObjectContext& context) {
      Channel* feed = MutationManager::fetchChannel(feedGuid, &context);
      for (const Item* article : feed->channelItems())
        if (article->guid() == guid) return article->identifier().value_or(QString());
      return QString();
    });
    EXPECT_EQ(identifier, c.renewed ? md5Hex(feedGuid + guid) : QStringLiteral("old-") + feedGuid + guid)
        << c.feed << " " << c.articleAgeSeconds;
  }
}

// A feed with an article zone of its own: an expired token of that zone does not end
// the run; the zone is read from its beginning and the change still arrives.
TEST_F(CloudSyncTest, AnExpiredTokenOfAFeedZoneIsReadAgainFromItsBeginningInTheSameRun) {
  const QString guid = QStringLiteral("https://example.org/own-zone");
  auto makeZone = std::make_shared<CloudModifyRecordZonesOperation>(
      std::vector<CloudRecordZone>{CloudRecordZone(guid)}, std::vector<CloudRecordZoneID>{});
  a->device->run(makeZone);
  // The feed reached the cloud under its address long ago, on both machines.
  for (CloudTestDevice* device : {a.get(), b.get()})
    device->edit([&](ManagedObjectContext& context) {
      Channel* feed = addFeed(context, guid, nullptr, 1);
      if (device == a.get())
        for (const char* article : {"one", "two"}) addItem(context, QString::fromLatin1(article), feed);
    });
  EXPECT_FALSE(CloudUploads(*a->device).uploadArchive());
  EXPECT_FALSE(CloudDownloads(*b->device).downloadFeedZones({guid}));
  const auto zoneToken = [&] {
    return b->read<std::optional<ChangeToken>>([&](ManagedObjectContext& context) {
      return MutationManager::fetchChannel(guid, &context)->changeToken();
    });
  };
  const std::optional<ChangeToken> before = zoneToken();
  ASSERT_TRUE(before && before->final);
  const auto isRead = [&](CloudTestDevice& device, const QString& article) {
    return device.read<bool>([&](ManagedObjectContext& context) {
      const Item* row = MutationManager::fetchItem(article, guid, &context);
      return row && row->read().has_value();
    });
  };
  ASSERT_FALSE(isRead(*b, QStringLiteral("one")));

  a->database().expireChangeTokens();
  a->edit([&](ManagedObjectContext& context) {
    Item* row = MutationManager::fetchItem(QStringLiteral("one"), guid, &context);
    row->setRead(kStart.addSecs(60));
    row->setModified(kStart.addSecs(60));
    row->setSync(0);
  });
  EXPECT_FALSE(CloudUploads(*a->device).uploadItemStates());
  EXPECT_FALSE(CloudDownloads(*b->device).downloadFeedZones({guid}));
  EXPECT_TRUE(isRead(*b, QStringLiteral("one")));
  const std::optional<ChangeToken> after = zoneToken();
  ASSERT_TRUE(after && after->final);
  EXPECT_NE(after->data, before->data);
}

// A folder the cloud lost while a feed of this machine not yet in the cloud is in it
// goes back into the cloud; an empty one goes. A folder zone the user deleted is read
// once more from its beginning.
TEST_F(CloudSyncTest, ADeletedFolderThatUnsentFeedsNeedIsPutBackAndADeletedFolderZoneIsReadAgain) {
  seedA();
  a->edit([](ManagedObjectContext& context) { addFolder(context, QStringLiteral("Empty")); });
  sync(*a, *b);
  b->edit([](ManagedObjectContext& context) {
    addFeed(context, QStringLiteral("fresh"),
            MutationManager::fetchCategory(QStringLiteral("News"), &context));
  });
  auto remove = std::make_shared<CloudModifyRecordsOperation>(
      std::vector<CloudRecord>{},
      std::vector<CloudRecordID>{CloudNames::folderRecordID(QStringLiteral("News")),
                                 CloudNames::folderRecordID(QStringLiteral("Empty"))});
  a->device->run(remove);
  EXPECT_FALSE(CloudDownloads(*b->device).downloadCategoryZone());
  const auto folders = [](CloudTestDevice& device) {
    return device.read<QSet<QString>>([](ManagedObjectContext& context) {
      QSet<QString> guids;
      for (ManagedObject* row : context.fetch(
               FetchRequest(Category::entity(), Predicate::fromFormat(QStringLiteral("system == 0"), {}))))
        guids.insert(static_cast<Category*>(row)->guid().value_or(QString()));
      return guids;
    });
  };
  EXPECT_TRUE(folders(*b).contains(QStringLiteral("News")));
  EXPECT_FALSE(folders(*b).contains(QStringLiteral("Empty")));
  QSet<QString> inCloud;
  for (const CloudRecord& record : recordsInCloud(*b, CloudNames::categoryType, CloudNames::categoryZone))
    inCloud.insert(record.recordID().recordName());
  EXPECT_EQ(inCloud, QSet<QString>{QStringLiteral("News")});

  a->edit([](ManagedObjectContext& context) { addFolder(context, QStringLiteral("Later")); });
  EXPECT_FALSE(CloudUploads(*a->device).uploadFolders());
  b->container->faultInjector().failNextZoneFetch(CloudNames::zone(CloudNames::categoryZone),
                                                  CloudError(CloudError::UserDeletedZone));
  EXPECT_FALSE(CloudDownloads(*b->device).downloadCategoryZone());
  EXPECT_TRUE(folders(*b).contains(QStringLiteral("Later")));
  // Once only: a zone still deleted on the second read ends the download.
  for (int time = 0; time < 2; ++time)
    b->container->faultInjector().failNextZoneFetch(CloudNames::zone(CloudNames::categoryZone),
                                                    CloudError(CloudError::UserDeletedZone));
  const std::optional<Error> error = CloudDownloads(*b->device).downloadCategoryZone();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, CloudError::UserDeletedZone);
}

// A feed zone answered as deleted by the user is read once more from its beginning:
// a zone made anew meanwhile brings its feeds without troubling the user. A zone
// still deleted on that second read ends the download and is reported.
TEST_F(CloudSyncTest, AFeedZoneTheUserDeletedIsReadOnceMoreFromItsBeginning) {
  seedA();
  sync(*a, *b);
  a->edit([](ManagedObjectContext& context) { addFeed(context, QStringLiteral("later"), nullptr); });
  EXPECT_FALSE(CloudUploads(*a->device).uploadFeeds());
  const auto hasFeed = [&](const QString& guid) {
    return b->read<bool>([&](ManagedObjectContext& context) {
      return MutationManager::fetchChannel(guid, &context) != nullptr;
    });
  };
  const auto purges = count(QString(SyncManager::userDeletedCloudContainer));
  const CloudRecordZoneID feedZone = CloudNames::zone(CloudNames::channelZone);
  b->container->faultInjector().failNextZoneFetch(feedZone, CloudError(CloudError::UserDeletedZone));
  EXPECT_FALSE(CloudDownloads(*b->device).downloadChannelZone());
  EXPECT_TRUE(hasFeed(QStringLiteral("later")));
  EXPECT_TRUE(hasFeed(QStringLiteral("feed")));
  EXPECT_FALSE(finalToken(*b, CloudNames::channelZone).isEmpty());
  EXPECT_EQ(purges->load(), 0);

  for (int time = 0; time < 2; ++time)
    b->container->faultInjector().failNextZoneFetch(feedZone, CloudError(CloudError::UserDeletedZone));
  const std::optional<Error> error = CloudDownloads(*b->device).downloadChannelZone();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, CloudError::UserDeletedZone);
  EXPECT_EQ(purges->load(), 1);
  EXPECT_FALSE(b->container->faultInjector().takeZoneFetchFailure(feedZone));  // exactly two reads
}

// Feed records go 300 to a request, and a run looks at 300 changed feeds; read marks
// go 300 to a batch. A read mark the record already holds from a later change puts
// the feed in step.
TEST_F(CloudSyncTest, FeedRecordsGoThreeHundredToARequestAndALaterReadMarkInTheCloudSettlesTheFeed) {
  constexpr int kFeeds = 650;
  a->edit([&](ManagedObjectContext& context) {
    for (int index = 0; index < kFeeds; ++index)
      addFeed(context, QStringLiteral("feed%1").arg(index), nullptr);
  });
  const auto feedRecords = [&] {
    return recordsInCloud(*a, CloudNames::channelType, CloudNames::channelZone);
  };
  // The first request fails: the other two keep 350 records.
  a->container->faultInjector().failNextOperation(CloudOperationKind::ModifyRecords,
                                                  CloudError(CloudError::InternalError));
  EXPECT_TRUE(CloudUploads(*a->device).uploadFeeds());
  EXPECT_EQ(feedRecords().size(), size_t(kFeeds - CloudUploads::kFeedBatchSize));
  EXPECT_FALSE(CloudUploads(*a->device).uploadFeeds());
  ASSERT_EQ(feedRecords().size(), size_t(kFeeds));

  const auto unsent = [&] {
    return a->read<qint64>([](ManagedObjectContext& context) {
      return context.count(
          FetchRequest(Channel::entity(), Predicate::fromFormat(QStringLiteral("sync == 0"), {})));
    });
  };
  a->edit([&](ManagedObjectContext& context) {
    for (int index = 0; index <= CloudUploads::kFeedBatchSize; ++index) {
      Channel* feed = MutationManager::fetchChannel(QStringLiteral("feed%1").arg(index), &context);
      feed->setTitle(QStringLiteral("Renamed"));
      feed->setModified(kStart.addSecs(60));
      feed->setSync(0);
    }
  });
  EXPECT_FALSE(CloudUploads(*a->device).uploadFeeds());
  EXPECT_EQ(unsent(), 1);
  EXPECT_FALSE(CloudUploads(*a->device).uploadFeeds());
  EXPECT_EQ(unsent(), 0);

  // Read marks of 450 feeds: the first batch cannot be read and waits; the second goes.
  QStringList marked;
  const QDateTime readAt = kStart.addSecs(120);
  a->edit([&](ManagedObjectContext& context) {
    for (int index = 0; index < 450; ++index) {
      Channel* feed = MutationManager::fetchChannel(QStringLiteral("feed%1").arg(index), &context);
      feed->setRead(readAt);
      feed->setModified(readAt);
      feed->setSync(0);
      marked << *feed->guid();
    }
  });
  a->container->faultInjector().failNextOperation(CloudOperationKind::FetchRecords,
                                                  CloudError(CloudError::InternalError));
  EXPECT_TRUE(CloudUploads(*a->device).uploadFeedStatus(marked));
  qsizetype pushed = 0;
  for (const CloudRecord& record : feedRecords())
    if (const QVariant count = record.objectForKey(QStringLiteral("lastCount"));
        count.isValid() && count.toLongLong() == 0) {
      EXPECT_EQ(record.objectForKey(QStringLiteral("read")).toDateTime(), readAt);
      ++pushed;
    }
  EXPECT_EQ(pushed, 450 - CloudUploads::kFeedBatchSize);

  // Another machine marked feed0 read later, and feed1 earlier, while A's marks were
  // on their way: the cloud's later mark settles feed0; feed1's goes with the next upload.
  std::vector<CloudRecord> elsewhere;
  for (CloudRecord record : feedRecords()) {
    const QString name = record.recordID().recordName();
    if (name != QStringLiteral("feed0") && name != QStringLiteral("feed1")) continue;
    record.setObject(name == QStringLiteral("feed0") ? readAt.addSecs(60) : readAt.addSecs(-60),
                     QStringLiteral("read"));
    record.setObject(readAt.addSecs(60), QStringLiteral("modified"));
    elsewhere.push_back(record);
  }
  saveRecords(*a, elsewhere);
  for (const char* name : {"feed0", "feed1"})
    a->container->faultInjector().failNextSave(CloudNames::feedRecordID(QString::fromLatin1(name)),
                                               CloudError(CloudError::ServerRecordChanged));
  EXPECT_FALSE(CloudUploads(*a->device).uploadFeedStatus({QStringLiteral("feed0"), QStringLiteral("feed1")}));
  const auto syncOf = [&](const QString& guid) {
    return a->read<qint64>([&](ManagedObjectContext& context) {
      return MutationManager::fetchChannel(guid, &context)->sync().value_or(-9);
    });
  };
  EXPECT_EQ(syncOf(QStringLiteral("feed0")), 1);
  EXPECT_EQ(syncOf(QStringLiteral("feed1")), 0);
}

// A restore whose upload iCloud holds back for more than half a minute tells the user.
TEST_F(CloudSyncTest, ARestoreUploadHeldBackLongByTheServerIsReported) {
  seedA();
  EXPECT_FALSE(CloudUploads(*a->device).uploadFolders());
  EXPECT_FALSE(CloudUploads(*a->device).uploadFeeds());
  QVariantList reported;
  const auto observer = NotificationCenter::defaultCenter().addObserver(
      QStringLiteral("databaseRestoreInterrupted"), {},
      [&reported](const Notification& note) { reported.append(note.object()); });
  struct Case {
    int code;
    double retryAfter;
    bool restoring, reported;
  };
  const Case cases[] = {
      {CloudError::RequestRateLimited, 45, true, true}, {CloudError::ServiceUnavailable, 31, true, true},
      {CloudError::ZoneBusy, 90, true, true},           {CloudError::RequestRateLimited, 30, true, false},
      {CloudError::ZoneBusy, 90, false, false},         {CloudError::InternalError, 90, true, false},
  };
  for (const Case& c : cases) {
    CloudError error(c.code);
    error.setRetryAfterSeconds(c.retryAfter);
    SyncManager::shared().setRestoreInProgress(c.restoring);
    a->container->faultInjector().failNextOperation(CloudOperationKind::ModifyRecords, error);
    const qsizetype before = reported.size();
    EXPECT_TRUE(CloudUploads(*a->device).uploadArchive());
    SyncManager::shared().setRestoreInProgress(false);
    EXPECT_EQ(reported.size(), before + (c.reported ? 1 : 0)) << c.code << " " << c.retryAfter;
    if (c.reported && reported.size() > before) {
      EXPECT_EQ(reported.last().toDouble(), c.retryAfter);
    }
  }
  NotificationCenter::defaultCenter().removeObserver(observer);
  EXPECT_FALSE(CloudUploads(*a->device).uploadArchive());
  EXPECT_EQ(state(*a, QStringLiteral("one")).sync, 1);
}

// A folder whose record is gone is made anew. A feed whose record is gone was deleted
// by another machine: that deletion wins over a change made here, on every machine,
// rather than the feed coming back without its articles.
TEST_F(CloudSyncTest, MissingRecordsAreMadeAnewAndAChangedServerRecordLeavesTheChangeUnsent) {
  seedA();
  sync(*a, *b);
  EXPECT_FALSE(CloudDownloads(*a->device).downloadZones());
  // The folder's and the feed's records vanish from the server; both are changed on A,
  // and a second feed is new.
  auto remove = std::make_shared<CloudModifyRecordsOperation>(
      std::vector<CloudRecord>{},
      std::vector<CloudRecordID>{CloudNames::folderRecordID(QStringLiteral("News")),
                                 CloudNames::feedRecordID(QStringLiteral("feed"))});
  a->device->run(remove);
  a->edit([](ManagedObjectContext& context) {
    Category* folder = MutationManager::fetchCategory(QStringLiteral("News"), &context);
    folder->setTitle(QStringLiteral("Renamed"));
    folder->setSync(0);
    Channel* feed = MutationManager::fetchChannel(QStringLiteral("feed"), &context);
    feed->setTitle(QStringLiteral("Retitled"));
    feed->setModified(kStart.addSecs(60));
    feed->setSync(0);
    addFeed(context, QStringLiteral("second"), folder);
  });
  sync(*a, *b);
  struct Titles {
    QString folder, feed;
    bool second = false;
  };
  const Titles titles = b->read<Titles>([](ManagedObjectContext& context) {
    Titles result;
    if (Category* folder = MutationManager::fetchCategory(QStringLiteral("News"), &context))
      result.folder = folder->title().value_or(QString());
    if (Channel* feed = MutationManager::fetchChannel(QStringLiteral("feed"), &context))
      result.feed = feed->title().value_or(QString());
    result.second = MutationManager::fetchChannel(QStringLiteral("second"), &context) != nullptr;
    return result;
  });
  EXPECT_EQ(titles.folder, QStringLiteral("Renamed"));
  EXPECT_EQ(titles.feed, QString());
  EXPECT_TRUE(titles.second);
  EXPECT_FALSE(CloudDownloads(*a->device).downloadZones());
  EXPECT_FALSE(a->read<bool>([](ManagedObjectContext& context) {
    return MutationManager::fetchChannel(QStringLiteral("feed"), &context) != nullptr;
  }));

  // B adds a feed whose record another machine made meanwhile: B's feed is not in
  // step, and the next run sends B's values onto the server's record.
  CloudRecord other(CloudNames::channelType, CloudNames::feedRecordID(QStringLiteral("third")));
  other.setObject(QStringLiteral("Other"), QStringLiteral("title"));
  auto saveOther = std::make_shared<CloudModifyRecordsOperation>(std::vector<CloudRecord>{other},
                                                                 std::vector<CloudRecordID>{});
  a->device->run(saveOther);
  b->edit([](ManagedObjectContext& context) { addFeed(context, QStringLiteral("third"), nullptr); });
  EXPECT_FALSE(CloudUploads(*b->device).uploadFeeds());
  const auto thirdSync = [&] {
    return b->read<qint64>([](ManagedObjectContext& context) {
      return MutationManager::fetchChannel(QStringLiteral("third"), &context)->sync().value_or(-9);
    });
  };
  EXPECT_EQ(thirdSync(), 0);
  EXPECT_FALSE(CloudUploads(*b->device).uploadFeeds());
  EXPECT_EQ(thirdSync(), 1);
}

TEST_F(CloudSyncTest, DeletionsReachTheOtherMachineAndTheirTombstonesGo) {
  seedA();
  sync(*a, *b);
  RecordingSearchIndexRemoval searchIndex;
  const auto logged = [] {
    QFile file(LogWriter::shared().logFilePath().value_or(QString()));
    if (!file.open(QIODevice::ReadOnly)) return 0;
    return int(QString::fromUtf8(file.readAll())
                   .count(QStringLiteral(
                       "Channel feed has been deleted because it has been deleted in the sync database")));
  };
  const int loggedBefore = logged();
  Settings::shared().setDefaultEnableLogging(true);
  a->edit([](ManagedObjectContext& context) {
    context.deleteObject(MutationManager::fetchChannel(QStringLiteral("feed"), &context));
    Tombstone::recordDeletion(context, CloudNames::channelType, QStringLiteral("guid"),
                              QStringLiteral("feed"), kStart);
  });
  const auto tombstones = [&] {
    return a->read<qint64>(
        [](ManagedObjectContext& context) { return context.count(FetchRequest(Tombstone::entity())); });
  };
  // A failure that names no record deleted nothing: the deletion waits for the next run.
  a->container->faultInjector().failNextOperation(CloudOperationKind::ModifyRecords,
                                                  CloudError(CloudError::PartialFailure));
  EXPECT_TRUE(CloudUploads(*a->device).uploadDeletions());
  EXPECT_EQ(tombstones(), 1);
  sync(*a, *b);
  EXPECT_FALSE(b->read<bool>([](ManagedObjectContext& context) {
    return MutationManager::fetchChannel(QStringLiteral("feed"), &context) != nullptr;
  }));
  // Its articles leave the search index with it, and the log says so.
  EXPECT_EQ(searchIndex.removedDomains(), QStringList{QStringLiteral("feed")});
  EXPECT_EQ(logged(), loggedBefore + 1);
  Settings::shared().setDefaultEnableLogging(false);
  EXPECT_EQ(tombstones(), 0);
}

// A feed subscribed to again after its deletion (its guid comes from its address)
// keeps its record and its articles in the cloud: the older deletion is dropped.
TEST_F(CloudSyncTest, AFeedSubscribedToAgainAfterItsDeletionKeepsItsRecord) {
  seedA();
  sync(*a, *b);
  a->edit([](ManagedObjectContext& context) {
    context.deleteObject(MutationManager::fetchChannel(QStringLiteral("feed"), &context));
    Tombstone::recordDeletion(context, CloudNames::channelType, QStringLiteral("guid"),
                              QStringLiteral("feed"), kStart);
  });
  a->edit([](ManagedObjectContext& context) {
    addFeed(context, QStringLiteral("feed"), nullptr)->setCreated(kStart.addSecs(60));
  });
  EXPECT_FALSE(CloudUploads(*a->device).uploadDeletions());
  EXPECT_EQ(a->read<qint64>([](ManagedObjectContext& context) {
    return context.count(FetchRequest(Tombstone::entity()));
  }),
            0);
  EXPECT_EQ(recordsInCloud(*a, CloudNames::channelType, CloudNames::channelZone).size(), 1u);
  sync(*a, *b);
  EXPECT_TRUE(b->read<bool>([](ManagedObjectContext& context) {
    return MutationManager::fetchChannel(QStringLiteral("feed"), &context) != nullptr;
  }));
  EXPECT_TRUE(state(*b, QStringLiteral("one")).found);
}

// An article whose record is gone from the server gets a new one carrying its state,
// instead of waiting for that record for ever.
TEST_F(CloudSyncTest, ArticleStateWhoseRecordIsGoneGoesUpInANewRecord) {
  seedA();
  sync(*a, *b);
  auto remove = std::make_shared<CloudModifyRecordsOperation>(
      std::vector<CloudRecord>{}, std::vector<CloudRecordID>{CloudRecordID(
                                      QStringLiteral("feedone"), CloudNames::zone(CloudNames::itemZone))});
  a->device->run(remove);
  b->edit([](ManagedObjectContext& context) {
    context.deleteObject(item(context, QStringLiteral("feed"), QStringLiteral("one")));
  });
  const QDateTime before = QDateTime::currentDateTimeUtc();
  mark(*a, QStringLiteral("one"), true, true, kStart.addSecs(60));
  EXPECT_FALSE(CloudUploads(*a->device).uploadItemStates());
  EXPECT_EQ(state(*a, QStringLiteral("one")).sync, 1);
  // The feed of the articles sent is stamped as archived.
  EXPECT_GE(a->read<QDateTime>([](ManagedObjectContext& context) {
    return MutationManager::fetchChannel(QStringLiteral("feed"), &context)->archived().value_or(QDateTime());
  }),
            before);
  // The record is whole: the other machine makes the article from it.
  EXPECT_FALSE(CloudDownloads(*b->device).downloadZones());
  const State onB = state(*b, QStringLiteral("one"));
  EXPECT_TRUE(onB.found);
  EXPECT_TRUE(onB.read);
  EXPECT_TRUE(onB.starred);
  EXPECT_EQ(b->read<QString>([](ManagedObjectContext& context) {
    const Item* article = item(context, QStringLiteral("feed"), QStringLiteral("one"));
    return article ? article->title().value_or(QString()) : QString();
  }),
            QStringLiteral("one"));
}

// An upload of its own after a change of several articles wakes the other machines
// through the "System" record, even when every record held its article's state.
TEST_F(CloudSyncTest, StandaloneStateUploadRewritesTheSystemRecord) {
  seedA();
  sync(*a, *b);
  const auto markerDate = [&] {
    const std::optional<CloudRecord> record = storedRecord(*b, CloudRecordID(CloudNames::archiveMarkerName));
    return record ? std::optional<QDateTime>(record->objectForKey(QStringLiteral("modified")).toDateTime())
                  : std::nullopt;
  };
  mark(*a, QStringLiteral("one"), true, false, kStart.addSecs(60));
  EXPECT_FALSE(CloudUploads(*a->device).uploadItemStates());
  const std::optional<QDateTime> first = markerDate();
  ASSERT_TRUE(first);
  // The mark of that upload is lost: the record already holds the state.
  a->edit([](ManagedObjectContext& context) {
    item(context, QStringLiteral("feed"), QStringLiteral("one"))->setSync(0);
  });
  waitUntil([] { return false; }, 20);  // the marker's date moves on
  EXPECT_FALSE(CloudUploads(*a->device).uploadItemStates(false));
  EXPECT_EQ(markerDate(), first);
  a->edit([](ManagedObjectContext& context) {
    item(context, QStringLiteral("feed"), QStringLiteral("one"))->setSync(0);
  });
  EXPECT_FALSE(CloudUploads(*a->device).uploadItemStates(true));
  const std::optional<QDateTime> second = markerDate();
  ASSERT_TRUE(second);
  EXPECT_GT(*second, *first);
}

// A feed named by its address gets a digest as its guid before its first upload. When
// the store cannot keep the new guid, the feed waits for the next run: a record named
// by a guid the store lost would come back as a second feed.
TEST_F(CloudSyncTest, FeedWhoseNewGuidCannotBeSavedWaitsAndNoSecondFeedComes) {
  const QString address = QStringLiteral("https://example.org/harbour.xml");
  a->edit([&](ManagedObjectContext& context) { addFeed(context, address, nullptr)->setUrl(address); });
  const auto refuseRenames = [&](bool refuse) {
    a->stack->persistentContainer()->withConnection([&](SqliteConnection* connection) {
      EXPECT_FALSE(connection->execute(
          refuse
              ? QStringLiteral("CREATE TEMP TRIGGER refuse_renames BEFORE UPDATE OF guid ON main.\"Channel\" "
                               "BEGIN SELECT RAISE(ABORT, 'renames refused'); END")
              : QStringLiteral("DROP TRIGGER temp.refuse_renames")));
      return 0;
    });
  };
  refuseRenames(true);
  EXPECT_FALSE(CloudUploads(*a->device).uploadFeeds());
  refuseRenames(false);
  // The feed's zone under its old name does not exist: that download fails alone.
  (void)CloudDownloads(*a->device).downloadZones();
  sync(*a, *b);
  EXPECT_FALSE(CloudDownloads(*a->device).downloadZones());
  const auto feeds = [&](CloudTestDevice& device) {
    return device.read<QStringList>([&](ManagedObjectContext& context) {
      QStringList guids;
      for (ManagedObject* object : context.fetch(FetchRequest(
               Channel::entity(), Predicate::fromFormat(QStringLiteral("url == %@"), {address}))))
        guids << static_cast<Channel*>(object)->guid().value_or(QString());
      return guids;
    });
  };
  EXPECT_EQ(feeds(*a), QStringList{md5Hex(address)});
  EXPECT_EQ(feeds(*b), QStringList{md5Hex(address)});
}

TEST_F(CloudSyncTest, BadRecordsAndPushesAreSkippedAndTheRestGoesOn) {
  seedA();
  sync(*a, *b);
  CloudRecord noUrl(CloudNames::channelType, CloudNames::feedRecordID(QStringLiteral("nourl")));
  noUrl.setObject(QStringLiteral("No address"), QStringLiteral("title"));
  CloudRecord noTitle(CloudNames::itemType,
                      CloudRecordID(QStringLiteral("feedbad"), CloudNames::zone(CloudNames::itemZone)));
  noTitle.setObject(QStringLiteral("feed"), QStringLiteral("channelUrl"));
  noTitle.setObject(qint64(5), QStringLiteral("title"));  // ill-typed
  CloudRecord unknown(QStringLiteral("Gadget"),
                      CloudRecordID(QStringLiteral("x"), CloudNames::zone(CloudNames::itemZone)));
  CloudRecord huge(CloudNames::categoryType, CloudNames::folderRecordID(QStringLiteral("Huge")));
  huge.setObject(QString(10 * 1024 * 1024, QLatin1Char('x')), QStringLiteral("title"));
  CloudRecord longZone(
      CloudNames::itemType,
      CloudRecordID(QStringLiteral("guid"),
                    CloudRecordZoneID(QStringLiteral("https://") + QString(500, QLatin1Char('a')))));
  auto save = std::make_shared<CloudModifyRecordsOperation>(
      std::vector<CloudRecord>{noUrl, noTitle, unknown, huge}, std::vector<CloudRecordID>{});
  save->atomic = false;
  a->device->run(save);
  mark(*a, QStringLiteral("two"), true, false, kStart.addSecs(60));
  sync(*a, *b);
  EXPECT_TRUE(state(*b, QStringLiteral("two")).read);
  const bool skipped = b->read<bool>([](ManagedObjectContext& context) {
    const Category* folder = MutationManager::fetchCategory(QStringLiteral("Huge"), &context);
    return !MutationManager::fetchChannel(QStringLiteral("nourl"), &context) &&
           !MutationManager::fetchItem(QStringLiteral("feedbad"), CloudNames::itemZone, &context) &&
           (!folder || folder->title() != QString(10 * 1024 * 1024, QLatin1Char('x')));
  });
  EXPECT_TRUE(skipped);
  // A push naming a record that does not exist changes nothing.
  EXPECT_FALSE(
      CloudDownloads(*b->device)
          .readItemRecord(CloudRecordID(QStringLiteral("nothing"), CloudNames::zone(CloudNames::itemZone))));
  EXPECT_FALSE(CloudDownloads(*b->device).readItemRecord(longZone.recordID()));
}

TEST_F(CloudSyncTest, QueryGoesOnFromItsCursorAndAFailedContinuationStartsOver) {
  a->edit([](ManagedObjectContext& context) {
    Channel* feed = addFeed(context, QStringLiteral("feed"), addFolder(context, QStringLiteral("News")));
    for (int index = 0; index < 250; ++index) addItem(context, QString::number(index), feed);
  });
  EXPECT_FALSE(CloudUploads(*a->device).uploadFolders());
  EXPECT_FALSE(CloudUploads(*a->device).uploadFeeds());
  EXPECT_FALSE(CloudUploads(*a->device).uploadArchive());
  const auto articles = [](CloudTestDevice& device) {
    return device.read<qint64>(
        [](ManagedObjectContext& context) { return context.count(FetchRequest(Item::entity())); });
  };
  EXPECT_FALSE(CloudDownloads(*b->device).downloadChannelZone());
  EXPECT_FALSE(CloudDownloads(*b->device).downloadItemQuery(CloudNames::itemZone, 1));
  EXPECT_EQ(articles(*b), 100);
  EXPECT_FALSE(CloudDownloads(*b->device).downloadItemQuery(CloudNames::itemZone));
  EXPECT_EQ(articles(*b), 250);

  // A third machine is cut off after one page, and its continuation fails.
  auto c = makeDevice(QStringLiteral("c"));
  EXPECT_FALSE(CloudDownloads(*c->device).downloadChannelZone());
  EXPECT_FALSE(CloudDownloads(*c->device).downloadItemQuery(CloudNames::itemZone, 1));
  c->container->faultInjector().failNextOperation(CloudOperationKind::Query,
                                                  CloudError(CloudError::InternalError));
  EXPECT_TRUE(CloudDownloads(*c->device).downloadItemQuery(CloudNames::itemZone));
  EXPECT_FALSE(CloudDownloads(*c->device).downloadItemQuery(CloudNames::itemZone, 1));
  EXPECT_EQ(articles(*c), 100);  // started over: the first page again
  EXPECT_FALSE(CloudDownloads(*c->device).downloadItemQuery(CloudNames::itemZone));
  EXPECT_EQ(articles(*c), 250);
}

TEST_F(CloudSyncTest, LongQuerySavesTheStoreEveryFiftyOneContinuationPagesAndAtItsEnd) {
  seedA();
  EXPECT_FALSE(CloudUploads(*a->device).uploadFolders());
  EXPECT_FALSE(CloudUploads(*a->device).uploadFeeds());
  EXPECT_FALSE(CloudDownloads(*b->device).downloadChannelZone());
  // 53 pages of the server's 100 records: 52 of them with a continuation.
  const int records = 52 * CloudQueryOperation::kServerPageSize + 1;
  for (int start = 0; start < records; start += CloudUploads::kStateBatchSize) {
    std::vector<CloudRecord> batch;
    for (int index = start; index < std::min(records, start + CloudUploads::kStateBatchSize); ++index) {
      CloudRecord record(CloudNames::itemType, CloudRecordID(QStringLiteral("feedq%1").arg(index),
                                                             CloudNames::zone(CloudNames::itemZone)));
      record.setObject(QStringLiteral("Article"), QStringLiteral("title"));
      record.setObject(QStringLiteral("q%1").arg(index), QStringLiteral("guid"));
      record.setObject(kStart, QStringLiteral("date"));
      record.setObject(kStart, QStringLiteral("modified"));
      record.setObject(QStringLiteral("feed"), QStringLiteral("channelUrl"));
      batch.push_back(record);
    }
    auto save = std::make_shared<CloudModifyRecordsOperation>(std::move(batch), std::vector<CloudRecordID>{});
    save->atomic = false;
    a->device->run(save);
  }
  CloudDownloads downloads(*b->device);
  EXPECT_FALSE(downloads.downloadItemQuery(CloudNames::itemZone));
  EXPECT_EQ(downloads.querySaves(), 2);  // after the 52nd continuation page, and at the end
  EXPECT_EQ(b->read<qint64>(
                [](ManagedObjectContext& context) { return context.count(FetchRequest(Item::entity())); }),
            records);
}

TEST_F(CloudSyncTest, ArticlesTooLargeForOneRequestGoAgainInSmallerParts) {
  seedA();
  EXPECT_FALSE(CloudUploads(*a->device).uploadFolders());
  EXPECT_FALSE(CloudUploads(*a->device).uploadFeeds());
  const auto recordID = [](const char* guid) {
    return *CloudNames::itemRecordID(QStringLiteral("feed"), QString::fromLatin1(guid),
                                     QStringLiteral("feed") + QString::fromLatin1(guid));
  };
  CloudFaultInjector& faults = a->container->faultInjector();
  // The whole batch is too large: it goes again in halves, and one record of a half
  // is too large within it and goes alone.
  faults.failNextOperation(CloudOperationKind::ModifyRecords, CloudError(CloudError::LimitExceeded));
  faults.failNextSave(recordID("two"), CloudError(CloudError::LimitExceeded));
  // A record too large even alone stays out of step and the others go on.
  faults.failNextSave(recordID("three"), CloudError(CloudError::LimitExceeded));
  faults.failNextSave(recordID("three"), CloudError(CloudError::LimitExceeded));
  EXPECT_FALSE(CloudUploads(*a->device).uploadArchive());
  const auto sync = [&](const char* guid) {
    return a->read<qint64>([guid](ManagedObjectContext& context) {
      return item(context, QStringLiteral("feed"), QString::fromLatin1(guid))->sync().value_or(-9);
    });
  };
  EXPECT_EQ(sync("one"), 1);
  EXPECT_EQ(sync("two"), 1);
  EXPECT_EQ(sync("three"), -1);
  EXPECT_FALSE(CloudDownloads(*b->device).downloadZones());
  EXPECT_TRUE(state(*b, QStringLiteral("two")).found);
  EXPECT_FALSE(state(*b, QStringLiteral("three")).found);
  // The next run sends it.
  EXPECT_FALSE(CloudUploads(*a->device).uploadArchive());
  EXPECT_EQ(sync("three"), 1);
}

TEST_F(CloudSyncTest, DatabaseTokenMovesOnlyWhenEveryZoneDownloadSucceeded) {
  seedA();
  sync(*a, *b);
  const auto serverToken = [&] { return finalToken(*b, CloudNames::serverZone); };
  const QByteArray before = serverToken();
  mark(*a, QStringLiteral("one"), true, false, kStart.addSecs(60));
  EXPECT_FALSE(CloudUploads(*a->device).uploadItemStates());
  b->container->faultInjector().failNextOperation(CloudOperationKind::FetchRecordZoneChanges,
                                                  CloudError(CloudError::InternalError));
  EXPECT_TRUE(CloudDownloads(*b->device).downloadZones());
  EXPECT_EQ(serverToken(), before);
  EXPECT_FALSE(CloudDownloads(*b->device).downloadZones());
  EXPECT_NE(serverToken(), before);
  EXPECT_TRUE(state(*b, QStringLiteral("one")).read);
}

TEST_F(CloudSyncTest, DownloadedRecordsTheStoreCannotKeepAreAskedForAgain) {
  seedA();
  sync(*a, *b);
  const auto itemZoneToken = [&] { return finalToken(*b, CloudNames::itemZone); };
  const QByteArray before = itemZoneToken();
  mark(*a, QStringLiteral("one"), true, false, kStart.addSecs(60));
  EXPECT_FALSE(CloudUploads(*a->device).uploadItemStates());

  // B's store refuses every change of an article, as a full disk would.
  StoreError error;
  std::unique_ptr<SqliteConnection> other =
      SqliteConnection::open(b->stack->storeURL(), SqliteConnection::Mode::ReadWrite, &error);
  ASSERT_TRUE(other);
  ASSERT_FALSE(other->execute(QStringLiteral(
      "CREATE TRIGGER refuse BEFORE UPDATE ON Item BEGIN SELECT RAISE(ABORT, 'refused'); END")));
  const std::optional<Error> failure = CloudDownloads(*b->device).downloadZones();
  ASSERT_TRUE(failure);
  EXPECT_TRUE(failure->localizedDescription.contains(QLatin1String("refused")))
      << failure->localizedDescription.toStdString();
  EXPECT_EQ(itemZoneToken(), before);
  EXPECT_FALSE(state(*b, QStringLiteral("one")).read);

  ASSERT_FALSE(other->execute(QStringLiteral("DROP TRIGGER refuse")));
  EXPECT_FALSE(CloudDownloads(*b->device).downloadZones());
  EXPECT_TRUE(state(*b, QStringLiteral("one")).read);
  EXPECT_NE(itemZoneToken(), before);
}

// The feed query announces what it changed, and only that.
TEST_F(CloudSyncTest, FeedQueryAnnouncesOnlyTheFeedsItChanged) {
  seedA();
  sync(*a, *b);
  int announced = 0;
  b->device->setStoreChangedHandler([&announced] { ++announced; });
  EXPECT_FALSE(CloudDownloads(*b->device).downloadChannelQuery());
  EXPECT_EQ(announced, 0);
  a->edit([](ManagedObjectContext& context) {
    Channel* feed = MutationManager::fetchChannel(QStringLiteral("feed"), &context);
    feed->setTitle(QStringLiteral("Renamed"));
    feed->setModified(kStart.addSecs(60));
    feed->setSync(0);
  });
  EXPECT_FALSE(CloudUploads(*a->device).uploadFeeds());
  EXPECT_FALSE(CloudDownloads(*b->device).downloadChannelQuery());
  EXPECT_EQ(announced, 1);
}

TEST_F(CloudSyncTest, FeedQueryReadsEveryFeedRecordPageAfterPage) {
  a->edit([](ManagedObjectContext& context) {
    for (int index = 0; index < 150; ++index) addFeed(context, QStringLiteral("feed%1").arg(index), nullptr);
  });
  EXPECT_FALSE(CloudUploads(*a->device).uploadFeeds());
  EXPECT_FALSE(CloudDownloads(*b->device).downloadChannelQuery());
  EXPECT_EQ(b->read<qint64>([](ManagedObjectContext& context) {
    return context.count(
        FetchRequest(Channel::entity(), Predicate::fromFormat(QStringLiteral("sync == 1"), {})));
  }),
            150);
}

TEST_F(CloudSyncTest, ArticleDatesFollowTheRecordUnlessTheLocalOneIsLater) {
  seedA();
  sync(*a, *b);
  const QDateTime later = kStart.addDays(1);
  b->edit([&](ManagedObjectContext& context) {
    item(context, QStringLiteral("feed"), QStringLiteral("one"))->setDate(later);
    item(context, QStringLiteral("feed"), QStringLiteral("two"))->setDate(std::nullopt);
  });
  mark(*a, QStringLiteral("one"), true, false, kStart.addSecs(60));
  mark(*a, QStringLiteral("two"), true, false, kStart.addSecs(60));
  sync(*a, *b);
  const auto dateOf = [&](const QString& guid) {
    return b->read<QDateTime>([&](ManagedObjectContext& context) {
      return item(context, QStringLiteral("feed"), guid)->date().value_or(QDateTime());
    });
  };
  EXPECT_EQ(dateOf(QStringLiteral("two")), kStart);
  EXPECT_EQ(dateOf(QStringLiteral("one")), later);
  EXPECT_TRUE(state(*b, QStringLiteral("one")).read);
  EXPECT_EQ(state(*b, QStringLiteral("one")).sync, 1);
  // The record now carries the later date, and still the state change's "modified".
  const std::optional<CloudRecord> record = storedRecord(
      *b,
      *CloudNames::itemRecordID(QStringLiteral("feed"), QStringLiteral("one"), QStringLiteral("feedone")));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->objectForKey(QStringLiteral("date")).toDateTime(), later);
  EXPECT_EQ(record->objectForKey(QStringLiteral("modified")).toDateTime(), kStart.addSecs(60));
}

TEST_F(CloudSyncTest, AChangeMadeWhileALaterDateGoesBackIsStillSent) {
  seedA();
  sync(*a, *b);
  b->edit([&](ManagedObjectContext& context) {
    item(context, QStringLiteral("feed"), QStringLiteral("one"))->setDate(kStart.addDays(1));
  });
  mark(*a, QStringLiteral("one"), true, false, kStart.addSecs(60));
  EXPECT_FALSE(CloudUploads(*a->device).uploadItemStates());

  // Another process holds the sync database's write lock: B's download takes the read
  // mark in and then waits to send the later date back, and meanwhile the user stars
  // the article. (Should the wait outlast the lock's time-out, the date's save fails
  // and the article is out of step either way.)
  StoreError error;
  std::unique_ptr<SqliteConnection> other = SqliteConnection::open(
      container + QStringLiteral("/CloudDatabase.sqlite"), SqliteConnection::Mode::ReadWrite, &error);
  ASSERT_TRUE(other);
  ASSERT_FALSE(other->execute(QStringLiteral("BEGIN IMMEDIATE")));
  std::future<std::optional<Error>> download =
      std::async(std::launch::async, [&] { return CloudDownloads(*b->device).downloadZones(); });
  EXPECT_TRUE(waitUntil([&] { return state(*b, QStringLiteral("one")).read; }));
  mark(*b, QStringLiteral("one"), true, true, kStart.addSecs(120));
  ASSERT_FALSE(other->execute(QStringLiteral("ROLLBACK")));
  EXPECT_FALSE(download.get());

  EXPECT_EQ(state(*b, QStringLiteral("one")).sync, 0);
  sync(*b, *a);
  EXPECT_TRUE(state(*a, QStringLiteral("one")).starred);
  EXPECT_EQ(state(*b, QStringLiteral("one")).sync, 1);
}

TEST_F(CloudSyncTest, ArticlesOlderThanTheStoragePeriodsAreNotMadeUnlessStarred) {
  Settings::shared().setSyncReadRemovalPeriod(7);
  Settings::shared().setSyncUnreadRemovalPeriod(30);
  const QDateTime now = QDateTime::currentDateTimeUtc();
  struct Case {
    const char* guid;
    qint64 ageDays;
    bool read, starred, kept;
  };
  const Case cases[] = {
      {"readRecent", 3, true, false, true},  {"readOld", 10, true, false, false},
      {"unreadMid", 10, false, false, true}, {"unreadOld", 40, false, false, false},
      {"starredOld", 40, true, true, true},
  };
  a->edit([&](ManagedObjectContext& context) {
    Channel* feed = addFeed(context, QStringLiteral("feed"), addFolder(context, QStringLiteral("News")));
    for (const Case& c : cases) {
      Item* article = addItem(context, QString::fromLatin1(c.guid), feed);
      article->setDate(now.addDays(-c.ageDays));
      if (c.read) article->setRead(now);
      if (c.starred) article->setStarred(now);
    }
  });
  sync(*a, *b);
  for (const Case& c : cases) EXPECT_EQ(state(*b, QString::fromLatin1(c.guid)).found, c.kept) << c.guid;
}

}  // namespace
}  // namespace tidewell::test
