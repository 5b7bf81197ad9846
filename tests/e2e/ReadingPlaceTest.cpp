// The reader's place: what the user reads and what is marked read change only by
// what the user does. A feed added while an article is open leaves it open and
// marks nothing; a letter typed in the list jumps nowhere; "Mark All as Read" on
// the newest articles marks the articles the list shows, no others.
#include "tests/e2e/support/FeedFixtures.h"
#include "tests/e2e/support/MainWindowParts.h"
#include "tests/e2e/support/Program.h"
#include "tests/e2e/support/StoreContents.h"
#include "tests/e2e/support/UserInput.h"

#include "platform/defaults/UserDefaults.h"
#include "store/Item.h"
#include "tests/support/Wait.h"
#include "window/ArticlePane.h"
#include "window/WindowController.h"

#include <gtest/gtest.h>
#include <QAbstractItemView>
#include <QApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTreeView>

namespace tidewell::e2e {
namespace {

const QString kPrefix = QStringLiteral("Tide Table");
const QString kNewest = QStringLiteral("Latest");

QString selectedArticle(const MainWindowParts& parts) {
  const QModelIndexList rows = parts.articleList->selectionModel()->selectedRows();
  return rows.isEmpty() ? QString() : rows.first().data(Qt::DisplayRole).toString();
}

QString articleShown(const MainWindowParts& parts) {
  auto* window = qobject_cast<WindowController*>(parts.window);
  ArticlePane* pane = window ? window->articlePane() : nullptr;
  Item* item = pane ? pane->currentItem() : nullptr;
  return item ? item->title().value_or(QString()) : QString();
}

// Ctrl+N, the address typed, Return: the sheet closes once the feed is stored.
void addFeed(const MainWindowParts& parts, const QUrl& address) {
  activate(parts.window);
  pressKey(parts.window, Qt::Key_N, Qt::ControlModifier);
  auto* field = waitForWidget<QLineEdit>(QStringLiteral("feedTextField"));
  ASSERT_NE(field, nullptr) << "Ctrl+N opened no Add Feed sheet";
  typeText(field, address.toString());
  auto* add = waitForWidget<QPushButton>(QStringLiteral("addFeedButton"));
  ASSERT_TRUE(test::waitUntil([add] { return add->isEnabled(); })) << "Add never became possible";
  pressKey(field, Qt::Key_Return);
  ASSERT_TRUE(waitUntilGone(QStringLiteral("AddFeedViewController"))) << describeWindows();
}

TEST(ReadingPlace, NeitherAFeedAddedNorALetterTypedMovesTheArticleBeingRead) {
  FeedFixtures feeds;
  constexpr int kArticles = 4;
  const QString opml = feeds.serveOpml(kPrefix, 1, kArticles);
  const QStringList tides = FeedFixtures::titles(FeedFixtures::numbered(kPrefix, 1, kArticles));
  // Served after the first feed, its articles fall between the first feed's, so
  // two of them sort above the article being read.
  const FixtureFeed harbour = FeedFixtures::numbered(QStringLiteral("Harbour Log"), 1, 3);
  feeds.serve(harbour);
  MainWindowParts parts;
  ASSERT_NO_FATAL_FAILURE(startWithSubscriptions(opml, parts));
  ASSERT_TRUE(parts.clickSource(kNewest));
  ASSERT_TRUE(parts.waitForArticles(tides)) << describeRows(parts.articleList->model());

  const QString reading = tides[2];
  clickRow(parts.articleList, findRow(parts.articleList->model(), reading));
  ASSERT_TRUE(test::waitUntil([&] { return articleShown(parts) == reading; }));
  ASSERT_TRUE(test::waitUntil([] { return StoreContents::allArticleCount(QStringLiteral("read != nil")) == 1; }));

  ASSERT_NO_FATAL_FAILURE(addFeed(parts, feeds.url(harbour)));
  ASSERT_TRUE(test::waitUntil([&] { return selectableRowTexts(parts.articleList).size() == kArticles + 3; }))
      << selectableRowTexts(parts.articleList).join(u'|').toStdString();
  ASSERT_LT(selectableRowTexts(parts.articleList).indexOf(harbour.articles[0].title),
            selectableRowTexts(parts.articleList).indexOf(reading))
      << "the new feed's articles must sort above the one being read";

  EXPECT_EQ(selectedArticle(parts).toStdString(), reading.toStdString());
  EXPECT_EQ(articleShown(parts).toStdString(), reading.toStdString());
  // The sidebar counts the new feed's articles from the store: all three unread.
  EXPECT_TRUE(test::waitUntil([&] { return parts.sidebarCounter(harbour.title) == QStringLiteral("3"); }))
      << parts.sidebarCounter(harbour.title).toStdString();
  EXPECT_EQ(StoreContents::articleCount(harbour.title, QStringLiteral("read != nil")), 0);
  EXPECT_EQ(StoreContents::allArticleCount(QStringLiteral("read != nil")), 1);

  // Typing the first letter of other articles' titles jumps to none of them.
  activate(parts.window);
  pressKey(parts.articleList, Qt::Key_H);
  pressKey(parts.articleList, Qt::Key_T);
  EXPECT_EQ(selectedArticle(parts).toStdString(), reading.toStdString());
  EXPECT_EQ(articleShown(parts).toStdString(), reading.toStdString());
  EXPECT_EQ(StoreContents::allArticleCount(QStringLiteral("read != nil")), 1);
}

// With a long storage period the store keeps more than the newest days that
// "Latest" lists: the toolbar's Mark All as Read marks those it lists.
TEST(ReadingPlace, MarkAllAsReadOnTheNewestArticlesLeavesOlderArticlesUnread) {
  UserDefaults::standard().setInteger(30, QStringLiteral("syncUnreadRemovalPeriod"));
  FeedFixtures feeds;
  FixtureFeed tides = FeedFixtures::numbered(kPrefix, 1, 3);
  const QStringList newest = FeedFixtures::titles(tides);
  tides.articles.append({QStringLiteral("Tide Table 1 from last week"), QStringLiteral("<p>Older.</p>"), {}, {},
                         QDateTime::currentDateTimeUtc().addDays(-6)});
  const QString opml = feeds.serveOpml(kPrefix, {tides});
  MainWindowParts parts;
  ASSERT_NO_FATAL_FAILURE(startWithSubscriptions(opml, parts));
  ASSERT_TRUE(test::waitUntil([&] { return parts.sidebarCounter(tides.title) == QStringLiteral("4"); }))
      << parts.sidebarCounter(tides.title).toStdString();
  ASSERT_TRUE(parts.clickSource(kNewest));
  ASSERT_TRUE(parts.waitForArticles(newest)) << describeRows(parts.articleList->model());

  clickToolbarButton(parts.window, QStringLiteral("Check"));
  EXPECT_TRUE(test::waitUntil([&] { return parts.sidebarCounter(tides.title) == QStringLiteral("1"); }))
      << parts.sidebarCounter(tides.title).toStdString() << "; " << describeWindows();
  EXPECT_EQ(StoreContents::allArticleCount(QStringLiteral("read == nil")), 1);
  EXPECT_EQ(StoreContents::allArticleCount(QStringLiteral("read == nil AND title == 'Tide Table 1 from last week'")), 1);
}

}  // namespace
}  // namespace tidewell::e2e
