#include "cloud/CloudAccountCheck.h"
#include "cloud/CloudMutationServices.h"
#include "cloud/CloudNames.h"
#include "cloud/CloudSync.h"
#include "cloud/SyncCleanManagerOperation.h"
#include "cloud/SyncCleanOperation.h"
#include "cloud/SyncCleanOrphansOperation.h"
#include "mutations/MutationManager.h"
#include "platform/runtime/BlockOperation.h"
#include "platform/runtime/OperationQueue.h"
#include "tests/cloud/CloudTestRecords.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QThread>

#include <atomic>

namespace tidewell::test {
namespace {

constexpr qint64 kDay = 86400;

// One machine and the article records of its feeds in iCloud, on a clock that
// starts at the real time (the server dates its records by it) and moves by hand.
class CleanUpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings& settings = Settings::shared();
    settings.setDefaultUseCloudKit(true);
    settings.setDefaultEnableLogging(false);
    settings.setSyncReadRemovalPeriod(30);
    settings.setSyncUnreadRemovalPeriod(90);
    settings.setSyncCleanPeriod(7);
    settings.setSyncLastCleanDate(std::nullopt);
    a = std::make_unique<CloudTestDevice>(makeTempFolder(QStringLiteral("store")),
                                          makeTempFolder(QStringLiteral("container")), clock);
    ASSERT_FALSE(CloudAccountCheck(*a->device).run(true));
    cleanQueue.setMaxConcurrentOperationCount(1);
  }
  void TearDown() override {
    cleanQueue.cancelAllOperations();
    cleanQueue.waitUntilAllOperationsAreFinished();
  }

  QDateTime daysAgo(qint64 days) const { return clock.now().addSecs(-days * kDay); }

  struct Article {
    QString name;
    QString feed;  // none: "feed"
    std::optional<QDateTime> date, read, starred, modified;
  };
  static CloudRecord articleRecord(const Article& article) {
    CloudRecord record(CloudNames::itemType,
                       CloudRecordID(article.name, CloudNames::zone(CloudNames::itemZone)));
    record.setObject(article.feed.isEmpty() ? QStringLiteral("feed") : article.feed,
                     QStringLiteral("channelUrl"));
    record.setObject(article.name, QStringLiteral("title"));
    record.setObject(article.name, QStringLiteral("guid"));
    auto set = [&record](const QString& key, const std::optional<QDateTime>& value) {
      if (value) record.setObject(*value, key);
    };
    set(QStringLiteral("date"), article.date);
    set(QStringLiteral("read"), article.read);
    set(QStringLiteral("starred"), article.starred);
    set(QStringLiteral("modified"), article.modified ? article.modified : article.date);
    return record;
  }
  void save(std::vector<CloudRecord> records) { saveRecords(*a, std::move(records)); }
  void saveArticles(const std::vector<Article>& articles) {
    std::vector<CloudRecord> records;
    for (const Article& article : articles) records.push_back(articleRecord(article));
    save(std::move(records));
  }
  void saveFeedRecords(const QStringList& guids) {
    std::vector<CloudRecord> records;
    for (const QString& guid : guids) {
      CloudRecord record(CloudNames::channelType, CloudNames::feedRecordID(guid));
      record.setObject(guid, QStringLiteral("title"));
      records.push_back(record);
    }
    save(std::move(records));
  }
  // The names of the article records iCloud holds.
  QSet<QString> articlesInCloud() {
    QSet<QString> names;
    for (const CloudRecord& record : recordsInCloud(*a, CloudNames::itemType, CloudNames::itemZone))
      names.insert(record.recordID().recordName());
    return names;
  }

  Channel* addFeed(ManagedObjectContext& context, const QString& guid, qint64 sync = 1, qint64 system = 0) {
    auto* feed = context.insertNewObject<Channel>(Channel::entity());
    feed->setGuid(guid);
    feed->setTitle(guid);
    feed->setUrl(QStringLiteral("https://example.org/") + guid);
    feed->setSystem(system);
    feed->setSync(sync);
    return feed;
  }
  void addLocalArticle(ManagedObjectContext& context, Channel* feed, const QString& identifier) {
    auto* item = context.insertNewObject<Item>(Item::entity());
    item->setGuid(identifier);
    item->setIdentifier(identifier);
    item->setTitle(identifier);
    item->setDate(daysAgo(31));
    item->setSync(1);
    item->setItemChannel(feed);
  }

