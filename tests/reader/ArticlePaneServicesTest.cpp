#include <gtest/gtest.h>

#include <QMenu>

#include "platform/objectstore/ManagedObjectContext.h"
#include "reader/FeedDetailsViewController.h"
#include "reader/FeedDetailsWebView.h"
#include "store/Channel.h"
#include "store/CoreDataStackManager.h"
#include "store/Item.h"
#include "tests/support/Wait.h"

namespace tidewell {
namespace {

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
  ASSERT_FALSE(context.save());
  // The content changes after the picture was asked for; the update keeps it.
  item->setContent(QStringLiteral("<img src=\"https://social.example/cache/old.jpg\"> edited"));
  ASSERT_FALSE(context.save());

  bool done = false;
  ArticlePaneServices::defaults().updateItemPoster(
      item->objectID(), QStringLiteral("https://site.example/new.jpg"), [&] { done = true; });
  ASSERT_TRUE(test::waitUntil([&] { return done; }));
  ASSERT_TRUE(
      test::waitUntil([&] { return item->poster() == QStringLiteral("https://site.example/new.jpg"); }));
  EXPECT_EQ(*item->content(), QStringLiteral("<img src=\"https://site.example/new.jpg\"> edited"));
  EXPECT_FALSE(context.hasChanges());
}

TEST(ArticlePaneServicesTest, ClearingTheReaderLeavesNoUnsavedChangeInTheViewContext) {
  ManagedObjectContext& context = *CoreDataStackManager::shared().managedObjectContext();
  Item* item = storedItem(QStringLiteral("reader-item"));
  item->setReader(QStringLiteral("<p>Reader</p>"));
  item->setEngine(20);
  item->setLink(QStringLiteral("https://news.example/a"));
  ASSERT_FALSE(context.save());

  item->setContent(QStringLiteral("<p>Feed text</p>"));
  ASSERT_FALSE(context.save());

  FeedDetailsViewController pane;
  pane.showFeedArticle(item);
  ASSERT_TRUE(pane.currentHtml().contains(QLatin1String("Reader")));
  pane.showReader(false, true, false);
  // The feed text shows at once, though the extraction is still stored until its removal is saved.
  EXPECT_FALSE(pane.readerActive());
  EXPECT_TRUE(pane.currentHtml().contains(QLatin1String("Feed text")));
  EXPECT_FALSE(pane.currentHtml().contains(QLatin1String("<p>Reader</p>")));
  EXPECT_FALSE(context.hasChanges());
  ASSERT_TRUE(test::waitUntil([&] { return !item->reader().has_value(); }));
  EXPECT_EQ(item->engine().value_or(-1), 0);
  EXPECT_FALSE(context.hasChanges());
}

TEST(ArticlePaneServicesTest, ContextMenuCommandsReachTheFrontDoor) {
  Item* item = storedItem(QStringLiteral("menu-item"));
  std::vector<QString> calls;
  ArticlePaneServices services;
  services.toggleStarred = [&](const ObjectID&) { calls.push_back(QStringLiteral("star")); };
  services.toggleRead = [&](const ObjectID&) { calls.push_back(QStringLiteral("read")); };
  services.share = [&](const ObjectID& id) {
    calls.push_back(id == item->objectID() ? QStringLiteral("share") : QString());
  };
  FeedDetailsViewController pane;
  pane.setServices(services);
  pane.showFeedArticle(item);
  QMenu menu;
  ASSERT_TRUE(pane.webView() && pane.webView()->extendMenu);
  pane.webView()->extendMenu(&menu);
  for (QAction* action : menu.actions())
    if (!action->isSeparator()) action->trigger();
  EXPECT_EQ(calls,
            (std::vector<QString>{QStringLiteral("star"), QStringLiteral("read"), QStringLiteral("share")}));
}

}  // namespace
}  // namespace tidewell
