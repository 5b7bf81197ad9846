// The counts a person reads beside the list: the smart lists' counters in the
// sidebar and the window's title follow the articles a refresh stores while the
// refresh still waits for a slow feed.
#include "refresh/SyncManager.h"
#include "tests/e2e/support/FeedFixtures.h"
#include "tests/e2e/support/MainWindowParts.h"
#include "tests/e2e/support/Program.h"
#include "tests/e2e/support/UserInput.h"
#include "tests/support/LoopbackHttpServer.h"

#include <gtest/gtest.h>
#include <QMainWindow>
#include <QTreeView>

namespace tidewell::e2e {
namespace {

const QString kPrefix = QStringLiteral("Tide Gauge");
const QString kUnreadItems = QStringLiteral("Unread Items");
constexpr int kArticles = 2;

TEST(Counts, TheSmartListsAndTheTitleCountWhatARefreshStoredWhileItStillRuns) {
  FeedFixtures feeds;
  const QString opml = feeds.serveOpml(kPrefix, 2, kArticles);
  MainWindowParts parts;
  ASSERT_NO_FATAL_FAILURE(startWithSubscriptions(opml, parts));
  ASSERT_TRUE(test::waitUntil([&] { return parts.sidebarCounter(kUnreadItems) == QString::number(2 * kArticles); }))
      << describeRows(parts.sidebar->model());
  ASSERT_TRUE(parts.clickSource(kUnreadItems));
  ASSERT_TRUE(parts.waitForTitle(kUnreadItems + QStringLiteral(" — 4 unread")))
      << parts.window->windowTitle().toStdString();

  // One feed has a new article; the other answers only long after the case has looked.
  FixtureFeed grown = FeedFixtures::numbered(kPrefix, 1, kArticles);
  grown.articles.prepend({QStringLiteral("Tide Gauge 1 high water"), QStringLiteral("<p>Higher than forecast.</p>"),
                          {}, {}, QDateTime::currentDateTimeUtc()});
  feeds.serve(grown);
  const FixtureFeed held = FeedFixtures::numbered(kPrefix, 2, kArticles);
  constexpr int kTenMinutes = 10 * 60 * 1000;
  feeds.server().setReply(held.path, {.status = 200, .body = "<rss/>", .delayMs = kTenMinutes});
  ASSERT_TRUE(Program::waitForStartupRefresh());
  pressKey(parts.window, Qt::Key_R, Qt::ControlModifier);

  ASSERT_TRUE(test::waitUntil([&] { return selectableRowTexts(parts.articleList).size() == 2 * kArticles + 1; }))
      << selectableRowTexts(parts.articleList).join(u'|').toStdString();
  EXPECT_TRUE(test::waitUntil([&] { return parts.sidebarCounter(kUnreadItems) == QStringLiteral("5"); }))
      << "the sidebar counts " << parts.sidebarCounter(kUnreadItems).toStdString();
  EXPECT_TRUE(parts.waitForTitle(kUnreadItems + QStringLiteral(" — 5 unread")))
      << parts.window->windowTitle().toStdString();
  EXPECT_TRUE(SyncManager::shared().syncing()) << "the counts waited for the slow feed's refresh to end";
  EXPECT_TRUE(feeds.server().requests(held.path).size() >= 2) << "the held feed was not asked again";
}

}  // namespace
}  // namespace tidewell::e2e
