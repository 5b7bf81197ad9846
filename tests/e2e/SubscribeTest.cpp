// Subscribing: the first start's welcome, a feed added by its address, and a
// list of feeds imported from an OPML file.
#include "tests/e2e/support/FeedFixtures.h"
#include "tests/e2e/support/MainWindowParts.h"
#include "tests/e2e/support/Program.h"
#include "tests/e2e/support/StoreContents.h"
#include "tests/e2e/support/UserInput.h"

#include <gtest/gtest.h>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QTreeView>

#include <algorithm>

namespace tidewell::e2e {
namespace {

// ClickAtOnce presses Add without waiting for the startup refresh; the other waits for it and
// confirms with Return.
enum class AddWith { ClickAtOnce, ReturnAfterTheStartUpRefresh };

// A first start, Ctrl+N, the feed's address typed, then Add: clicked as soon as it
// can be (the store may not have its first folder yet), or Return once the start
// has settled.
void addFeedOnAFirstStart(AddWith how) {
  FeedFixtures feeds;
  const FixtureFeed harbour{
      QStringLiteral("/harbour.xml"),
      QStringLiteral("Harbour Log"),
      {{QStringLiteral("Spring tide warning"), QStringLiteral("<p>Check your lines.</p>"), {}},
       {QStringLiteral("Ferry timetable changes"), QStringLiteral("<p>Fewer sailings.</p>"), {}},
       {QStringLiteral("Lighthouse open day"), QStringLiteral("<p>Record crowd.</p>"), {}}}};
  // The feed is served before the program starts, so its address answers as soon as it is typed.
  feeds.serve(harbour);
  Program::start();
  ASSERT_NO_FATAL_FAILURE(passWelcomeWithoutStarterFeeds());
  const MainWindowParts parts = MainWindowParts::find();
  activate(parts.window);
  if (how == AddWith::ReturnAfterTheStartUpRefresh) {
    ASSERT_TRUE(Program::waitForStartupRefresh());
  }

  pressKey(parts.window, Qt::Key_N, Qt::ControlModifier);
  auto* address = waitForWidget<QLineEdit>(QStringLiteral("feedTextField"));
  ASSERT_NE(address, nullptr) << "Ctrl+N opened no Add Feed sheet";
  typeText(address, feeds.url(harbour).toString());
  auto* add = waitForWidget<QPushButton>(QStringLiteral("addFeedButton"));
  // The failure message names the step that stalled: the Add button never became enabled.
  ASSERT_TRUE(test::waitUntil([add] { return add->isEnabled(); })) << "Add never became possible";
  // What the sheet shows, read back should it stay open.
  const QPointer<QComboBox> folder = address->window()->findChild<QComboBox*>(QStringLiteral("folderButton"));
  const QPointer<QLabel> message = address->window()->findChild<QLabel*>(QStringLiteral("feedBackLabel"));
  if (how == AddWith::ClickAtOnce)
    click(add);
  else
    pressKey(address, Qt::Key_Return);
  // The sheet must disappear; if it stays open, the message reports the chosen folder, how many
  // folders the combo box offers, and the feedback label's text.
  ASSERT_TRUE(waitUntilGone(QStringLiteral("AddFeedViewController")))
      << "the sheet stayed open after Add; " << describeWindows() << "; folder \""
      << (folder ? folder->currentText().toStdString() : "?") << "\" of " << (folder ? folder->count() : -1)
      << "; message \"" << (message ? message->text().toStdString() : "?") << "\"";

  // This returns false when the feed never appears in the sidebar.
  ASSERT_TRUE(parts.clickSource(harbour.title)) << "the feed never showed in the sidebar";
  EXPECT_TRUE(parts.waitForArticles(FeedFixtures::titles(harbour)))
      << selectableRowTexts(parts.articleList).join(u'|').toStdString();
  EXPECT_TRUE(parts.waitForTitle(harbour.title)) << parts.window->windowTitle().toStdString();
  // Exactly one feed and three articles in the store means adding once created no duplicate feed
  // or articles.
  EXPECT_EQ(StoreContents::feedCount(), 1);
  EXPECT_EQ(StoreContents::articleCount(harbour.title), 3);
}

TEST(Subscribe, FirstStartAddsAFeedByItsAddress) {
  addFeedOnAFirstStart(AddWith::ClickAtOnce);
}

TEST(Subscribe, FirstStartAddsAFeedByItsAddressWithReturnOnceTheStartHasSettled) {
  addFeedOnAFirstStart(AddWith::ReturnAfterTheStartUpRefresh);
}

// Imports twenty feeds of three articles each and checks each sidebar counter and a few feeds'
// article lists.
TEST(Subscribe, ImportedFeedsShowTheirCountsAndArticlesWhenClicked) {
  FeedFixtures feeds;
  constexpr int kFeeds = 20;
  constexpr int kArticles = 3;
  const QString opml = feeds.serveOpml(QStringLiteral("Coast Watch"), kFeeds, kArticles);
  MainWindowParts parts;
  ASSERT_NO_FATAL_FAILURE(startWithSubscriptions(opml, parts));
  QStringList titles;
  // The expected titles are rebuilt with FeedFixtures::numbered for 1 to 20, the same numbering
  // serveOpml was given.
  for (int number = 1; number <= kFeeds; ++number)
    titles << FeedFixtures::numbered(QStringLiteral("Coast Watch"), number, kArticles).title;
  // This is built only for the failure message; gtest evaluates streamed text only when the
  // expectation fails.
  const auto counters = [&] {
    QStringList shown;
    for (const QString& title : titles) shown << title + QStringLiteral(": ") + parts.sidebarCounter(title);
    return shown.join(QStringLiteral(", ")).toStdString();
  };
  // Passes once every counter reads "3"; the counter is compared as text, so an empty or missing
  // badge keeps the wait going.
  EXPECT_TRUE(test::waitUntil([&] {
    return std::all_of(titles.begin(), titles.end(), [&](const QString& title) {
      return parts.sidebarCounter(title) == QString::number(kArticles);
    });
  })) << counters()
      << "; " << describeWindows() << "; sidebar: " << describeRows(parts.sidebar->model())
      << "; articles in store: " << StoreContents::allArticleCount(QStringLiteral("sync < 2"))
      << "; requests: " << feeds.requestCount();
  // The store holds exactly twenty feeds, one per OPML entry.
  EXPECT_EQ(StoreContents::feedCount(), kFeeds);

  // Visits feeds 4, 17 and 9 out of sequence; each must show its own three articles and put its
  // title on the window.
  for (const int number : {4, 17, 9}) {
    const FixtureFeed feed = FeedFixtures::numbered(QStringLiteral("Coast Watch"), number, kArticles);
    ASSERT_TRUE(parts.clickSource(feed.title));
    EXPECT_TRUE(parts.waitForArticles(FeedFixtures::titles(feed)))
        << feed.title.toStdString() << ": " << selectableRowTexts(parts.articleList).join(u'|').toStdString();
    EXPECT_TRUE(parts.waitForTitle(feed.title)) << parts.window->windowTitle().toStdString();
  }
}

}  // namespace
}  // namespace tidewell::e2e