  // Runs a clean-up operation the way the clean queue does and waits for its end.
  void run(const std::shared_ptr<Operation>& operation) {
    cleanQueue.addOperation(operation);
    operation->waitUntilFinished();
    EXPECT_TRUE(operation->isFinished());
  }

  TestClock clock{QDateTime::currentMSecsSinceEpoch()};
  std::unique_ptr<CloudTestDevice> a;
  OperationQueue cleanQueue;
};

// Read period 30 days, unread period 90: each record is kept or deleted as the
// periods, its state, the feed's read mark and the local store say.
TEST_F(CleanUpTest, FeedCleanUpDeletesOnlyWhatTheStoragePeriodsLetGoAndNeverAStarredArticle) {
  a->edit([&](ManagedObjectContext& context) {
    Channel* feed = addFeed(context, QStringLiteral("feed"));
    feed->setRead(daysAgo(45));
    addLocalArticle(context, feed, QStringLiteral("readStoredHere"));
    addFeed(context, QStringLiteral("other"));
  });
  saveArticles({
      // Unread, changed after the feed was marked read: the unread period holds.
      {QStringLiteral("unreadInPeriod"), {}, daysAgo(60), {}, {}, daysAgo(40)},
      {QStringLiteral("unreadPastPeriod"), {}, daysAgo(100), {}, {}, {}},
      {QStringLiteral("readPastPeriod"), {}, daysAgo(31), daysAgo(31), {}, {}},
      {QStringLiteral("readStoredHere"), {}, daysAgo(31), daysAgo(31), {}, {}},
      {QStringLiteral("readInPeriod"), {}, daysAgo(10), daysAgo(10), {}, {}},
      {QStringLiteral("starredAncient"), {}, daysAgo(4000), daysAgo(4000), daysAgo(4000), {}},
      {QStringLiteral("undated"), {}, std::nullopt, daysAgo(400), {}, daysAgo(400)},
      // Unread, but last changed before the feed was marked read: it counts as read.
      {QStringLiteral("coveredByReadMark"), {}, daysAgo(40), {}, {}, daysAgo(50)},
      {QStringLiteral("unreadChangedAfterMark"), {}, daysAgo(40), {}, {}, daysAgo(41)},
      {QStringLiteral("otherFeedPastPeriod"), QStringLiteral("other"), daysAgo(100), daysAgo(100), {}, {}},
  });

  run(std::make_shared<SyncCleanOperation>(*a->device, QStringLiteral("feed"), QStringLiteral("Feed")));

  EXPECT_EQ(articlesInCloud(),
            (QSet<QString>{"unreadInPeriod", "readStoredHere", "readInPeriod", "starredAncient", "undated",
                           "unreadChangedAfterMark", "otherFeedPastPeriod"}));
}

// 99999 days means never: not even an article dated centuries back goes.
TEST_F(CleanUpTest, APeriodOfNeverKeepsEveryRecordItCovers) {
  Settings::shared().setSyncReadRemovalPeriod(99999);
  a->edit([&](ManagedObjectContext& context) { addFeed(context, QStringLiteral("feed")); });
  const QDateTime ancient(QDate(1600, 1, 1), QTime(0, 0), Qt::UTC);
  saveArticles({{QStringLiteral("readAncient"), {}, ancient, ancient, {}, {}},
                {QStringLiteral("unreadPastPeriod"), {}, daysAgo(100), {}, {}, {}}});

  run(std::make_shared<SyncCleanOperation>(*a->device, QStringLiteral("feed"), QStringLiteral("Feed")));
  EXPECT_EQ(articlesInCloud(), QSet<QString>{"readAncient"});

  Settings::shared().setSyncUnreadRemovalPeriod(99999);
  saveArticles({{QStringLiteral("unreadAncient"), {}, ancient, {}, {}, {}}});
  run(std::make_shared<SyncCleanOperation>(*a->device, QStringLiteral("feed"), QStringLiteral("Feed")));
  EXPECT_EQ(articlesInCloud(), (QSet<QString>{"readAncient", "unreadAncient"}));
}

