/*
 * Tests the sidebar badge texts and an article's day heading. The fixture inserts Channel rows
 * with optional system, unread and starred values. It sets the badge type in user defaults and
 * removes it again in TearDown. A badge is an optional string, where nullopt means no badge.
 * Folder tests attach feeds to a Category and sum their counts, and the heading test switches the
 * global sort field between the article date and its creation date.
 */
#include "platform/defaults/UserDefaults.h"
#include "store/Category.h"
#include "store/Channel.h"
#include "store/Item.h"
#include "store/ViewState.h"
#include "tests/store/StoreTestStack.h"

#include <gtest/gtest.h>

namespace tidewell::test {
namespace {

struct BadgeTextsTest : ::testing::Test {
  void TearDown() override {
    UserDefaults::standard().removeObjectForKey(QStringLiteral("defaultSidebarBadgesType"));
  }
  static void setBadgesType(qint64 type) {
    UserDefaults::standard().setInteger(type, QStringLiteral("defaultSidebarBadgesType"));
  }
  // Any of the three values may be left unset, to test rows that lack them.
  Channel* channel(std::optional<bool> system, std::optional<qint64> unread, std::optional<qint64> starred) {
    auto* row = store.view().insertNewObject<Channel>(Channel::entity());
    row->setSystem(system);
    row->setUnread(unread);
    row->setStarred(starred);
    return row;
  }
  StoreTestStack store;
};

TEST_F(BadgeTextsTest, FeedAndSmartListBadgesFollowTheBadgesType) {
  Channel* feed = channel(false, 4, std::nullopt);
  Channel* feedWithoutSystem = channel(std::nullopt, 9, 9);
  Channel* favorites = channel(true, 0, 5);

  // Type 1 shows feed badges: the feed's unread 4, and the same for a row with no system flag. The
  // smart list shows starred 5 but no unread badge.
  setBadgesType(1);
  EXPECT_EQ(feed->unreadCount(), QStringLiteral("4"));
  EXPECT_EQ(feed->starredCount(), std::nullopt);
  EXPECT_EQ(feedWithoutSystem->unreadCount(), QStringLiteral("9"));
  EXPECT_EQ(favorites->unreadCount(), std::nullopt);
  EXPECT_EQ(favorites->starredCount(), QStringLiteral("5"));

  // Type 2 shows badges on smart lists only; a row without `system` is a feed.
  setBadgesType(2);
  // Under type 2 the row without a system flag loses both badges, even with a starred count of 9.
  EXPECT_EQ(feed->unreadCount(), std::nullopt);
  EXPECT_EQ(feedWithoutSystem->unreadCount(), std::nullopt);
  EXPECT_EQ(feedWithoutSystem->starredCount(), std::nullopt);
  EXPECT_EQ(favorites->starredCount(), QStringLiteral("5"));
  // A key-path lookup reaches the same starredCount text.
  EXPECT_EQ(favorites->valueForKeyPath(QStringLiteral("starredCount")).toString(), QStringLiteral("5"));

  setBadgesType(0);
  // Type 0 hides the smart list badge as well.
  EXPECT_EQ(favorites->starredCount(), std::nullopt);
}

TEST_F(BadgeTextsTest, FolderBadgeAddsTheFeedsCountersOfACollapsedFolder) {
  auto* folder = store.view().insertNewObject<Category>(Category::entity());
  folder->setStandard(true);
  // The feeds have unread 3, unset and 9. The unset count adds nothing, so the folder badge reads
  // 12.
  for (std::optional<qint64> unread :
       {std::optional<qint64>(3), std::optional<qint64>(), std::optional<qint64>(9)})
    channel(false, unread, std::nullopt)->setChannelCategory(folder);
  auto* empty = store.view().insertNewObject<Category>(Category::entity());
  empty->setStandard(true);
  auto* system = store.view().insertNewObject<Category>(Category::entity());
  system->setStandard(true);
  system->setSystem(true);
  channel(true, 5, std::nullopt)->setChannelCategory(system);

  setBadgesType(1);
  EXPECT_EQ(folder->unreadCount(), QStringLiteral("12"));
  // A folder with no feeds, and a system folder holding a system feed, get no badge.
  EXPECT_EQ(empty->unreadCount(), std::nullopt);
  EXPECT_EQ(system->unreadCount(), std::nullopt);
  // With standard false the folder shows no badge of its own.
  folder->setStandard(false);
  EXPECT_EQ(folder->unreadCount(), std::nullopt);
  folder->setStandard(true);
  // Only type 1 gives folder badges.
  for (qint64 type : {0, 2}) {
    setBadgesType(type);
    EXPECT_EQ(folder->unreadCount(), std::nullopt);
  }
}

TEST_F(BadgeTextsTest, DayHeadingUsesTheSortFieldsDateAndTodayWithoutOne) {
  auto* item = store.view().insertNewObject<Item>(Item::entity());
  const QDateTime now = QDateTime::currentDateTime();
  item->setCreated(now.addDays(-1));
  // With sort field 0 the heading follows the article date and reads Today while none is set, even
  // though the article was created yesterday.
  StorageCommon::setSortField(0);
  EXPECT_EQ(item->relativeDate(), QStringLiteral("Today"));
  item->setDate(now.addDays(-1));
  EXPECT_EQ(item->relativeDate(), QStringLiteral("Yesterday"));
  item->setDate(now);
  // Sort field 1 follows the creation date, so the new date of today is ignored.
  StorageCommon::setSortField(1);
  EXPECT_EQ(item->relativeDate(), QStringLiteral("Yesterday"));
  StorageCommon::setSortField(0);
  EXPECT_EQ(item->valueForKeyPath(QStringLiteral("relativeDate")).toString(), QStringLiteral("Today"));
}

}  // namespace
}  // namespace tidewell::test
