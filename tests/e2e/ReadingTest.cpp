// Reading: articles read with the keyboard, one starred, the rest marked read
// at once; the list, the sidebar's counters, Favorites and the store agree
// without a restart.
#include "tests/e2e/support/FeedFixtures.h"
#include "tests/e2e/support/KnownFaults.h"
#include "tests/e2e/support/MainWindowParts.h"
#include "tests/e2e/support/Program.h"
#include "tests/e2e/support/StoreContents.h"
#include "tests/e2e/support/UserInput.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QMainWindow>
#include <QTreeView>

#include <map>

namespace tidewell::e2e {
namespace {

constexpr int kFeeds = 2;
constexpr int kArticles = 4;
const QString kPrefix = QStringLiteral("Tide Table");

QString feedOf(const QString& articleTitle) {
  return articleTitle.section(QStringLiteral(" story "), 0, 0);
}

// The counters the sidebar shows, and the store's unread articles, per feed.
struct Counts {
  std::map<QString, QString> shown;
  std::map<QString, qint64> stored;
};

Counts countsOf(const MainWindowParts& parts) {
  Counts counts;
  for (int number = 1; number <= kFeeds; ++number) {
    const QString title = QStringLiteral("%1 %2").arg(kPrefix).arg(number);
    counts.shown[title] = parts.sidebarCounter(title);
    counts.stored[title] = StoreContents::articleCount(title, QStringLiteral("read == nil"));
  }
  return counts;
}

std::string describe(const Counts& counts) {
  QStringList lines;
  for (const auto& [title, shown] : counts.shown)
    lines << QStringLiteral("%1 shows \"%2\", store has %3 unread")
                 .arg(title, shown)
                 .arg(counts.stored.at(title));
  return lines.join(QStringLiteral("; ")).toStdString();
}

// Whether the sidebar and the store come to show the unread articles expected per feed.
bool waitForUnread(const MainWindowParts& parts, const std::map<QString, int>& unread) {
  return test::waitUntil([&] {
    const Counts counts = countsOf(parts);
    for (const auto& [title, expected] : unread) {
      const QString badge = expected == 0 ? QString() : QString::number(expected);
      if (counts.shown.at(title) != badge || counts.stored.at(title) != expected) return false;
    }
    return true;
  });
}

TEST(Reading, KeysStarAndMarkAllAsReadAgreeEverywhere) {
  FeedFixtures feeds;
  const QString opml = feeds.serveOpml(kPrefix, kFeeds, kArticles);
  MainWindowParts parts;
  ASSERT_NO_FATAL_FAILURE(startWithSubscriptions(opml, parts));
  std::map<QString, int> unread;
  for (int number = 1; number <= kFeeds; ++number)
    unread[QStringLiteral("%1 %2").arg(kPrefix).arg(number)] = kArticles;
  ASSERT_TRUE(waitForUnread(parts, unread)) << describe(countsOf(parts));

  // Latest, the list the window opens with, holds every article, newest first.
  ASSERT_TRUE(parts.clickSource(QStringLiteral("Latest")));
  ASSERT_TRUE(test::waitUntil([&] {
    return selectableRowTexts(parts.articleList).size() == kFeeds * kArticles;
  })) << selectableRowTexts(parts.articleList).join(u'|').toStdString();
  const QStringList articles = selectableRowTexts(parts.articleList);

  // The first article with the mouse, the next with Space: both are read.
  clickRow(parts.articleList, findRow(parts.articleList->model(), articles[0]));
  pressKey(parts.articleList, Qt::Key_Space);
  --unread[feedOf(articles[0])];
  --unread[feedOf(articles[1])];
  EXPECT_TRUE(waitForUnread(parts, unread)) << describe(countsOf(parts));

  // The next unread article, with the menu's shortcut, and a star for it from the menu.
  pressKey(parts.articleList, Qt::Key_Down, Qt::ControlModifier);
  --unread[feedOf(articles[2])];
  EXPECT_TRUE(waitForUnread(parts, unread)) << describe(countsOf(parts));
  chooseMenuItem(parts.window, QStringLiteral("Item"), QStringLiteral("Mark as Favorite"));
  EXPECT_TRUE(test::waitUntil([&] {
    return parts.sidebarCounter(QStringLiteral("Favorites")) == QStringLiteral("1");
  })) << "Favorites shows \""
      << parts.sidebarCounter(QStringLiteral("Favorites")).toStdString() << "\"";
  EXPECT_TRUE(
      test::waitUntil([] { return StoreContents::allArticleCount(QStringLiteral("starred != nil")) == 1; }));
  EXPECT_EQ(StoreContents::articleCount(feedOf(articles[2]), QStringLiteral("starred != nil")), 1);

  // A handful of unread articles is marked at once; only a great many ask first.
  clickToolbarButton(parts.window, QStringLiteral("Check"));
  for (auto& [title, count] : unread) count = 0;
  EXPECT_TRUE(waitForUnread(parts, unread)) << describe(countsOf(parts)) << "; " << describeWindows();
  EXPECT_FALSE(QApplication::activeModalWidget()) << describeWindows();
  EXPECT_EQ(StoreContents::allArticleCount(QStringLiteral("read == nil")), 0);
  // Reading does not take the star away, and the list keeps every article.
  EXPECT_EQ(parts.sidebarCounter(QStringLiteral("Favorites")), QStringLiteral("1"));
  EXPECT_EQ(selectableRowTexts(parts.articleList), articles);

  ASSERT_TRUE(parts.clickSource(QStringLiteral("Favorites")));
  EXPECT_TRUE(parts.waitForArticles({articles[2]}))
      << selectableRowTexts(parts.articleList).join(u'|').toStdString();
}

TEST(Reading, ArticleShortcutsWorkOnceAMenuHasBeenOpened) {
  FeedFixtures feeds;
  const QString opml = feeds.serveOpml(kPrefix, 1, kArticles);
  MainWindowParts parts;
  // The import opens the File menu while no article is selected.
  ASSERT_NO_FATAL_FAILURE(startWithSubscriptions(opml, parts));
  ASSERT_TRUE(test::waitUntil([&] { return selectableRowTexts(parts.articleList).size() == kArticles; }));

  clickRow(parts.articleList,
           findRow(parts.articleList->model(), selectableRowTexts(parts.articleList).first()));
  pressKey(parts.articleList, Qt::Key_D, Qt::ControlModifier);
  EXPECT_TRUE(test::waitUntil([] {
    return StoreContents::allArticleCount(QStringLiteral("starred != nil")) == 1;
  })) << "Ctrl+D starred nothing";
}

}  // namespace
}  // namespace tidewell::e2e