// Without an account, or when a page of the query fails, the operation ends and
// nothing is deleted.
TEST_F(CleanUpTest, AFailedAccountCheckOrQueryEndsTheFeedCleanUpWithoutDeleting) {
  a->edit([&](ManagedObjectContext& context) { addFeed(context, QStringLiteral("feed")); });
  saveArticles({{QStringLiteral("unreadPastPeriod"), {}, daysAgo(100), {}, {}, {}}});
  CloudFaultInjector& faults = a->container->faultInjector();

  faults.setAccountStatus(CloudAccountStatus::NoAccount);
  run(std::make_shared<SyncCleanOperation>(*a->device, QStringLiteral("feed"), QStringLiteral("Feed")));
  faults.setAccountStatus(CloudAccountStatus::Available);
  faults.failNextOperation(CloudOperationKind::Query, CloudError(CloudError::NetworkFailure));
  run(std::make_shared<SyncCleanOperation>(*a->device, QStringLiteral("feed"), QStringLiteral("Feed")));
  EXPECT_EQ(articlesInCloud(), QSet<QString>{"unreadPastPeriod"});

  faults.failNextOperation(CloudOperationKind::ModifyRecords, CloudError(CloudError::NetworkFailure));
  run(std::make_shared<SyncCleanOperation>(*a->device, QStringLiteral("feed"), QStringLiteral("Feed")));
  EXPECT_EQ(articlesInCloud(), QSet<QString>{"unreadPastPeriod"});
  run(std::make_shared<SyncCleanOperation>(*a->device, QStringLiteral("feed"), QStringLiteral("Feed")));
  EXPECT_TRUE(articlesInCloud().isEmpty());
}

// Records of feeds gone from iCloud go, but only once they are a day old, not
// starred, and while both sides list the same feeds.
TEST_F(CleanUpTest, OrphanCleanUpDeletesOnlyOldUnstarredOrphansWhileTheFeedListsAgree) {
  auto orphans = [&] { return std::make_shared<SyncCleanOrphansOperation>(*a->device); };
  a->edit([&](ManagedObjectContext& context) {
    addFeed(context, QStringLiteral("feed"));
    addFeed(context, QStringLiteral("Favorites"), 1, 1);
  });
  saveArticles({{QStringLiteral("orphan"), QStringLiteral("gone"), daysAgo(1), {}, {}, {}},
                {QStringLiteral("orphanStarred"), QStringLiteral("gone"), daysAgo(1), {}, daysAgo(1), {}},
                {QStringLiteral("mine"), QStringLiteral("feed"), daysAgo(1), {}, {}, {}}});
  const QSet<QString> all{"orphan", "orphanStarred", "mine"};

  // No feed in iCloud yet: every article would look orphaned.
  run(orphans());
  EXPECT_EQ(articlesInCloud(), all);

  saveFeedRecords({QStringLiteral("feed")});
  // Changed within the last day.
  run(orphans());
  EXPECT_EQ(articlesInCloud(), all);

  clock.advance(2 * kDay * 1000);
  a->edit([&](ManagedObjectContext& context) { addFeed(context, QStringLiteral("notUploaded"), -1); });
  run(orphans());
  EXPECT_EQ(articlesInCloud(), all);

  a->edit([&](ManagedObjectContext& context) {
    context.deleteObject(MutationManager::fetchChannel(QStringLiteral("notUploaded"), &context));
  });
  a->container->faultInjector().failNextOperation(CloudOperationKind::Query,
                                                  CloudError(CloudError::NetworkFailure));
  run(orphans());
  EXPECT_EQ(articlesInCloud(), all);

  run(orphans());
  EXPECT_EQ(articlesInCloud(), (QSet<QString>{"orphanStarred", "mine"}));
}

