// An import of subscriptions with a server that never answers: the other feeds show
// in the sidebar as they come, with the import's progress on the status line, and
// once the import has waited as long as a refresh would, the silent feed is added
// with the mark a refresh gives it.
#include "tests/e2e/support/FeedFixtures.h"
#include "tests/e2e/support/MainWindowParts.h"
#include "tests/e2e/support/Program.h"
#include "tests/e2e/support/StoreContents.h"
#include "tests/e2e/support/UserInput.h"

#include "sidebar/SidebarModel.h"
#include "store/Settings.h"
#include "tests/support/LoopbackHttpServer.h"

#include <gtest/gtest.h>
#include <QLabel>
#include <QMainWindow>
#include <QTreeView>

namespace tidewell::e2e {
namespace {

const QString kPrefix = QStringLiteral("Tide Gauge");
constexpr int kFeeds = 3;
constexpr int kArticles = 2;
// Far longer than any case runs: the answer never comes while the test looks.
constexpr int kTenMinutes = 10 * 60 * 1000;

// A first start with a refresh whose patience is `seconds`, then the file imported.
void importWithASilentFeed(FeedFixtures& feeds, qint64 seconds, MainWindowParts& parts) {
  const QString opml = feeds.serveOpml(kPrefix, kFeeds, kArticles);
  const FixtureFeed silent = FeedFixtures::numbered(kPrefix, 2, kArticles);
  feeds.server().setReply(silent.path, {.status = 200, .body = "<rss/>", .delayMs = kTenMinutes});
  Program::start();
  ASSERT_NO_FATAL_FAILURE(passWelcomeWithoutStarterFeeds());
  parts = MainWindowParts::find();
  activate(parts.window);
  ASSERT_TRUE(Program::waitForStartupRefresh());
  Settings::shared().setDefaultDownloadTimeout(seconds);
  ASSERT_NO_FATAL_FAILURE(importSubscriptions(parts.window, opml));
}

TEST(ImportProgress, FeedsShowAsTheyComeWithTheImportsProgress) {
  FeedFixtures feeds;
  MainWindowParts parts;
  ASSERT_NO_FATAL_FAILURE(importWithASilentFeed(feeds, 600, parts));
  for (const int number : {1, 3}) {
    const FixtureFeed feed = FeedFixtures::numbered(kPrefix, number, kArticles);
    EXPECT_TRUE(test::waitUntil([&] {
      return parts.sidebarCounter(feed.title) == QString::number(kArticles);
    })) << feed.title.toStdString()
        << " never showed while the import waited; " << describeRows(parts.sidebar->model());
  }
  auto* status = parts.window->findChild<QLabel*>(QStringLiteral("statusBarLabel"));
  ASSERT_NE(status, nullptr);
  EXPECT_TRUE(test::waitUntil([status] {
    return status->isVisible() && status->text() == QStringLiteral("Importing subscriptions… 2 of 3");
  })) << "status line: \""
      << status->text().toStdString() << "\"";
  const QString silent = FeedFixtures::numbered(kPrefix, 2, kArticles).title;
  EXPECT_FALSE(findRow(parts.sidebar->model(), silent).isValid()) << "the silent feed was added early";
}

TEST(ImportProgress, AFeedThatNeverAnswersIsAddedWithTheRefreshsMark) {
  FeedFixtures feeds;
  MainWindowParts parts;
  ASSERT_NO_FATAL_FAILURE(importWithASilentFeed(feeds, 1, parts));
  const QString silent = FeedFixtures::numbered(kPrefix, 2, kArticles).title;
  ASSERT_TRUE(test::waitUntil([&] { return findRow(parts.sidebar->model(), silent).isValid(); }))
      << describeRows(parts.sidebar->model());
  EXPECT_TRUE(test::waitUntil([&] {
    return findRow(parts.sidebar->model(), silent).data(SidebarModel::ErrorRole).toString() ==
           QStringLiteral("The feed did not answer in time.");
  })) << findRow(parts.sidebar->model(), silent).data(SidebarModel::ErrorRole).toString().toStdString();
  auto* status = parts.window->findChild<QLabel*>(QStringLiteral("statusBarLabel"));
  ASSERT_NE(status, nullptr);
  EXPECT_TRUE(test::waitUntil([status] { return !status->text().startsWith(QStringLiteral("Importing")); }))
      << "the status line still says \"" << status->text().toStdString() << "\"";
  EXPECT_EQ(StoreContents::feedCount(), kFeeds);
}

}  // namespace
}  // namespace tidewell::e2e
