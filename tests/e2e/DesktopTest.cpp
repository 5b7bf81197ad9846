// Tidewell among the desktop's programs: a logging switch that keeps every
// line out of the Documents folder while it is off, and an article picked in
// the desktop's search, which the search provider hands to the program.
#include "app/AppDelegate.h"
#include "extensions/search/DesktopSearch.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/paths/Paths.h"
#include "platform/runtime/NotificationCenter.h"
#include "refresh/SyncManager.h"
#include "tests/e2e/support/FeedFixtures.h"
#include "tests/e2e/support/MainWindowParts.h"
#include "tests/e2e/support/Program.h"
#include "tests/e2e/support/StoreContents.h"
#include "tests/e2e/support/UserInput.h"

#include <gtest/gtest.h>
#include <QAbstractItemView>
#include <QDir>
#include <QMainWindow>
#include <QPushButton>

#include <atomic>

namespace tidewell::e2e {
namespace {

const FixtureFeed kHarbour{
    QStringLiteral("/harbour.xml"),
    QStringLiteral("Harbour Log"),
    {{QStringLiteral("Spring tide warning"), QStringLiteral("<p>Check your lines.</p>")},
     {QStringLiteral("Ferry timetable changes"), QStringLiteral("<p>Fewer sailings.</p>")}}};

TEST(Logging, NothingReachesTheLogFolderWhileLoggingIsOff) {
  FeedFixtures feeds;
  feeds.serve(kHarbour);
  UserDefaults& defaults = UserDefaults::standard();
  defaults.setBool(false, QStringLiteral("defaultEnableLogging"));
  // With sync on, the start and every refresh are syncs with the sync database.
  defaults.setBool(true, QStringLiteral("defaultUseCloudKit"));
  Program::start();
  ASSERT_NO_FATAL_FAILURE(passWelcomeWithoutStarterFeeds());
  const MainWindowParts parts = MainWindowParts::find();
  activate(parts.window);
  ASSERT_TRUE(Program::waitForStartupRefresh());

  // A feed address handed over from outside, as the share helper hands it.
  AppDelegate::shared().handleArguments(
      {QStringLiteral("feed-tidewell://") + feeds.url(kHarbour).toString()});
  auto* add = waitForWidget<QPushButton>(QStringLiteral("addFeedButton"));
  ASSERT_NE(add, nullptr) << "the address opened no Add Feed sheet; " << describeWindows();
  ASSERT_TRUE(test::waitUntil([add] { return add->isEnabled(); })) << "Add never became possible";
  click(add);
  ASSERT_TRUE(test::waitUntil([] { return StoreContents::articleCount(kHarbour.title) == 2; }))
      << "the feed was never added; " << describeWindows();
  ASSERT_TRUE(test::waitUntil([] { return !SyncManager::shared().syncing(); }));

  std::atomic<int> statusLines = 0;
  const auto observer = NotificationCenter::defaultCenter().addObserver(
      QString(SyncManager::syncStatusUpdateNotification), QVariant(),
      [&statusLines](const Notification&) { ++statusLines; });
  chooseMenuItem(parts.window, QStringLiteral("File"), QStringLiteral("Sync"));
  const bool synced =
      test::waitUntil([&statusLines] { return statusLines > 0 && !SyncManager::shared().syncing(); });
  NotificationCenter::defaultCenter().removeObserver(observer);
  ASSERT_TRUE(synced) << "File > Sync ran no sync";

  EXPECT_EQ(QDir(Paths::documents()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList())
      << "written to the log folder with logging off";
}

// The desktop's search finds an article that the program indexed after its
// sync; picking it starts the real tidewell program, which hands the result to
// this running one, and the window shows the article.
TEST(DesktopSearch, APickedResultOpensTheArticleInTheRunningProgram) {
  FeedFixtures feeds;
  UserDefaults::standard().setBool(true, QStringLiteral("spotlightIndexArticles"));
  const QString opml = feeds.serveOpml(QStringLiteral("Buoy"), 2, 3);
  MainWindowParts parts;
  ASSERT_NO_FATAL_FAILURE(startWithSubscriptions(opml, parts));

  extension::DesktopSearch search({QStringLiteral(TIDEWELL_PROGRAM), QStringLiteral("tidewell-preview")});
  const QStringList terms{QStringLiteral("buoy"), QStringLiteral("2"), QStringLiteral("story"),
                          QStringLiteral("3")};
  QStringList results;
  ASSERT_TRUE(test::waitUntil([&] {
    results = search.results(terms);
    return !results.isEmpty();
  })) << "the articles never reached the search index";
  ASSERT_EQ(results.size(), 1);
  const auto metas = search.metas(results);
  ASSERT_EQ(metas.size(), 1u);
  EXPECT_EQ(metas.front().name, QStringLiteral("Buoy 2 story 3"));

  ASSERT_TRUE(search.activate(results.first()));
  EXPECT_TRUE(test::waitUntil([&] {
    return parts.articleList->currentIndex().data(Qt::DisplayRole).toString() ==
           QStringLiteral("Buoy 2 story 3");
  })) << "the article list shows "
      << selectableRowTexts(parts.articleList).join(u'|').toStdString() << " with "
      << parts.articleList->currentIndex().data(Qt::DisplayRole).toString().toStdString() << " current";
}

}  // namespace
}  // namespace tidewell::e2e
