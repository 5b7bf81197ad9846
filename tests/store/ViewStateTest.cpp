/*
 * Exercises the process-wide values StorageCommon keeps: the theme and its change notification,
 * the remembered selected source and how it is found again in a context, and many threads reading
 * and writing the shared values at once. These values are static and outlive each test, so each
 * test resets what it changed before it ends.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/runtime/NotificationCenter.h"
#include "store/Category.h"
#include "store/Channel.h"
#include "store/Item.h"
#include "store/NotificationNames.h"
#include "store/ViewState.h"
#include "tests/store/StoreTestStack.h"

using namespace tidewell;

namespace {

// posted ends at 2: one post for each call with true, including the rejected 7, and none for the
// call with false.
TEST(ViewStateTest, ThemeTakesZeroToFiveAndAlwaysNotifiesWhenAsked) {
  int posted = 0;
  const auto token = NotificationCenter::defaultCenter().addObserver(
      NotificationName::themeChanged, QVariant(), [&](const Notification&) { ++posted; });
  StorageCommon::setTheme(4, true);
  EXPECT_EQ(StorageCommon::theme(), 4u);
  StorageCommon::setTheme(7, true);
  EXPECT_EQ(StorageCommon::theme(), 4u);
  StorageCommon::setTheme(5, false);
  EXPECT_EQ(StorageCommon::theme(), 5u);
  EXPECT_EQ(posted, 2);
  // The observer is removed before the reset, so its lambda, which captures the local counter,
  // cannot run after this test returns.
  NotificationCenter::defaultCenter().removeObserver(token);
  StorageCommon::setTheme(0, false);
}

TEST(ViewStateTest, TheRememberedSelectionIsFetchedAfreshAndGoesWithItsRow) {
  test::StoreTestStack store;
  ManagedObjectContext& view = store.view();
  auto* smartList = view.insertNewObject<Channel>(Channel::entity());
  smartList->setGuid(QStringLiteral("Unread Items"));
  smartList->setSystem(true);
  auto* folder = view.insertNewObject<Category>(Category::entity());
  folder->setGuid(QStringLiteral("folder-1"));
  // A folder with the smart list's guid: the feed flag decides which row is meant.
  view.insertNewObject<Category>(Category::entity())->setGuid(QStringLiteral("Unread Items"));
  auto* article = view.insertNewObject<Item>(Item::entity());
  article->setGuid(QStringLiteral("item-1"));
  auto* unnamed = view.insertNewObject<Channel>(Channel::entity());
  // save() gives a false value when it succeeds, so ASSERT_FALSE requires every inserted row to be
  // stored before the lookups run.
  ASSERT_FALSE(view.save());

  StorageCommon::rememberSelectedSource(smartList);
  EXPECT_EQ(StorageCommon::rememberedSource().guid, QStringLiteral("Unread Items"));
  EXPECT_TRUE(StorageCommon::rememberedSource().isFeed);
  // The lookup uses both the guid and the feed flag. It therefore returns the smart list and not
  // the folder that shares its guid.
  ManagedObject* found = StorageCommon::selectedSource(view);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->objectID(), smartList->objectID());

  // A null selection clears both the guid and the feed flag, and then nothing is found.
  StorageCommon::rememberSelectedSource(nullptr);
  EXPECT_FALSE(StorageCommon::rememberedSource().guid);
  EXPECT_FALSE(StorageCommon::rememberedSource().isFeed);
  EXPECT_EQ(StorageCommon::selectedSource(view), nullptr);

  StorageCommon::rememberSelectedSource(folder);
  EXPECT_FALSE(StorageCommon::rememberedSource().isFeed);
  ASSERT_TRUE(StorageCommon::selectedSource(view));
  EXPECT_EQ(StorageCommon::selectedSource(view)->objectID(), folder->objectID());
  view.deleteObject(folder);
  ASSERT_FALSE(view.save());
  // The folder is looked up afresh on every call, so once its deletion is saved nothing comes back
  // rather than a stale object.
  EXPECT_EQ(StorageCommon::selectedSource(view), nullptr);

  // Neither a feed nor a folder: nothing is remembered, and not as a feed.
  StorageCommon::rememberSelectedSource(smartList);
  // Remembering an article replaces the smart list remembered just before. So an unsupported
  // object clears the selection instead of being ignored.
  StorageCommon::rememberSelectedSource(article);
  EXPECT_FALSE(StorageCommon::rememberedSource().guid);
  EXPECT_FALSE(StorageCommon::rememberedSource().isFeed);
  EXPECT_EQ(StorageCommon::selectedSource(view), nullptr);

  // A feed without a guid cannot be found again.
  StorageCommon::rememberSelectedSource(unnamed);
  EXPECT_FALSE(StorageCommon::rememberedSource().guid);
  EXPECT_TRUE(StorageCommon::rememberedSource().isFeed);
  EXPECT_EQ(StorageCommon::selectedSource(view), nullptr);
  // Resets the remembered source so later tests do not find this test's selection.
  StorageCommon::setRememberedSource({});
}

// Downloads read the user agent and write the badge counts while the main
// thread changes the selection and the remote configuration replaces texts.
TEST(ViewStateTest, ValuesSurviveReadersAndWritersOnManyThreads) {
  // These are snapshots of the shared values, put back after the threads finish so later tests see
  // what they saw before.
  const QString agentBefore = StorageCommon::userAgent();
  const QString dayHeadingBefore = StorageCommon::relativeDateCache();
  const QStringList domainsBefore = StorageCommon::customReaderDomains();
  const qint64 unreadBefore = StorageCommon::unreadItemsCount();
  // Any thread sets this flag when a read shows a value no single write could have produced.
  std::atomic<bool> torn{false};
  std::vector<std::thread> threads;
  // There are 8 threads, and each does 2000 rounds of writing every value and then reading some
  // back.
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t, &torn] {
      for (int n = 0; n < 2000; ++n) {
        const QString agent = QStringLiteral("agent %1 %2").arg(t).arg(n);
        StorageCommon::setUserAgent(agent);
        // Both domains are always written equal. A list read back with unequal members or a length
        // other than 2 means two writes got mixed.
        StorageCommon::setCustomReaderDomains({agent, agent});
        // Every written guid is non-empty, so an empty guid read back means a torn value.
        StorageCommon::setRememberedSource({agent, n % 2 == 0});
        StorageCommon::setUnreadItemsCount(n);
        StorageCommon::setRelativeDateCache(agent);
        const StorageCommon::RememberedSource source = StorageCommon::rememberedSource();
        const QStringList domains = StorageCommon::customReaderDomains();
        if (!source.guid || !StorageCommon::userAgent().startsWith(QLatin1String("agent ")) ||
            domains.size() != 2 || domains.front() != domains.back())
          torn = true;
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(torn);
  // What the threads wrote would otherwise reach the tests after this one: the day
  // heading cache still stands for today's heading, for one.
  StorageCommon::setUserAgent(agentBefore);
  StorageCommon::setRelativeDateCache(dayHeadingBefore);
  StorageCommon::setCustomReaderDomains(domainsBefore);
  StorageCommon::setUnreadItemsCount(unreadBefore);
  StorageCommon::setRememberedSource({});
  // The address prefixes are not written here and must come out of the concurrent run unchanged.
  EXPECT_EQ(StorageCommon::addressPrefixes(), (QStringList{"https:", "http:", "@", "#"}));
}

}  // namespace