// A cancelled orphan clean-up deletes nothing, also when it was already running.
TEST_F(CleanUpTest, ACancelledOrphanCleanUpDeletesNothing) {
  a->edit([&](ManagedObjectContext& context) { addFeed(context, QStringLiteral("feed")); });
  saveFeedRecords({QStringLiteral("feed")});
  saveArticles({{QStringLiteral("orphan"), QStringLiteral("gone"), daysAgo(1), {}, {}, {}}});
  clock.advance(2 * kDay * 1000);
  // The account check holds the operation until the cancel has come.
  std::atomic<bool> answered{false};
  auto orphans = std::make_shared<SyncCleanOrphansOperation>(*a->device);
  a->device->context().perform([&] {
    while (!orphans->isExecuting()) QThread::usleep(100);
    orphans->cancel();
    answered = true;
  });
  run(orphans);
  EXPECT_TRUE(waitUntil([&] { return answered.load(); }));
  // The cancel finished the operation at once, but its body may still be on its
  // way out of the running stage; it must be gone before the machine is.
  EXPECT_TRUE(waitUntil([&] { return orphans.use_count() == 1; }));
  a->device->context().performAndWait([] {});
  EXPECT_EQ(articlesInCloud(), QSet<QString>{"orphan"});
}

// The feed deletion's removal of its article records pages through the same query.
TEST_F(CleanUpTest, DeletingAFeedsRecordsGoesThroughEveryPage) {
  std::vector<Article> articles{{QStringLiteral("other"), QStringLiteral("other"), daysAgo(1), {}, {}, {}}};
  for (int index = 0; index < 250; ++index)
    articles.push_back({QStringLiteral("article%1").arg(index), {}, daysAgo(1), {}, {}, {}});
  saveArticles(articles);
  saveFeedRecords({QStringLiteral("feed")});
  CloudMutationServices services(*a->device);
  std::atomic<bool> answered{false};
  std::optional<Error> failure;
  services.deleteFeedRecords(QStringLiteral("feed"), [&](const std::optional<Error>& error) {
    failure = error;
    answered = true;
  });
  ASSERT_TRUE(waitUntil([&] { return answered.load(); }));
  EXPECT_FALSE(failure);
  EXPECT_EQ(articlesInCloud(), QSet<QString>{"other"});
}

class CleanUpManagerTest : public CleanUpTest {
 protected:
  struct Answers {
    std::atomic<int> count{0};
    std::atomic<bool> last{false};
  };
  std::shared_ptr<SyncCleanManagerOperation> manager(Answers& answers) {
    auto operation = std::make_shared<SyncCleanManagerOperation>(*a->device, cleanQueue);
    operation->setCompletionHandler([&answers](bool ended) {
      answers.last = ended;
      ++answers.count;
    });
    return operation;
  }
  void start(const std::shared_ptr<Operation>& operation) {
    chainQueue.addOperation(operation);
    operation->waitUntilFinished();
  }
  OperationQueue chainQueue;
};

// The manager queues the orphan clean-up, one clean-up per feed in iCloud and the
// closing step, whose date postpones the next clean-up; its handler hears once.
TEST_F(CleanUpManagerTest, QueuesTheCleanUpsOfTheFeedsInICloudAndRecordsTheDateAtTheEnd) {
  a->edit([&](ManagedObjectContext& context) {
    addFeed(context, QStringLiteral("feed"));
    addFeed(context, QStringLiteral("notUploaded"), -1);
    addFeed(context, QStringLiteral("Favorites"), 1, 1);
  });
  saveArticles({{QStringLiteral("unreadPastPeriod"), {}, daysAgo(100), {}, {}, {}},
                {QStringLiteral("starredPastPeriod"), {}, daysAgo(100), {}, daysAgo(100), {}}});
  EXPECT_TRUE(SyncCleanManagerOperation::isCleanUpDue(clock.now()));
  Answers answers;
  start(manager(answers));
  ASSERT_TRUE(waitUntil([&] { return answers.count.load() == 1; }));
  cleanQueue.waitUntilAllOperationsAreFinished();
  EXPECT_TRUE(answers.last);
  EXPECT_EQ(answers.count, 1);
  ASSERT_TRUE(Settings::shared().syncLastCleanDate());
  EXPECT_LE(qAbs(Settings::shared().syncLastCleanDate()->secsTo(clock.now())), 1);
  EXPECT_EQ(articlesInCloud(), QSet<QString>{"starredPastPeriod"});
  EXPECT_FALSE(SyncCleanManagerOperation::isCleanUpDue(clock.now().addSecs(6 * kDay)));
  EXPECT_TRUE(SyncCleanManagerOperation::isCleanUpDue(clock.now().addSecs(8 * kDay)));
  // The storage pane's "clean up at next sync".
  Settings::shared().setSyncLastCleanDate(QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC));
  EXPECT_TRUE(SyncCleanManagerOperation::isCleanUpDue(clock.now()));
}

