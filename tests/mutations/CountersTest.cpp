#include "mutations/MutationManager.h"
#include "mutations/MutationUpdateAllCounts.h"
#include "mutations/MutationUpdateSystemCounts.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/runtime/OperationQueue.h"
#include "platform/runtime/TestClock.h"
#include "refresh/SyncManager.h"
#include "store/NotificationNames.h"
#include "store/ViewState.h"
#include "tests/mutations/MutationsTestStore.h"
#include "tests/support/Wait.h"

#include <QThread>

namespace tidewell {
namespace {

using test::waitUntil;

class CountersTest : public test::MutationsTestStore {
 protected:
  struct Article {
    const char* feed;
    qint64 sync;
    bool read;
    bool starred;
    qint64 ageDays = 0;
  };

  void seed(const std::vector<Article>& articles) {
    context().performAndWait([&] {
      QHash<QString, Channel*> feeds;
      for (const char* guid : {"feed-a", "feed-b", "feed-empty"}) {
        auto* feed = context().insertNewObject<Channel>(Channel::entity());
        feed->setGuid(QString::fromLatin1(guid));
        feed->setUnread(99);  // stale values the recount must replace
        feed->setStarred(99);
        feeds.insert(QString::fromLatin1(guid), feed);
      }
      for (const char* guid : {"Unread Items", "Latest Zivi", "Favorites", "Renamed List"}) {
        auto* list = context().insertNewObject<Channel>(Channel::entity());
        list->setGuid(QString::fromLatin1(guid));
        list->setSystem(true);
        list->setUnread(99);
        list->setStarred(99);
      }
      const QDateTime now = QDateTime::currentDateTime();
      int number = 0;
      for (const Article& article : articles) {
        auto* item = context().insertNewObject<Item>(Item::entity());
        item->setGuid(QStringLiteral("item-%1").arg(++number));
        item->setItemChannel(feeds.value(QString::fromLatin1(article.feed)));
        item->setSync(article.sync);
        item->setDate(now.addDays(-article.ageDays));
        if (article.read) item->setRead(now);
        if (article.starred) item->setStarred(now);
      }
      ASSERT_FALSE(context().save());
    });
  }

