/*
 * Exercises ArticlePaneServices, the set of callbacks through which FeedDetailsViewController
 * reaches storage and commands, against the shared context of CoreDataStackManager. storedItem
 * inserts an unsaved item with its own channel, and each test saves before acting. The tests check
 * that defaults().updateItemPoster rewrites the row from its current content. They check that
 * hiding the reader changes the page at once while the cleared reader text is stored later with no
 * unsaved changes left behind. They check that a clear completing late does not bring back the
 * earlier article, and that the web view's context menu calls the star, read and share callbacks.
 */
#include <gtest/gtest.h>

#include <QMenu>

#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/runtime/NotificationCenter.h"
#include "reader/FeedDetailsViewController.h"
#include "reader/FeedDetailsWebView.h"
#include "store/Channel.h"
#include "store/CoreDataStackManager.h"
#include "store/Item.h"
#include "store/NotificationNames.h"
#include "tests/support/Wait.h"

namespace tidewell {
namespace {

// Inserts a channel and an item without saving; the caller saves. The channel's guid is derived
// from the item's, so each test gets its own pair.
Item* storedItem(const QString& guid) {
  ManagedObjectContext& context = *CoreDataStackManager::shared().managedObjectContext();
  auto* channel = context.insertNewObject<Channel>(Channel::entity());
  channel->setGuid(guid + QStringLiteral("-feed"));
  channel->setTitle(QStringLiteral("Feed"));
  auto* item = context.insertNewObject<Item>(Item::entity());
  item->setGuid(guid);
  item->setItemChannel(channel);
  return item;
}

TEST(ArticlePaneServicesTest, PosterUpdateRewritesTheRowAsItIsNow) {
  ManagedObjectContext& context = *CoreDataStackManager::shared().managedObjectContext();
  Item* item = storedItem(QStringLiteral("poster-item"));
  item->setPoster(QStringLiteral("https://social.example/cache/old.jpg"));
  item->setContent(QStringLiteral("<img src=\"https://social.example/cache/old.jpg\"> first"));
  // Every save in these tests is expected to return a false value before the test goes on.
  ASSERT_FALSE(context.save());
  // The content changes after the picture was asked for; the update keeps it.
  item->setContent(QStringLiteral("<img src=\"https://social.example/cache/old.jpg\"> edited"));
  ASSERT_FALSE(context.save());

  bool done = false;
  // The completion flag only says the call finished; the poster itself is then awaited separately.
  ArticlePaneServices::defaults().updateItemPoster(
      item->objectID(), QStringLiteral("https://site.example/new.jpg"), [&] { done = true; });
  ASSERT_TRUE(test::waitUntil([&] { return done; }));
  ASSERT_TRUE(
      test::waitUntil([&] { return item->poster() == QStringLiteral("https://site.example/new.jpg"); }));
  // The old picture address inside the content is replaced by the new one, and the edit is kept.
  EXPECT_EQ(*item->content(), QStringLiteral("<img src=\"https://site.example/new.jpg\"> edited"));
  // No pending changes remain, so the update was saved rather than left in the view context.
  EXPECT_FALSE(context.hasChanges());
}

TEST(ArticlePaneServicesTest, ClearingTheReaderLeavesNoUnsavedChangeInTheViewContext) {
  ManagedObjectContext& context = *CoreDataStackManager::shared().managedObjectContext();
  Item* item = storedItem(QStringLiteral("reader-item"));
  item->setReader(QStringLiteral("<p>Reader</p>"));
  // An item with stored reader text and engine 20 opens with that reader text shown, as the check
  // two steps further down requires.
  item->setEngine(20);
  item->setLink(QStringLiteral("https://news.example/a"));
  ASSERT_FALSE(context.save());

  item->setContent(QStringLiteral("<p>Feed text</p>"));
  ASSERT_FALSE(context.save());

  FeedDetailsViewController pane;
  pane.showFeedArticle(item);
  ASSERT_TRUE(pane.currentHtml().contains(QLatin1String("Reader")));
  // With these arguments the call hides the reader, as the following checks show.
  pane.showReader(false, true, false);
  // The feed text shows at once, though the extraction is still stored until its removal is saved.
  EXPECT_FALSE(pane.readerActive());
  EXPECT_TRUE(pane.currentHtml().contains(QLatin1String("Feed text")));
  EXPECT_FALSE(pane.currentHtml().contains(QLatin1String("<p>Reader</p>")));
  EXPECT_FALSE(context.hasChanges());
  // The reader text disappears only once the asynchronous update has run, and the engine value is
  // then 0.
  ASSERT_TRUE(test::waitUntil([&] { return !item->reader().has_value(); }));
  EXPECT_EQ(item->engine().value_or(-1), 0);
  EXPECT_FALSE(context.hasChanges());
}

// Hiding the reader and a change of the feed's view options both clear the stored
// reader text first; when that save completes after the user has moved on to
// another article, the article it started from does not come back.
TEST(ArticlePaneServicesTest, AReaderTextClearedAfterTheUserMovedOnBringsNoOldArticleBack) {
  ManagedObjectContext& context = *CoreDataStackManager::shared().managedObjectContext();
  Item* first = storedItem(QStringLiteral("moved-on-first"));
  Item* second = storedItem(QStringLiteral("moved-on-second"));
  for (Item* item : {first, second}) {
    item->setLink(QStringLiteral("https://news.example/") + *item->guid());
    item->setContent(QStringLiteral("<p>Feed text of ") + *item->guid() + QStringLiteral("</p>"));
    item->setReader(QStringLiteral("<p>Reader</p>"));
    item->setEngine(20);
  }
  ASSERT_FALSE(context.save());
  std::vector<std::function<void()>> held;
  ArticlePaneServices services;
  // This replacement holds each completion instead of running it, so the test decides when the
  // clearing finishes.
  services.updateItemReader = [&](const ObjectID&, const std::optional<QString>&, const std::optional<QString>&,
                                  qint64, std::function<void()> done) { held.push_back(std::move(done)); };
  FeedDetailsViewController pane;
  pane.setServices(services);
  const auto movedOn = [&] {
    return pane.currentItem() == second && pane.currentHtml().contains(QLatin1String("moved-on-second"));
  };

  pane.showFeedArticle(first);
  pane.showReader(false, true, false);
  // Hiding the reader asked for exactly one clearing of the first article.
  ASSERT_EQ(held.size(), 1u);
  pane.showFeedArticle(second);
  ASSERT_TRUE(movedOn());
  // Running the first clearing's completion after the second article is shown must leave the
  // second one in place.
  held.back()();
  EXPECT_TRUE(movedOn());

  pane.showFeedArticle(first);
  // A change of view option for the first article's feed clears the reader a second time. The
  // completion is again run only after the user has moved on.
  NotificationCenter::defaultCenter().post(QString(NotificationName::primaryViewChanged),
                                           QVariant::fromValue(first->itemChannel()->objectID()));
  ASSERT_TRUE(test::waitUntil([&] { return held.size() == 2; }));
  pane.showFeedArticle(second);
  held.back()();
  EXPECT_TRUE(movedOn());
}

TEST(ArticlePaneServicesTest, ContextMenuCommandsReachTheFrontDoor) {
  Item* item = storedItem(QStringLiteral("menu-item"));
  std::vector<QString> calls;
  ArticlePaneServices services;
  services.toggleStarred = [&](const ObjectID&) { calls.push_back(QStringLiteral("star")); };
  services.toggleRead = [&](const ObjectID&) { calls.push_back(QStringLiteral("read")); };
  // Share records its mark only when it receives the shown item's id, so a wrong id shows up as an
  // empty entry.
  services.share = [&](const ObjectID& id) {
    calls.push_back(id == item->objectID() ? QStringLiteral("share") : QString());
  };
  FeedDetailsViewController pane;
  pane.setServices(services);
  pane.showFeedArticle(item);
  QMenu menu;
  ASSERT_TRUE(pane.webView() && pane.webView()->extendMenu);
  pane.webView()->extendMenu(&menu);
  // Separators are skipped, and every other action is triggered in menu order. The expected list
  // therefore also fixes the order star, read, share.
  for (QAction* action : menu.actions())
    if (!action->isSeparator()) action->trigger();
  EXPECT_EQ(calls,
            (std::vector<QString>{QStringLiteral("star"), QStringLiteral("read"), QStringLiteral("share")}));
}

}  // namespace
}  // namespace tidewell