TEST_F(CleanUpManagerTest, QueuesNothingWithoutAFeedInICloudOrWhileEarlierWorkIsQueued) {
  a->edit([&](ManagedObjectContext& context) {
    addFeed(context, QStringLiteral("notUploaded"), -1);
    addFeed(context, QStringLiteral("Favorites"), 1, 1);
  });
  Answers none;
  start(manager(none));
  EXPECT_EQ(none.count, 1);
  EXPECT_FALSE(none.last);
  EXPECT_EQ(cleanQueue.operationCount(), 0);

  a->edit([&](ManagedObjectContext& context) { addFeed(context, QStringLiteral("feed")); });
  std::atomic<bool> release{false};
  cleanQueue.addOperation(std::make_shared<BlockOperation>([&release] {
    while (!release) QThread::usleep(100);
  }));
  Answers busy;
  start(manager(busy));
  EXPECT_EQ(busy.count, 1);
  EXPECT_TRUE(busy.last);
  EXPECT_EQ(cleanQueue.operationCount(), 1);
  release = true;
  cleanQueue.waitUntilAllOperationsAreFinished();
  EXPECT_FALSE(Settings::shared().syncLastCleanDate());
}

// Stopping all work (quitting, a restore) cancels the clean queue: the date stays,
// the next sync cleans up again, and the handler still hears of the end, once.
TEST_F(CleanUpManagerTest, ACancelledCleanUpKeepsTheDateAndAnswersOnce) {
  a->edit([&](ManagedObjectContext& context) { addFeed(context, QStringLiteral("feed")); });
  cleanQueue.setSuspended(true);
  Answers answers;
  start(manager(answers));
  EXPECT_EQ(cleanQueue.operationCount(), 3);
  cleanQueue.cancelAllOperations();
  cleanQueue.setSuspended(false);
  cleanQueue.waitUntilAllOperationsAreFinished();
  ASSERT_TRUE(waitUntil([&] { return answers.count.load() == 1; }));
  EXPECT_FALSE(answers.last);
  EXPECT_FALSE(Settings::shared().syncLastCleanDate());

  // A manager cancelled before it ran queues nothing and answers once; cancelling
  // it again changes nothing.
  Answers cancelled;
  auto early = manager(cancelled);
  early->cancel();
  start(early);
  early->cancel();
  EXPECT_EQ(cancelled.count, 1);
  EXPECT_FALSE(cancelled.last);
  EXPECT_EQ(cleanQueue.operationCount(), 0);
}

// The full sync adds the clean-up after its upload of new articles when one is due,
// and does not wait for it.
TEST_F(CleanUpManagerTest, TheFullSyncCleansUpWhenItIsDue) {
  a->edit([&](ManagedObjectContext& context) { addFeed(context, QStringLiteral("feed"), -1); });
  saveArticles({{QStringLiteral("unreadPastPeriod"), {}, daysAgo(100), {}, {}, {}}});
  CloudSync sync(*a->device, chainQueue);
  std::atomic<int> ends{0};
  sync.performCloudSync([&ends](bool) { ++ends; });
  ASSERT_TRUE(
      waitUntil([&] { return ends.load() == 1 && Settings::shared().syncLastCleanDate().has_value(); }));
  chainQueue.waitUntilAllOperationsAreFinished();
  a->device->queue().waitUntilAllOperationsAreFinished();
  EXPECT_TRUE(articlesInCloud().isEmpty());

  // Not due a day later: nothing is cleaned.
  const std::optional<QDateTime> cleaned = Settings::shared().syncLastCleanDate();
  saveArticles({{QStringLiteral("unreadPastPeriod"), {}, daysAgo(100), {}, {}, {}}});
  clock.advance(kDay * 1000);
  sync.performCloudSync([&ends](bool) { ++ends; });
  ASSERT_TRUE(waitUntil([&] { return ends.load() == 2; }));
  chainQueue.waitUntilAllOperationsAreFinished();
  a->device->queue().waitUntilAllOperationsAreFinished();
  EXPECT_EQ(Settings::shared().syncLastCleanDate(), cleaned);
  EXPECT_EQ(articlesInCloud(), QSet<QString>{"unreadPastPeriod"});
}

}  // namespace
}  // namespace tidewell::test