  std::optional<qint64> counter(const QString& guid, bool starred) {
    std::optional<qint64> value;
    context().performAndWait([&] {
      context().refreshAllObjects();
      const auto rows = fetchAll(Channel::entity(), QStringLiteral("guid == %@"), {guid});
      auto* channel = rows.empty() ? nullptr : qobject_cast<Channel*>(rows.front());
      if (channel) value = starred ? channel->starred() : channel->unread();
    });
    return value;
  }
};

TEST_F(CountersTest, AllCountsOnASeededStore) {
  seed({
      {"feed-a", 0, false, false},
      {"feed-a", 1, false, true},
      {"feed-a", -1, true, true},
      {"feed-a", 3, false, true},  // held back: in no counter
      {"feed-b", 0, true, false},
      {"feed-b", 0, false, false, 10},  // too old for "Latest Zivi"
  });
  OperationQueue queue;
  auto recount = std::make_shared<MutationUpdateAllCounts>();
  queue.addOperation(recount);
  recount->waitUntilFinished();

  struct Expected {
    const char* guid;
    std::optional<qint64> unread;
    std::optional<qint64> starred;
  } expected[] = {
      {"feed-a", 2, 2},
      {"feed-b", 1, std::nullopt},
      {"feed-empty", std::nullopt, std::nullopt},
      // Only "Favorites" has a starred counter of its own; the others keep theirs.
      {"Unread Items", 3, 99},
      {"Latest Zivi", 2, 99},
      {"Favorites", 1, 2},
      {"Renamed List", std::nullopt, 99},
  };
  for (const Expected& row : expected) {
    SCOPED_TRACE(row.guid);
    const QString guid = QString::fromLatin1(row.guid);
    EXPECT_EQ(counter(guid, false), row.unread);
    EXPECT_EQ(counter(guid, true), row.starred);
  }
  EXPECT_EQ(StorageCommon::unreadItemsCount(), 3);
  EXPECT_EQ(StorageCommon::latestNewsCount(), 2);
}

TEST_F(CountersTest, SystemCountsTouchOnlyTheSmartListsAndTellTheSidebarOnce) {
  seed({{"feed-a", 0, false, true}});
  std::atomic<int> feedsUpdated{0};
  const auto token = NotificationCenter::defaultCenter().addObserver(NotificationName::feedsUpdated, {},
                                                                     [&](const Notification&) { ++feedsUpdated; });
  OperationQueue queue;
  auto recount = std::make_shared<MutationUpdateSystemCounts>();
  queue.addOperation(recount);
  recount->waitUntilFinished();
  EXPECT_TRUE(waitUntil([&] { return feedsUpdated == 1; }));
  EXPECT_FALSE(waitUntil([&] { return feedsUpdated > 1; }, 100));
  NotificationCenter::defaultCenter().removeObserver(token);

  EXPECT_EQ(counter(QStringLiteral("Favorites"), false), 1);
  EXPECT_EQ(counter(QStringLiteral("Favorites"), true), 1);
  EXPECT_EQ(counter(QStringLiteral("feed-a"), false), 99);
}

// A refresh asks after every feed it saves, more often than the delay: the
// recount comes the delay after the first request it gathers, never pushed back
// by those that follow, and one recount counts them all.
TEST_F(CountersTest, RequestsAreCountedTogetherWithinTheDelayOfTheFirst) {
  for (const bool syncing : {false, true}) {
    SCOPED_TRACE(syncing ? "while syncing" : "idle");
    TestClock clock;
    SyncManager syncManager(clock, [] { return true; });
    syncManager.setSyncing(syncing);
    MutationManager manager(clock, syncManager);
    std::atomic<int> feedsUpdated{0};
    const auto token = NotificationCenter::defaultCenter().addObserver(NotificationName::feedsUpdated, {},
                                                                       [&](const Notification&) { ++feedsUpdated; });
    const qint64 delay = syncing ? MutationManager::kUnreadCountDelayWhileSyncingMilliseconds
                                 : MutationManager::kUnreadCountDelayMilliseconds;
    manager.scheduleUnreadCountUpdate();
    qint64 elapsed = 0;
    for (; elapsed + 10 < delay; elapsed += 10) {
      clock.advance(10);
      manager.scheduleUnreadCountUpdate();
    }
    clock.advance(delay - 1 - elapsed);
    EXPECT_FALSE(waitUntil([&] { return manager.unreadQueue().operationCount() > 0 || feedsUpdated > 0; }, 100));
    clock.advance(1);
    EXPECT_TRUE(waitUntil([&] { return feedsUpdated == 1; })) << "the requests pushed the recount back";
    manager.unreadQueue().waitUntilAllOperationsAreFinished();
    EXPECT_FALSE(waitUntil([&] { return feedsUpdated > 1; }, 100));
    EXPECT_FALSE(manager.unreadCountUpdatePending());

    // A request after the recount has saved gets one of its own.
    manager.scheduleUnreadCountUpdate();
    EXPECT_TRUE(manager.unreadCountUpdatePending());
    clock.advance(delay);
    EXPECT_TRUE(waitUntil([&] { return feedsUpdated == 2; }));
    manager.unreadQueue().waitUntilAllOperationsAreFinished();
    NotificationCenter::defaultCenter().removeObserver(token);
  }
}

TEST_F(CountersTest, ARequestWhileARecountIsCountingGetsARecountOfItsOwnAfterIt) {
  seed({{"feed-a", 0, false, false}});
  TestClock clock;
  SyncManager syncManager(clock, [] { return true; });
  MutationManager manager(clock, syncManager);
  std::atomic<int> feedsUpdated{0};
  const auto token = NotificationCenter::defaultCenter().addObserver(NotificationName::feedsUpdated, {},
                                                                     [&](const Notification&) { ++feedsUpdated; });
  // Stands for a recount that has read the rows before the change was saved.
  std::atomic<bool> counting{false};
  std::atomic<bool> release{false};
  manager.unreadQueue().addOperation([&] {
    counting = true;
    while (!release) QThread::msleep(1);
  });
  ASSERT_TRUE(waitUntil([&] { return counting.load(); }));

  manager.scheduleUnreadCountUpdate();
  clock.advance(MutationManager::kUnreadCountDelayMilliseconds);
  EXPECT_TRUE(waitUntil([&] { return manager.unreadQueue().operationCount() == 2; }));
  EXPECT_TRUE(manager.unreadCountUpdatePending());
  // The follow-up waits its turn, and stands for any request made meanwhile.
  manager.scheduleUnreadCountUpdate();
  clock.advance(MutationManager::kUnreadCountDelayMilliseconds);
  EXPECT_FALSE(waitUntil([&] { return feedsUpdated > 0 || manager.unreadQueue().operationCount() != 2; }, 100));

  release = true;
  EXPECT_TRUE(waitUntil([&] { return feedsUpdated == 1; }));
  manager.unreadQueue().waitUntilAllOperationsAreFinished();
  EXPECT_FALSE(waitUntil([&] { return feedsUpdated > 1; }, 100));
  EXPECT_FALSE(manager.unreadCountUpdatePending());
  NotificationCenter::defaultCenter().removeObserver(token);
  EXPECT_EQ(counter(QStringLiteral("Unread Items"), false), 1);
}

TEST_F(CountersTest, LookupsByGuid) {
  seed({{"feed-a", 0, false, false}, {"feed-b", 0, false, false}});
  context().performAndWait([&] {
    auto* item = qobject_cast<Item*>(fetchAll(Item::entity(), QStringLiteral("guid == 'item-2'")).front());
    item->setGuid(QStringLiteral("item-1"));  // the same guid in another feed
    item->setIdentifier(QStringLiteral("zone-record"));

    Item* found = MutationManager::fetchItem(QStringLiteral("item-1"), QStringLiteral("feed-a"), &context());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->itemChannel()->guid(), QStringLiteral("feed-a"));
    EXPECT_EQ(MutationManager::fetchItem(QStringLiteral("zone-record"), QStringLiteral("Item Zone"), &context()), item);
    EXPECT_FALSE(MutationManager::fetchItem(QStringLiteral("item-1"), QStringLiteral("no-such-feed"), &context()));
    EXPECT_FALSE(MutationManager::fetchChannel(QStringLiteral("no-such-feed"), &context()));
    context().rollback();
  });
}

}  // namespace
}  // namespace tidewell
