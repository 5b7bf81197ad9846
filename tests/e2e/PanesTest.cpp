// The three panes and the timeline as a person drives them: the sidebar's keys
// and the menu's next and previous source open a source at its first or last
// article, another source empties the article pane, and the timeline opens an
// article in the form its key asks for, with Done back to the grid.
#include "tests/e2e/support/FeedFixtures.h"
#include "tests/e2e/support/MainWindowParts.h"
#include "tests/e2e/support/Program.h"
#include "tests/e2e/support/UserInput.h"

#include "platform/defaults/UserDefaults.h"
#include "tests/support/Wait.h"
#include "window/WindowController.h"

#include <gtest/gtest.h>
#include <QAbstractItemView>
#include <QApplication>
#include <QItemSelectionModel>
#include <QMainWindow>
#include <QTreeView>

namespace tidewell::e2e {
namespace {

constexpr int kArticles = 3;
const QString kPrefix = QStringLiteral("Quay Notes");

QString feedTitle(int number) {
  return QStringLiteral("%1 %2").arg(kPrefix).arg(number);
}

// The title of the selected article row, empty without one.
QString selectedArticle(const MainWindowParts& parts) {
  const QModelIndexList rows = parts.articleList->selectionModel()->selectedRows();
  return rows.isEmpty() ? QString() : rows.first().data(Qt::DisplayRole).toString();
}

QString sourceSelected(const MainWindowParts& parts) {
  const QModelIndexList rows = parts.sidebar->selectionModel()->selectedRows();
  return rows.isEmpty() ? QString() : rows.first().data(Qt::DisplayRole).toString();
}

WindowController* windowOf(const MainWindowParts& parts) {
  return qobject_cast<WindowController*>(parts.window);
}

Item* articleShown(const MainWindowParts& parts) {
  ArticlePane* pane = windowOf(parts) ? windowOf(parts)->articlePane() : nullptr;
  return pane ? pane->currentItem() : nullptr;
}

TEST(Panes, TheSidebarsKeysAndTheMenusNextAndPreviousOpenASourceAtAnArticle) {
  FeedFixtures feeds;
  const QString opml = feeds.serveOpml(kPrefix, 2, kArticles);
  const QStringList first = FeedFixtures::titles(FeedFixtures::numbered(kPrefix, 1, kArticles));
  const QStringList second = FeedFixtures::titles(FeedFixtures::numbered(kPrefix, 2, kArticles));
  MainWindowParts parts;
  ASSERT_NO_FATAL_FAILURE(startWithSubscriptions(opml, parts));
  ASSERT_NE(windowOf(parts), nullptr);

  // A click shows the source as it is: no article chosen yet.
  ASSERT_TRUE(parts.clickSource(feedTitle(1)));
  ASSERT_TRUE(parts.waitForArticles(first)) << describeRows(parts.articleList->model());
  EXPECT_EQ(selectedArticle(parts), QString());
  clickRow(parts.articleList, findRow(parts.articleList->model(), first[1]));
  ASSERT_TRUE(test::waitUntil([&] { return articleShown(parts) != nullptr; }));

  // Another source empties the article pane.
  ASSERT_TRUE(parts.clickSource(feedTitle(2)));
  ASSERT_TRUE(parts.waitForArticles(second));
  EXPECT_TRUE(test::waitUntil([&] { return articleShown(parts) == nullptr; }));

  // The menu's Previous Feed opens the source before at its first article.
  chooseMenuItem(parts.window, QStringLiteral("Subscription"), QStringLiteral("Previous"));
  ASSERT_TRUE(test::waitUntil([&] { return sourceSelected(parts) == feedTitle(1); }))
      << sourceSelected(parts).toStdString();
  ASSERT_TRUE(parts.waitForArticles(first));
  EXPECT_TRUE(test::waitUntil([&] { return selectedArticle(parts) == first[0]; }))
      << selectedArticle(parts).toStdString();
  EXPECT_TRUE(test::waitUntil([&] { return articleShown(parts) != nullptr; }));

  // In the sidebar, Shift-Space opens the source at its last article, Space at its first.
  parts.sidebar->setFocus();
  pressKey(parts.sidebar, Qt::Key_Space, Qt::ShiftModifier);
  EXPECT_TRUE(test::waitUntil([&] { return selectedArticle(parts) == first.last(); }))
      << selectedArticle(parts).toStdString();
  parts.sidebar->setFocus();
  pressKey(parts.sidebar, Qt::Key_Space);
  EXPECT_TRUE(test::waitUntil([&] { return selectedArticle(parts) == first[0]; }))
      << selectedArticle(parts).toStdString();
}

TEST(Panes, TheTimelineOpensAnArticleAsItsKeyAsksAndDoneGoesBackToTheGrid) {
  FeedFixtures feeds;
  const QString opml = feeds.serveOpml(kPrefix, 1, kArticles);
  MainWindowParts parts;
  ASSERT_NO_FATAL_FAILURE(startWithSubscriptions(opml, parts));
  WindowController* window = windowOf(parts);
  ASSERT_NE(window, nullptr);
  // The fixture's articles carry no enclosures: the user shows image-less articles too.
  UserDefaults::standard().setBool(true, QStringLiteral("defaultShowImageLessItemsInTimeline"));
  ASSERT_TRUE(parts.clickSource(feedTitle(1)));
  ASSERT_TRUE(parts.waitForArticles(FeedFixtures::titles(FeedFixtures::numbered(kPrefix, 1, kArticles))));

  clickToolbarButton(parts.window, QStringLiteral("View"));
  ASSERT_TRUE(test::waitUntil([&] { return window->content() == WindowContent::Timeline; }));
  TimelinePane* timeline = window->timelinePane();
  ASSERT_TRUE(test::waitUntil([&] { return timeline->selectedItem() != nullptr; }));
  EXPECT_EQ(window->menuAction(QStringLiteral("Item"), QStringLiteral("markAboveAsRead"))->text(),
            "Mark Previous as Read");

  // Space: the article's web page, alone in the window, with Done back to the grid.
  pressKey(timeline->focusTarget(), Qt::Key_Space);
  ASSERT_TRUE(test::waitUntil([&] { return window->content() == WindowContent::ArticleAlone; }));
  EXPECT_TRUE(window->toolbarIdentifiers().contains(QStringLiteral("Done")));
  clickToolbarButton(parts.window, QStringLiteral("Done"));
  ASSERT_TRUE(test::waitUntil([&] { return window->content() == WindowContent::Timeline; }));

  // Shift-Space: the reader, with the window's reader button on.
  pressKey(timeline->focusTarget(), Qt::Key_Space, Qt::ShiftModifier);
  ASSERT_TRUE(test::waitUntil([&] { return window->content() == WindowContent::ArticleAlone; }));
  EXPECT_TRUE(window->toolbarAction(QStringLiteral("Reader"))->isChecked());
  clickToolbarButton(parts.window, QStringLiteral("Done"));
  ASSERT_TRUE(test::waitUntil([&] { return window->content() == WindowContent::Timeline; }));

  // Back in the three panes the menu items say Above and Below again.
  clickToolbarButton(parts.window, QStringLiteral("View"));
  ASSERT_TRUE(test::waitUntil([&] { return window->content() == WindowContent::SplitView; }));
  EXPECT_EQ(window->menuAction(QStringLiteral("Item"), QStringLiteral("markAboveAsRead"))->text(),
            "Mark Above as Read");
}

}  // namespace
}  // namespace tidewell::e2e
