// The arrow keys between the panes, and an article named from elsewhere by its
// feed and its own guid before it has arrived: the program downloads the feed,
// looks again and shows the article.
#include "app/AppDelegate.h"
#include "platform/objectstore/FetchRequest.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/predicate/Predicate.h"
#include "refresh/SyncManager.h"
#include "store/Channel.h"
#include "store/CoreDataStackManager.h"
#include "store/Item.h"
#include "tests/e2e/support/FeedFixtures.h"
#include "tests/e2e/support/MainWindowParts.h"
#include "tests/e2e/support/Program.h"
#include "tests/e2e/support/StoreContents.h"
#include "tests/e2e/support/UserInput.h"
#include "window/ArticlePane.h"
#include "window/WindowController.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QItemSelectionModel>
#include <QMainWindow>
#include <QTest>
#include <QTreeView>

namespace tidewell::e2e {
namespace {

const QString kPrefix = QStringLiteral("Tide Tables");

QString selectedText(const QAbstractItemView* view) {
  const QModelIndexList rows = view->selectionModel()->selectedRows();
  return rows.isEmpty() ? QString() : rows.first().data(Qt::DisplayRole).toString();
}

// The text of the sidebar's row at that place from the top, as it shows.
QString shownRow(QTreeView* sidebar, int place) {
  QModelIndex index = sidebar->model()->index(0, 0);
  for (int step = 0; step < place && index.isValid(); ++step) index = sidebar->indexBelow(index);
  return index.data(Qt::DisplayRole).toString();
}

bool focusIsIn(QWidget* pane) {
  QWidget* focus = QApplication::focusWidget();
  return focus && (focus == pane || pane->isAncestorOf(focus));
}

TEST(ArrowKeys, LeftFromTheListStartsTheSidebarAtItsThirdRowAndRightOpensTheArticlesPage) {
  FeedFixtures feeds;
  MainWindowParts parts;
  ASSERT_NO_FATAL_FAILURE(startWithSubscriptions(feeds.serveOpml(kPrefix, 2, 3), parts));
  auto* window = qobject_cast<WindowController*>(parts.window);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(test::waitUntil([&] { return findRow(parts.sidebar->model(), kPrefix + " 2").isValid(); }));
  // The import's refresh refetches the sidebar, choosing its remembered source again: it ends first.
  ASSERT_TRUE(test::waitUntil(
      [] { return StoreContents::articleCount(kPrefix + " 2") == 3 && !SyncManager::shared().syncing(); }));
  // The sidebar starts at a source; Ctrl and a click on it leave the sidebar with nothing chosen.
  const QModelIndexList chosen = parts.sidebar->selectionModel()->selectedRows();
  if (!chosen.isEmpty())
    QTest::mouseClick(parts.sidebar->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      parts.sidebar->visualRect(chosen.first()).center());
  ASSERT_TRUE(test::waitUntil([&] { return selectedText(parts.sidebar).isEmpty(); }))
      << "the sidebar keeps " << selectedText(parts.sidebar).toStdString() << " chosen";

  // Nothing chosen yet: Left from the list goes to the sidebar, at its third row.
  click(parts.articleList->viewport());
  ASSERT_TRUE(test::waitUntil([&] { return parts.articleList->hasFocus(); }));
  const QString third = shownRow(parts.sidebar, 2);
  ASSERT_FALSE(third.isEmpty()) << describeRows(parts.sidebar->model());
  pressKey(parts.articleList, Qt::Key_Left);
  EXPECT_TRUE(test::waitUntil([&] { return focusIsIn(parts.sidebar); })) << "Left left the focus in the list";
  EXPECT_TRUE(test::waitUntil([&] { return parts.sidebar->currentIndex().data().toString() == third; }))
      << "the sidebar is at " << parts.sidebar->currentIndex().data().toString().toStdString()
      << ", not at its third row " << third.toStdString() << "; " << describeRows(parts.sidebar->model());

  // Right from the list: the sidebar folds away and the article pane shows the article's page.
  ASSERT_TRUE(parts.clickSource(kPrefix + " 1"));
  const QStringList titles = FeedFixtures::titles(FeedFixtures::numbered(kPrefix, 1, 3));
  ASSERT_TRUE(parts.waitForArticles(titles));
  clickRow(parts.articleList, findRow(parts.articleList->model(), titles[1]));
  ArticlePane* pane = window->articlePane();
  ASSERT_TRUE(
      test::waitUntil([&] { return pane->currentItem() && pane->currentItem()->title() == titles[1]; }));
  const QString link = pane->currentItem()->link().value_or(QString());
  ASSERT_TRUE(test::waitUntil([&] { return parts.articleList->hasFocus(); }));
  pressKey(parts.articleList, Qt::Key_Right);
  EXPECT_TRUE(test::waitUntil([&] { return window->sidebarCollapsed(); })) << "Right left the sidebar open";
  EXPECT_TRUE(test::waitUntil([&] { return focusIsIn(pane); })) << "Right did not move into the article pane";
  EXPECT_TRUE(test::waitUntil([&] { return pane->pageUrl().toString() == link; }))
      << "the pane shows " << pane->pageUrl().toString().toStdString() << ", not " << link.toStdString();

  // Back in the list, Left brings the sidebar back and moves into it, keeping its source.
  clickRow(parts.articleList, findRow(parts.articleList->model(), titles[1]));
  ASSERT_TRUE(test::waitUntil([&] { return parts.articleList->hasFocus(); }));
  pressKey(parts.articleList, Qt::Key_Left);
  EXPECT_TRUE(test::waitUntil([&] { return !window->sidebarCollapsed(); })) << "Left left the sidebar folded";
  EXPECT_TRUE(test::waitUntil([&] { return focusIsIn(parts.sidebar); }));
  EXPECT_EQ(selectedText(parts.sidebar), kPrefix + " 1");
}

// The guid the store holds for the feed or article of that title; empty without one.
QString storedGuid(const QString& entity, const QString& title) {
  ManagedObjectContext* context = CoreDataStackManager::shared().managedObjectContext();
  const auto found =
      context->fetch(FetchRequest(entity, Predicate::fromFormat(QStringLiteral("title == %@"), {title})));
  return found.empty() ? QString() : found.front()->valueForKey(QStringLiteral("guid")).toString();
}

// Another computer hands over the article its reader shows by the article's
// guid and its feed's; this one has not downloaded it yet.
TEST(OpenArticle, AnArticleNotYetStoredIsShownOnceItsFeedIsDownloaded) {
  FeedFixtures feeds;
  const QString site = feeds.url(QStringLiteral("/pier")).toString();
  FixtureFeed pier{
      QStringLiteral("/pier.xml"),
      QStringLiteral("Pier Notices"),
      {{QStringLiteral("Crane out of service"), QStringLiteral("<p>Until Friday.</p>"), site + "/1"},
       {QStringLiteral("New berth numbers"), QStringLiteral("<p>From Monday.</p>"), site + "/2"}}};
  MainWindowParts parts;
  ASSERT_NO_FATAL_FAILURE(startWithSubscriptions(feeds.serveOpml(QStringLiteral("Pier"), {pier}), parts));
  auto* window = qobject_cast<WindowController*>(parts.window);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(test::waitUntil([&] { return StoreContents::articleCount(pier.title) == 2; }));
  const QString feedGuid = storedGuid(Channel::entity(), pier.title);
  ASSERT_FALSE(feedGuid.isEmpty());
  // The feed's articles are known by their links.
  ASSERT_EQ(storedGuid(Item::entity(), pier.articles[0].title), site + "/1");

  const QString late = QStringLiteral("Night ferry resumes");
  pier.articles.prepend({late, QStringLiteral("<p>From the first of the month.</p>"), site + "/3"});
  feeds.serve(pier);
  const int requestsBefore = feeds.requestCount();

  AppDelegate::shared().continueUserActivity(
      {{QStringLiteral("guid"), site + "/3"}, {QStringLiteral("channelGuid"), feedGuid}});
  ASSERT_TRUE(test::waitUntil([&] { return StoreContents::articleCount(pier.title) == 3; }))
      << "the feed was not downloaded for the article; requests " << feeds.requestCount() << " (before "
      << requestsBefore << ")";
  ArticlePane* pane = window->articlePane();
  EXPECT_TRUE(test::waitUntil([&] { return pane->currentItem() && pane->currentItem()->title() == late; }))
      << "the article pane shows "
      << (pane->currentItem() ? pane->currentItem()->title().value_or(QString()) : QString()).toStdString();
  EXPECT_TRUE(test::waitUntil([&] { return selectedText(parts.articleList) == late; }))
      << "the list has " << selectedText(parts.articleList).toStdString() << " chosen";
}

}  // namespace
}  // namespace tidewell::e2e
