// Feeds that fail or hang: a feed that answers 404 carries the warning mark in
// the sidebar until it answers again, and a feed held for a long time does not
// keep the other feeds' articles back.
#include "tests/e2e/support/FeedFixtures.h"
#include "tests/e2e/support/MainWindowParts.h"
#include "tests/e2e/support/Program.h"
#include "tests/e2e/support/StoreContents.h"
#include "tests/e2e/support/UserInput.h"

#include "sidebar/SidebarModel.h"
#include "tests/support/LoopbackHttpServer.h"

#include <gtest/gtest.h>
#include <QMainWindow>
#include <QTreeView>

namespace tidewell::e2e {
namespace {

const QString kPrefix = QStringLiteral("Pilot Notice");
constexpr int kArticles = 3;

QString warningOf(const MainWindowParts& parts, const QString& title) {
  return findRow(parts.sidebar->model(), title).data(SidebarModel::ErrorRole).toString();
}

// Refreshes with the menu's shortcut once no refresh runs, as a person waits for the last to end.
void refresh(const MainWindowParts& parts) {
  ASSERT_TRUE(Program::waitForStartupRefresh());
  pressKey(parts.window, Qt::Key_R, Qt::ControlModifier);
}

TEST(FeedErrors, AFeedThatStopsAnsweringIsMarkedUntilItAnswersAgain) {
  FeedFixtures feeds;
  const QString opml = feeds.serveOpml(kPrefix, 2, kArticles);
  const FixtureFeed failing = FeedFixtures::numbered(kPrefix, 2, kArticles);
  const QString answering = FeedFixtures::numbered(kPrefix, 1, kArticles).title;
  MainWindowParts parts;
  ASSERT_NO_FATAL_FAILURE(startWithSubscriptions(opml, parts));
  ASSERT_TRUE(test::waitUntil([&] {
    return parts.sidebarCounter(failing.title) == QString::number(kArticles);
  })) << describeRows(parts.sidebar->model());
  EXPECT_TRUE(warningOf(parts, failing.title).isEmpty());

  feeds.server().setReply(failing.path, {404, {{"Content-Type", "text/html"}}, "<h1>Not Found</h1>"});
  const qsizetype asked = feeds.server().requests(failing.path).size();
  ASSERT_NO_FATAL_FAILURE(refresh(parts));
  ASSERT_TRUE(test::waitUntil([&] { return !warningOf(parts, failing.title).isEmpty(); }))
      << "the failing feed shows no warning; asked " << feeds.server().requests(failing.path).size() - asked
      << " times since; " << describeWindows();
  EXPECT_TRUE(warningOf(parts, answering).isEmpty()) << warningOf(parts, answering).toStdString();
  // What it had stays.
  EXPECT_EQ(StoreContents::articleCount(failing.title), kArticles);

  feeds.serve(failing);
  ASSERT_NO_FATAL_FAILURE(refresh(parts));
  EXPECT_TRUE(test::waitUntil([&] { return warningOf(parts, failing.title).isEmpty(); }))
      << "warning \"" << warningOf(parts, failing.title).toStdString() << "\"";
  ASSERT_TRUE(parts.clickSource(failing.title));
  EXPECT_TRUE(parts.waitForArticles(FeedFixtures::titles(failing)))
      << selectableRowTexts(parts.articleList).join(u'|').toStdString();
}

TEST(FeedErrors, AFeedHeldForALongTimeDoesNotHoldTheOthersBack) {
  FeedFixtures feeds;
  constexpr int kFeeds = 4;
  const QString opml = feeds.serveOpml(kPrefix, kFeeds, kArticles);
  const FixtureFeed held = FeedFixtures::numbered(kPrefix, 1, kArticles);
  // Far longer than any case runs: the answer never comes while the test looks.
  constexpr int kTenMinutes = 10 * 60 * 1000;
  feeds.server().setReply(held.path, {.status = 200, .body = "<rss/>", .delayMs = kTenMinutes});
  MainWindowParts parts;
  ASSERT_NO_FATAL_FAILURE(startWithSubscriptions(opml, parts));

  for (int number = 2; number <= kFeeds; ++number) {
    const FixtureFeed feed = FeedFixtures::numbered(kPrefix, number, kArticles);
    EXPECT_TRUE(test::waitUntil([&] {
      return parts.sidebarCounter(feed.title) == QString::number(kArticles);
    })) << feed.title.toStdString()
        << "; " << describeRows(parts.sidebar->model());
  }
  EXPECT_FALSE(feeds.server().requests(held.path).isEmpty()) << "the held feed was never asked for";
  // Still awaited by the import (not stored yet), or stored without articles.
  EXPECT_LE(StoreContents::articleCount(held.title), 0);

  const FixtureFeed answered = FeedFixtures::numbered(kPrefix, 3, kArticles);
  ASSERT_TRUE(parts.clickSource(answered.title));
  EXPECT_TRUE(parts.waitForArticles(FeedFixtures::titles(answered)))
      << selectableRowTexts(parts.articleList).join(u'|').toStdString();
}

}  // namespace
}  // namespace tidewell::e2e
