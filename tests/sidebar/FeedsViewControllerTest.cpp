// The sidebar on the offscreen platform over a real store: rows and counters,
// the filter, folder expansion across a restart, refetches as row changes,
// the debounce, drops, the context menus and the commands that mend faults.
#include "sidebar/FeedCellDelegate.h"
#include "sidebar/FeedsOutlineView.h"
#include "sidebar/FeedsViewController.h"
#include "sidebar/SidebarHooks.h"
#include "sidebar/SidebarModel.h"
#include "sidebar/SlideshowCollection.h"

#include "window/PaneFactory.h"
#include "window/WindowController.h"
#include "window/WindowHooks.h"

#include "mutations/MutationManager.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/runtime/TestClock.h"
#include "refresh/SyncManager.h"
#include "store/Category.h"
#include "store/Channel.h"
#include "store/CoreDataStackManager.h"
#include "store/Item.h"
#include "store/NotificationNames.h"
#include "store/Settings.h"
#include "store/StoragePredicates.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"
#include "tests/support/panes/PlaceholderPanes.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>

namespace tidewell {
namespace {

using test::waitUntil;

// Dereferences the shared stack's main context without a null check. The fixture's helpers insert
// into it, and the tests save it themselves and assert that save() returns false.
ManagedObjectContext& view() {
  return *CoreDataStackManager::shared().managedObjectContext();
}

// Each test starts from a store rebuilt here: a system "Smart Filters" folder with three system
// lists, a News folder with four feeds and a Weather folder with one. The sidebar is built only
// when a test calls makeSidebar or constructs one itself, always with clock_, so anything timed in
// it moves only when the test advances that clock.
class FeedsViewControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ManagedObjectContext& context = view();
    // Deletes every article, feed and folder so no test sees another's rows. The deletions stay
    // pending until the save further down.
    for (const QString& entity : {Item::entity(), Channel::entity(), Category::entity()})
      for (ManagedObject* object : context.fetch(FetchRequest(entity))) context.deleteObject(object);
    // The system folder goes at position 0, ahead of the user folders at 1 and 2. Its lists take
    // positions 0, 1 and 2 from smartPosition_.
    auto* smart = addFolder("Smart Filters", 0, true);
    // The tests expect the first of these lists to be titled "Latest" in the sidebar, not by the
    // guid stored here as its title.
    for (const char* guid : {"Latest Zivi", "Unread Items", "Favorites"}) {
      auto* list = context.insertNewObject<Channel>(Channel::entity());
      list->setGuid(QLatin1String(guid));
      list->setTitle(QLatin1String(guid));
      list->setSystem(true);
      list->setPosition(smartPosition_++);
      list->setChannelCategory(smart);
      // latest_ is set only when the guid equals the store's constant for that list. The
      // newest-articles test selects it and asserts that the selection succeeds.
      if (list->guid() == StorageCommon::latestZiviGuid) latest_ = list;
    }
    news_ = addFolder("News", 1);
    weather_ = addFolder("Weather", 2);
    // news_feeds_[n] sits at position n. Even positions get 3 unread and odd ones 0, so News 0 and
    // News 2 carry the counters: 3 + 3 = 6 for a collapsed News folder, and only those two survive
    // the unread filter.
    for (int position = 0; position < 4; ++position)
      news_feeds_.push_back(
          addFeed(news_, QStringLiteral("News %1").arg(position), position, position % 2 ? 0 : 3));
    // Storm Watch has no unread articles and is Weather's only feed. The full outline is therefore
    // 3 folders + 8 sources = 11 rows.
    storm_ = addFeed(weather_, "Storm Watch", 0, 0);
    // One save commits both the deletions above and the new objects.
    ASSERT_FALSE(context.save());
    // Clears the remembered selection, the filter, the restore flag, iCloud and the mark-read
    // confirmation. A value stored by one test would otherwise decide how the next one starts.
    // Other keys are removed by the tests that set them.
    for (const char* key : {"defaultFilterModus", "defaultLastSelectedRow", "defaultLastSelectedSource",
                            "defaultLastSelectedSourceIsFeed", "defaultRestoreLastSelectedList",
                            "defaultUseCloudKit", "defaultConfirmationMarkAllAsReadQuantity"})
      UserDefaults::standard().removeObjectForKey(QLatin1String(key));
    // Fixed at 1 for every test, so all counters are read under the same setting.
    UserDefaults::standard().setInteger(1, QStringLiteral("defaultSidebarBadgesType"));
    WindowHooks::shared() = WindowHooks();
    // Window code that consults this hook always sees a connection.
    WindowHooks::shared().isConnected = [] { return true; };
    SidebarHooks::shared() = SidebarHooks();
    // QSignalSpy stores signal arguments as QVariant, and the tests read them back with
    // value<ManagedObject*>(). That works only for a registered type.
    qRegisterMetaType<ManagedObject*>();
  }

  void TearDown() override {
    // No change of this test may land in the next one's store.
    SyncManager::shared().serviceQueue().waitUntilAllOperationsAreFinished();
    // The controller is destroyed before the hooks are reset and the leftover boxes deleted.
    sidebar_.reset();
    // A leftover alert or question box would otherwise still be a top-level widget in the next
    // test.
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (qobject_cast<QMessageBox*>(widget)) delete widget;
    // The hooks hold lambdas that capture locals of the test that just ended. Resetting them keeps
    // anything later from calling into freed stack memory.
    WindowHooks::shared() = WindowHooks();
    SidebarHooks::shared() = SidebarHooks();
    // Handles events already queued, such as deferred deletions, before the icon threads are
    // awaited.
    QApplication::processEvents();
    // The feeds of the next test bear the same guids: an icon file written here
    // would be theirs before they ask for one.
    QThreadPool::globalInstance()->waitForDone();
    // Removes every favicon file, not only this test's, since the next test's feeds reuse the same
    // guids.
    for (const QFileInfo& file : QDir(Channel::faviconFolder()).entryInfoList(QDir::Files))
      QFile::remove(file.filePath());
  }

  // The guid is "folder-" plus the title, e.g. "folder-News", which is the form the tests later
  // pass to fetchCategory. Nothing is saved here; callers save.
  Category* addFolder(const QString& title, int position, bool system = false) {
    auto* folder = view().insertNewObject<Category>(Category::entity());
    folder->setGuid(QStringLiteral("folder-") + title);
    folder->setTitle(title);
    folder->setSystem(system);
    folder->setPosition(position);
    return folder;
  }

  Channel* addFeed(Category* folder, const QString& title, int position, qint64 unread) {
    auto* feed = view().insertNewObject<Channel>(Channel::entity());
    feed->setGuid(QStringLiteral("https://example.org/") + title);
    // replace() changes the string it is called on, so it works on a copy rather than on the
    // caller's title.
    feed->setUrl(QStringLiteral("https://example.org/") + QString(title).replace(' ', '-') +
                 QStringLiteral(".xml"));
    feed->setTitle(title);
    feed->setType(QStringLiteral("rss"));
    feed->setSystem(false);
    feed->setSync(0);
    feed->setPosition(position);
    feed->setUnread(unread);
    feed->setChannelCategory(folder);
    return feed;
  }

  // Destroys any previous controller before building the next one, which the tests use as a
  // restart. Only the store and UserDefaults carry state across. Showing it and running events
  // lets the first paint happen, and the startup test relies on that paint.
  void makeSidebar() {
    sidebar_.reset();
    sidebar_ = std::make_unique<FeedsViewController>(nullptr, clock_);
    sidebar_->resize(260, 600);
    sidebar_->show();
    QApplication::processEvents();
  }

  // Reads the model, not the view, two levels deep. Feed titles are indented by two spaces so the
  // tests can write the expected outline as one flat list.
  QStringList titles() const {
    QStringList rows;
    SidebarModel* model = sidebar_->model();
    for (int folder = 0; folder < model->rowCount(); ++folder) {
      const QModelIndex index = model->index(folder, 0);
      rows << index.data().toString();
      for (int feed = 0; feed < model->rowCount(index); ++feed)
        rows << "  " + model->index(feed, 0, index).data().toString();
    }
    return rows;
  }

  // The stored order of a folder's feeds, read on a fresh context.
  static QStringList storedOrder(const QString& folderGuid) {
    auto context = CoreDataStackManager::shared().newBackgroundContext();
    QStringList order;
    context->performAndWait([&] {
      for (ManagedObject* object :
           context->fetch(FetchRequest(Channel::entity(), {}, {SortDescriptor("position", true)}))) {
        auto* feed = qobject_cast<Channel*>(object);
        // Feeds of other folders, and feeds with no folder, are skipped.
        if (feed->channelCategory() && feed->channelCategory()->guid() == folderGuid)
          order << QStringLiteral("%1:%2").arg(*feed->title()).arg(feed->position().value_or(-1));
      }
    });
    return order;
  }

  // Returns the first visible top-level message box with that object name, or nullptr. The boxes
  // come up asynchronously, so callers poll this through waitUntil.
  static QMessageBox* sheet(const QString& name) {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(widget);
          box && box->objectName() == name && box->isVisible())
        return box;
    return nullptr;
  }

  // Clicks the first button whose text matches exactly. FAIL() returns only from this helper, so
  // the calling test goes on after recording the failure.
  static void press(QMessageBox* box, const QString& text) {
    for (QAbstractButton* button : box->buttons())
      if (button->text() == text) return button->click();
    FAIL() << "no button " << text.toStdString();
  }

  // Shared by every controller and window the tests build, so each one's timers move only on
  // clock_.advance.
  TestClock clock_;
  std::unique_ptr<FeedsViewController> sidebar_;
  // Counts the smart lists' positions as SetUp creates them.
  int smartPosition_ = 0;
  Channel* latest_ = nullptr;
  Category* news_ = nullptr;
  Category* weather_ = nullptr;
  // Index n is the feed at position n in News.
  std::vector<Channel*> news_feeds_;
  Channel* storm_ = nullptr;
};

// A start reads as many sources as the tallest window shows; the rest come after
// the first paint, or at once when one of them is to be selected.
TEST_F(FeedsViewControllerTest, AStartReadsTheFirstSourcesAndTheRestAfterItsFirstPaint) {
  // A fourth folder with 200 feeds, each with one unread article. The outline becomes far taller
  // than any window.
  Category* many = addFolder("Many", 3);
  std::vector<Channel*> feeds;
  for (int position = 0; position < 200; ++position)
    feeds.push_back(
        addFeed(many, QStringLiteral("Many %1").arg(position, 3, 10, QLatin1Char('0')), position, 1));
  ASSERT_FALSE(view().save());
  // 3 smart lists + 4 News feeds + Storm Watch + 200 = 208 sources. fetchedCount() is compared
  // against this, so it counts sources without folders.
  const int everything = 3 + 4 + 1 + 200;

  // Not shown: no paint, so the late sources wait until one is asked for.
  sidebar_ = std::make_unique<FeedsViewController>(nullptr, clock_);
  EXPECT_TRUE(sidebar_->model()->isPartial());
  EXPECT_LT(sidebar_->model()->fetchedCount(), everything);
  // Row 0 is the Smart Filters folder, so row 1 is its first list.
  EXPECT_EQ(sidebar_->selectedRow(), 1);
  // Selecting a source that has not been read yet makes the model read the rest at once.
  EXPECT_TRUE(sidebar_->selectSource(feeds.back()));
  EXPECT_FALSE(sidebar_->model()->isPartial());
  EXPECT_EQ(sidebar_->model()->fetchedCount(), everything);
  EXPECT_EQ(sidebar_->model()->objectAt(sidebar_->outlineView()->currentIndex()), feeds.back());

  // Shown: the rest follow the first paint; the rows read first and the selection stay.
  makeSidebar();
  // Captured right after the first show, while the late sources may still be missing.
  const QStringList first = titles();
  ASSERT_TRUE(waitUntil([&] { return !sidebar_->model()->isPartial(); }));
  EXPECT_EQ(sidebar_->model()->fetchedCount(), everything);
  // The rows read first keep their order at the top once the rest arrive.
  EXPECT_EQ(titles().mid(0, first.size()), first);
  EXPECT_TRUE(titles().contains("  Many 199"));

  // A remembered row among the late sources is restored at the start, as stored
  // by versions that kept only the row,
  UserDefaults::standard().setBool(true, QStringLiteral("defaultRestoreLastSelectedList"));
  // Leaves only the row key, as an older store would have it.
  UserDefaults::standard().removeObjectForKey(QStringLiteral("defaultLastSelectedSource"));
  // With every folder expanded, four folder rows and 208 source rows give rows 0 to 211. The last
  // feed, "Many 199", is row 208 + 4 - 1 = 211.
  const int lastRow = everything + 4 - 1;  // four folder rows above
  UserDefaults::standard().setInteger(lastRow, QStringLiteral("defaultLastSelectedRow"));
  // Never shown, so the restore checked below already happens during construction.
  sidebar_ = std::make_unique<FeedsViewController>(nullptr, clock_);
  EXPECT_EQ(sidebar_->selectedRow(), lastRow);
  EXPECT_EQ(sidebar_->model()->objectAt(sidebar_->outlineView()->currentIndex()), feeds.back());
  // and so is a remembered source among them.
  UserDefaults::standard().setObject(*feeds[180]->guid(), QStringLiteral("defaultLastSelectedSource"));
  UserDefaults::standard().setBool(true, QStringLiteral("defaultLastSelectedSourceIsFeed"));
  sidebar_ = std::make_unique<FeedsViewController>(nullptr, clock_);
  EXPECT_EQ(sidebar_->model()->objectAt(sidebar_->outlineView()->currentIndex()), feeds[180]);
}

TEST_F(FeedsViewControllerTest, ListsFoldersAndFeedsWithCountersAndFollowsTheFilter) {
  makeSidebar();
  // Fatal mode aborts the test at the first breach of the item model rules, including during the
  // refetches below.
  QAbstractItemModelTester tester(sidebar_->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  EXPECT_EQ(titles(),
            (QStringList{"Smart Filters", "  Latest", "  Unread Items", "  Favorites", "News",
                         "  News 0", "  News 1", "  News 2", "  News 3", "Weather", "  Storm Watch"}));
  EXPECT_EQ(sidebar_->selectedRow(), 1);  // the first smart list at launch
  const QModelIndex news0 = sidebar_->model()->indexOf(news_feeds_[0]);
  EXPECT_EQ(news0.data(SidebarModel::CounterRole).toString(), "3");
  const QModelIndex news = sidebar_->model()->indexOf(news_);
  EXPECT_EQ(news.data(SidebarModel::CounterRole).toString(), "");  // an open folder shows its feeds' counters
  sidebar_->outlineView()->collapse(news);
  // Collapsed, the folder sums its feeds: 3 + 0 + 3 + 0 = 6.
  EXPECT_EQ(news.data(SidebarModel::CounterRole).toString(), "6");
  sidebar_->outlineView()->expand(news);

  // Mode 1 is the unread filter. Both the setting and the refetch argument are changed.
  Settings::shared().setDefaultFilterModus(1);
  // Weather disappears because Storm Watch has 0 unread. News keeps only its even-positioned
  // feeds, and the smart lists stay.
  sidebar_->refetchOutline(1);
  EXPECT_EQ(titles(), (QStringList{"Smart Filters", "  Latest", "  Unread Items", "  Favorites", "News",
                                   "  News 0", "  News 2"}));
  // The feed whose last unread article the user is reading stays until the next refetch.
  sidebar_->model()->refetch(news_feeds_[1]);
  EXPECT_TRUE(titles().contains("  News 1"));
  // A refetch with no argument applies the filter to that feed too.
  sidebar_->model()->refetch();
  EXPECT_FALSE(titles().contains("  News 1"));
  Settings::shared().setDefaultFilterModus(0);
  sidebar_->refetchOutline(0);
  // Back to the 11 rows of the full outline.
  EXPECT_EQ(titles().size(), 11);
}

// A folder without feeds (new, or left by its last feed) keeps its place among the
// folders while all sources show; the unread and starred filters leave it out.
TEST_F(FeedsViewControllerTest, AFolderWithoutFeedsShowsInItsPlaceUntilDeleted) {
  // Its guid is "folder-Between" but its title is Harbour. It shares position 1 with News, and the
  // expected outline puts it first.
  addFolder("Between", 1)->setTitle(QStringLiteral("Harbour"));  // ties with News, sorts first by title
  // Position 9 puts it after Weather, at the end of the outline.
  addFolder("Last", 9);
  ASSERT_FALSE(view().save());
  makeSidebar();
  QAbstractItemModelTester tester(sidebar_->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  EXPECT_EQ(titles(), (QStringList{"Smart Filters", "  Latest", "  Unread Items", "  Favorites", "Harbour",
                                   "News", "  News 0", "  News 1", "  News 2", "  News 3", "Weather",
                                   "  Storm Watch", "Last"}));

  // Weather's only feed moves out: the folder stays, empty.
  storm_->setChannelCategory(news_);
  ASSERT_FALSE(view().save());
  sidebar_->model()->refetch();
  EXPECT_TRUE(titles().contains("Weather"));
  // The folder row stays with no children at all.
  EXPECT_FALSE(sidebar_->model()->hasChildren(sidebar_->model()->indexOf(weather_)));

  Settings::shared().setDefaultFilterModus(1);
  sidebar_->refetchOutline(1);
  // The unread filter hides both feedless folders.
  EXPECT_FALSE(titles().contains("Weather"));
  EXPECT_FALSE(titles().contains("Last"));
  Settings::shared().setDefaultFilterModus(0);
  sidebar_->refetchOutline(0);
  // Switching back to all sources brings them back at their places.
  EXPECT_TRUE(titles().contains("Last"));
}

// Folder deletion from the sidebar: one with feeds is refused with the reason, an
// empty one goes after the question.
TEST_F(FeedsViewControllerTest, AnEmptyFolderIsDeletedAfterTheQuestionAndOneWithFeedsIsRefused) {
  Category* empty = addFolder("Empty", 5);
  ASSERT_FALSE(view().save());
  makeSidebar();
  ASSERT_TRUE(sidebar_->selectSource(news_));
  // DeleteFeed is the same command for feeds and folders. Here it targets a folder that still has
  // four feeds.
  sidebar_->perform(SourcesPane::Command::DeleteFeed);
  QMessageBox* refusal = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (refusal = sheet("sidebarAlert")) != nullptr; }));
  EXPECT_EQ(refusal->text(), QStringLiteral("Only empty folders can be deleted"));
  // Closing the refusal must not lead to the deletion question.
  refusal->accept();
  EXPECT_EQ(sheet("deleteFolderSheet"), nullptr);

  ASSERT_TRUE(sidebar_->selectSource(empty));
  sidebar_->perform(SourcesPane::Command::DeleteFeed);
  QMessageBox* question = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (question = sheet("deleteFolderSheet")) != nullptr; }));
  // The question names the folder in quotes.
  EXPECT_TRUE(question->text().contains("'Empty'"));
  press(question, "Delete");
  // The row only goes away once a store notification comes and its debounced refetch runs. Each
  // poll advances the clock a second so that refetch can fire.
  NotificationCenter::defaultCenter().post(NotificationName::feedsUpdated);
  EXPECT_TRUE(waitUntil([&] {
    clock_.advance(1000);
    return !titles().contains("Empty");
  })) << titles().join(u',').toStdString();
  // Only the deleted folder leaves the outline.
  EXPECT_TRUE(titles().contains("News"));
}

TEST_F(FeedsViewControllerTest, ACollapsedFolderStaysCollapsedAfterARestartAndTheSelectionIsKept) {
  // Without this flag the restart below would start at the first smart list.
  UserDefaults::standard().setBool(true, QStringLiteral("defaultRestoreLastSelectedList"));
  makeSidebar();
  ASSERT_TRUE(sidebar_->selectSource(storm_));
  const int stormRow = sidebar_->selectedRow();
  const QModelIndex news = sidebar_->model()->indexOf(news_);
  sidebar_->outlineView()->collapse(news);
  // Collapsing sets the folder's standard flag on the main context at once. The test then waits
  // for the flag to reach the store.
  EXPECT_EQ(news_->standard(), true);
  // Polls a fresh background context until the flag is saved, because the restart reads it from
  // the store.
  ASSERT_TRUE(waitUntil([] {
    auto context = CoreDataStackManager::shared().newBackgroundContext();
    bool collapsed = false;
    context->performAndWait([&] {
      collapsed =
          MutationManager::fetchCategory(QStringLiteral("folder-News"), context.get())->standard() == true;
    });
    return collapsed;
  }));
  const int rowAfterCollapse = sidebar_->selectedRow();
  // The four News feed rows vanish above Storm Watch. Its row drops from 10 (folder, three lists,
  // News, four feeds, Weather) to 6, and it stays selected.
  EXPECT_EQ(rowAfterCollapse, stormRow - 4);
  sidebar_->hide();  // the pane disappears as the program quits

  // The restart reads the collapsed flag and the chosen source back from the store and
  // UserDefaults.
  makeSidebar();
  EXPECT_FALSE(sidebar_->outlineView()->isExpanded(sidebar_->model()->indexOf(news_)));
  EXPECT_TRUE(sidebar_->outlineView()->isExpanded(sidebar_->model()->indexOf(weather_)));
  EXPECT_EQ(sidebar_->selectedObject(), storm_);
}

TEST_F(FeedsViewControllerTest, TheSourceChosenLastIsShownAtTheNextStartWhereverItsRowIs) {
  UserDefaults::standard().setBool(true, QStringLiteral("defaultRestoreLastSelectedList"));
  makeSidebar();
  // A feed whose folder is then collapsed over it: it has no row, but it is still the one chosen.
  ASSERT_TRUE(sidebar_->selectSource(news_feeds_[2]));
  sidebar_->outlineView()->collapse(sidebar_->model()->indexOf(news_));
  // The collapse takes effect while the feed is selected and hidden inside it.
  ASSERT_EQ(news_->standard(), true);
  // A refetch keeps the choice and leaves the folder closed.
  sidebar_->refetchOutline(0);
  EXPECT_EQ(sidebar_->selectedObject(), news_feeds_[2]);
  EXPECT_FALSE(sidebar_->outlineView()->isExpanded(sidebar_->model()->indexOf(news_)));
  EXPECT_EQ(news_->standard(), true);
  sidebar_->hide();
  makeSidebar();
  EXPECT_EQ(sidebar_->selectedObject(), news_feeds_[2]);
  // At startup the folder opens to show the chosen feed, but its stored flag keeps saying
  // collapsed.
  EXPECT_TRUE(sidebar_->outlineView()->isExpanded(sidebar_->model()->indexOf(news_)));
  EXPECT_EQ(news_->standard(), true) << "showing the chosen feed is no choice to keep the folder open";

  // A source added above it moves its row; it is still the one shown.
  addFeed(news_, QStringLiteral("News early"), -1, 0);
  ASSERT_FALSE(view().save());
  sidebar_->hide();
  makeSidebar();
  EXPECT_EQ(sidebar_->selectedObject(), news_feeds_[2]);

  // One deleted meanwhile leaves the start at the first smart list.
  ASSERT_TRUE(sidebar_->selectSource(storm_));
  sidebar_->hide();
  // The controller is gone before the feed is deleted. Only the remembered choice still names it.
  sidebar_.reset();
  view().deleteObject(storm_);
  ASSERT_FALSE(view().save());
  makeSidebar();
  // The chosen source no longer exists, so the start falls back to row 1.
  EXPECT_EQ(sidebar_->selectedRow(), 1);

  // With restoring off the start is there too.
  ASSERT_TRUE(sidebar_->selectSource(news_feeds_[1]));
  sidebar_->hide();
  // The chosen feed is still stored, but with restoring off it is ignored.
  UserDefaults::standard().setBool(false, QStringLiteral("defaultRestoreLastSelectedList"));
  makeSidebar();
  EXPECT_EQ(sidebar_->selectedRow(), 1);
}

TEST_F(FeedsViewControllerTest, ABurstOfStoreNotificationsCostsOneRefetchASecondAfterTheLast) {
  makeSidebar();
  // outlineRefetched is counted, not the model's signals, so only full refetches count.
  QSignalSpy refetches(sidebar_.get(), &FeedsViewController::outlineRefetched);
  // Ten posts 50 ms apart. The last one comes at 450 ms, and the loop ends at 500 ms.
  for (int count = 0; count < 10; ++count) {
    NotificationCenter::defaultCenter().post(NotificationName::itemUpdated);
    QApplication::processEvents();
    clock_.advance(50);
    QApplication::processEvents();
  }
  // The clock is at 1400 ms, 950 ms after the last post. Every post restarted the wait, so nothing
  // has fired yet.
  clock_.advance(900);
  QApplication::processEvents();
  EXPECT_EQ(refetches.count(), 0);
  // Now 1050 ms after the last post, which passes the one-second wait.
  clock_.advance(100);
  ASSERT_TRUE(waitUntil([&] { return refetches.count() == 1; }));
  // A further pass of events brings no second refetch.
  QApplication::processEvents();
  EXPECT_EQ(refetches.count(), 1);
}

TEST_F(FeedsViewControllerTest, AFeedSavedInTheBackgroundArrivesAsOneInsertedRowWithoutAReset) {
  makeSidebar();
  // The test later checks that this selection survives the incremental update.
  ASSERT_TRUE(sidebar_->selectSource(news_feeds_[1]));
  SidebarModel* model = sidebar_->model();
  QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
  QSignalSpy resets(model, &QAbstractItemModel::modelReset);
  QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
  // A separate background context saves through the store, and the main context learns of it only
  // by merging.
  auto context = CoreDataStackManager::shared().newBackgroundContext();
  context->performAndWait([&] {
    auto* folder = MutationManager::fetchCategory(QStringLiteral("folder-Weather"), context.get());
    auto* feed = context->insertNewObject<Channel>(Channel::entity());
    feed->setGuid(QStringLiteral("https://example.org/fog"));
    feed->setTitle(QStringLiteral("Fog Horn"));
    feed->setSystem(false);
    // Position 1 puts Fog Horn after Storm Watch, which is at 0.
    feed->setPosition(1);
    feed->setUnread(2);
    feed->setChannelCategory(folder);
    MutationManager::fetchChannel(storm_->guid().value(), context.get())->setUnread(5);
    // ASSERT_FALSE inside the lambda returns only from the lambda. A failed save is recorded, and
    // the test goes on.
    ASSERT_FALSE(context->save());
  });
  NotificationCenter::defaultCenter().post(NotificationName::feedsUpdated);
  // The spy is created after the post but before any events run. The refetch it waits for has not
  // happened yet.
  QSignalSpy refetches(sidebar_.get(), &FeedsViewController::outlineRefetched);
  QApplication::processEvents();  // the observer runs on the main queue
  // Advances past the one-second debounce so the refetch runs.
  clock_.advance(1000);
  ASSERT_TRUE(waitUntil([&] { return refetches.count() == 1; }));
  ASSERT_EQ(inserted.count(), 1);
  // One row inserted at row 1 under Weather, after Storm Watch, with no reset and no removal.
  EXPECT_EQ(inserted[0][1].toInt(), 1);
  EXPECT_EQ(inserted[0][0].value<QModelIndex>(), model->indexOf(weather_));
  EXPECT_EQ(removed.count(), 0);
  EXPECT_EQ(resets.count(), 0);
  // Storm Watch's counter changes, so at least one dataChanged is emitted.
  EXPECT_GE(changed.count(), 1);  // the storm's counter
  EXPECT_EQ(model->indexOf(storm_).data(SidebarModel::CounterRole).toString(), "5");
  EXPECT_EQ(sidebar_->selectedObject(), news_feeds_[1]);
}

TEST_F(FeedsViewControllerTest, DropsRenumberTheFolderAndInvalidOnesAreRefused) {
  makeSidebar();
  SidebarModel* model = sidebar_->model();
  const QModelIndex news = model->indexOf(news_);
  const QModelIndex smart = model->index(0, 0);

  // Neither a smart list nor its system folder can start a drag.
  EXPECT_FALSE(sidebar_->startDrag(model->index(1, 0, smart)));  // a smart list
  EXPECT_FALSE(sidebar_->startDrag(smart));                      // "Smart Filters"
  ASSERT_TRUE(sidebar_->startDrag(model->indexOf(news_feeds_[0])));
  // Row -1 with the feed's own index means a drop onto the dragged feed itself, which is refused.
  EXPECT_FALSE(sidebar_->validateDrop(-1, model->indexOf(news_feeds_[0])));  // onto itself
  // Nothing may be dropped into the smart lists' folder.
  EXPECT_FALSE(sidebar_->validateDrop(1, smart));
  // A feed cannot be dropped among the folders at the root.
  EXPECT_FALSE(sidebar_->validateDrop(2, QModelIndex()));
  EXPECT_TRUE(sidebar_->validateDrop(3, news));

  // While syncing, a drop that passed validation is still refused.
  SyncManager::shared().setSyncing(true);
  EXPECT_FALSE(sidebar_->acceptDrop(3, news));
  SyncManager::shared().setSyncing(false);
  ASSERT_TRUE(sidebar_->acceptDrop(3, news));
  sidebar_->endDrag();
  // Index 3 counts rows before the feed leaves: News 0 lands between News 2 and News 3, and once
  // it is removed from row 0 it sits at row 2. The model shows this before anything is saved.
  EXPECT_EQ(model->index(2, 0, news).data().toString(), "News 0");  // moved at once, before the store
  EXPECT_TRUE(waitUntil([] {
    // The folder is renumbered in its new order from 0: News 1, News 2, News 0, News 3.
    return storedOrder(QStringLiteral("folder-News")) ==
           QStringList{"News 1:0", "News 2:1", "News 0:2", "News 3:3"};
  })) << storedOrder(QStringLiteral("folder-News")).join(' ').toStdString();

  // A folder dropped at root index 1 becomes the first user folder.
  ASSERT_TRUE(sidebar_->startDrag(model->indexOf(weather_)));
  // Row 0 of the root is Smart Filters, so root index 1 puts Weather ahead of News.
  ASSERT_TRUE(sidebar_->acceptDrop(1, QModelIndex()));
  EXPECT_EQ(model->index(1, 0).data().toString(), "Weather");
  // Polls the store until Weather's position is below News's.
  EXPECT_TRUE(waitUntil([] {
    auto context = CoreDataStackManager::shared().newBackgroundContext();
    qint64 weather = 0, news = 0;
    context->performAndWait([&] {
      weather = MutationManager::fetchCategory("folder-Weather", context.get())->position().value_or(0);
      news = MutationManager::fetchCategory("folder-News", context.get())->position().value_or(0);
    });
    return weather < news;
  }));

  ASSERT_TRUE(sidebar_->startDrag(model->indexOf(storm_)));
  // Index 3 puts Storm Watch after News 0. In the renumbered folder that is position 3, ahead of
  // News 3 at 4.
  ASSERT_TRUE(sidebar_->acceptDrop(3, model->indexOf(news_)));
  EXPECT_TRUE(
      waitUntil([] { return storedOrder(QStringLiteral("folder-News")).value(3) == "Storm Watch:3"; }));

  // Under the unread filter a drop only asks to switch to all sources.
  Settings::shared().setDefaultFilterModus(1);
  ASSERT_TRUE(sidebar_->startDrag(model->indexOf(news_feeds_[0])));
  // The drop is refused; it only brings up the question.
  EXPECT_FALSE(sidebar_->acceptDrop(0, model->indexOf(news_)));
  QMessageBox* ask = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (ask = sheet("switchFilterSheet")) != nullptr; }));
  // The button switches the setting back to all sources.
  press(ask, "Show All Items");
  EXPECT_EQ(Settings::shared().defaultFilterModus(), 0);
}

TEST_F(FeedsViewControllerTest, ContextMenusFollowTheValidationTable) {
  // A twitter feed gets a reduced menu.
  news_feeds_[2]->setType(QStringLiteral("twitter"));
  ASSERT_FALSE(view().save());
  makeSidebar();
  SidebarModel* model = sidebar_->model();
  // Collects the object names of enabled, non-separator actions. The checks below compare those
  // names, not the visible texts.
  auto enabled = [](QMenu* menu) {
    QStringList names;
    for (QAction* action : menu->actions())
      if (!action->isSeparator() && action->isEnabled()) names << action->objectName();
    return names;
  };
  // The Smart Filters folder has no menu at all.
  EXPECT_EQ(sidebar_->contextMenuFor(model->index(0, 0)), nullptr);
  // contextMenuFor hands the caller ownership of the menu, so each one is held in a unique_ptr.
  std::unique_ptr<QMenu> smart(sidebar_->contextMenuFor(model->index(2, 0, model->index(0, 0))));
  EXPECT_TRUE(enabled(smart.get()).isEmpty());

  std::unique_ptr<QMenu> feed(sidebar_->contextMenuFor(model->indexOf(news_feeds_[0])));
  EXPECT_EQ(sidebar_->selectedObject(), news_feeds_[0]);  // a right click selects
  EXPECT_TRUE(enabled(feed.get()).contains("Raw Source"));
  // The iCloud key was removed in SetUp, so Resync is not enabled.
  EXPECT_FALSE(enabled(feed.get()).contains("Resync"));  // iCloud off
  EXPECT_TRUE(enabled(feed.get()).contains("Move to"));
  // The first submenu found is "Move to".
  QMenu* moveTo = feed->findChild<QMenu*>();
  ASSERT_TRUE(moveTo);
  // One entry per user folder, News then Weather.
  ASSERT_EQ(moveTo->actions().size(), 2);
  // The feed's current folder is checked and disabled, so it cannot be chosen as a destination.
  EXPECT_TRUE(moveTo->actions()[0]->isChecked());
  EXPECT_FALSE(moveTo->actions()[0]->isEnabled());

  std::unique_ptr<QMenu> twitter(sidebar_->contextMenuFor(model->indexOf(news_feeds_[2])));
  // The twitter feed gets neither the raw source nor the view options.
  EXPECT_FALSE(enabled(twitter.get()).contains("Raw Source"));
  EXPECT_FALSE(enabled(twitter.get()).contains("View Options"));

  // The window opens a feed's view options when the sidebar asks for them.
  std::unique_ptr<QMenu> options(sidebar_->contextMenuFor(model->indexOf(news_feeds_[1])));
  QSignalSpy asked(sidebar_.get(), &SourcesPane::viewOptionsRequested);
  // The action is looked up by its object name and triggered directly.
  options->findChild<QAction*>(QStringLiteral("View Options"))->trigger();
  ASSERT_EQ(asked.count(), 1);
  EXPECT_EQ(asked.at(0).at(0).value<ManagedObject*>(), news_feeds_[1]);

  std::unique_ptr<QMenu> folder(sidebar_->contextMenuFor(model->indexOf(news_)));
  EXPECT_TRUE(enabled(folder.get()).contains("Sort Feeds by Title"));

  // "Move to" moves the feed into the chosen folder.
  std::unique_ptr<QMenu> again(sidebar_->contextMenuFor(model->indexOf(news_feeds_[0])));
  // The second entry is Weather. News 0 is expected there at position 0.
  again->findChild<QMenu*>()->actions()[1]->trigger();
  EXPECT_TRUE(waitUntil([] { return storedOrder(QStringLiteral("folder-Weather")).contains("News 0:0"); }));
}

TEST_F(FeedsViewControllerTest, DeletingAfterConfirmationRemovesTheFeedAndSmartListsCannotBeDeleted) {
  makeSidebar();
  sidebar_->perform(SourcesPane::Command::DeleteFeed);  // row 1, a smart list
  // Runs events in case a question were to come up. None may appear for a smart list.
  QApplication::processEvents();
  EXPECT_EQ(sheet("deleteFeedSheet"), nullptr);

  ASSERT_TRUE(sidebar_->selectSource(news_feeds_[3]));
  sidebar_->perform(SourcesPane::Command::DeleteFeed);
  QMessageBox* confirm = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (confirm = sheet("deleteFeedSheet")) != nullptr; }));
  // The question names the feed in quotes.
  EXPECT_TRUE(confirm->text().contains("'News 3'"));
  press(confirm, "Delete");
  // Only three feeds remain in News in the store.
  EXPECT_TRUE(waitUntil([] { return storedOrder(QStringLiteral("folder-News")).size() == 3; }));
  // The row goes away only through the notification and its debounced refetch, hence the post and
  // the advance by a second.
  NotificationCenter::defaultCenter().post(NotificationName::feedsUpdated);
  QApplication::processEvents();
  clock_.advance(1000);
  EXPECT_TRUE(waitUntil([&] { return !titles().contains("  News 3"); }));
  EXPECT_TRUE(
      waitUntil([&] { return sidebar_->selectedRow() == 1; }));  // the lost selection falls back to row 1
}

TEST_F(FeedsViewControllerTest, ResyncStopsMergingOnlyOnceQueuedAndRestoresItOnTheMainThread) {
  // With CloudKit on, Resync is offered.
  UserDefaults::standard().setBool(true, QStringLiteral("defaultUseCloudKit"));
  makeSidebar();
  ASSERT_TRUE(sidebar_->selectSource(storm_));
  ManagedObjectContext& context = view();
  // The main context merges changes from its parent before the command runs.
  ASSERT_TRUE(context.automaticallyMergesChangesFromParent());

  struct Outcome {
    const char* name;
    bool queues;
  };
  // Refused: the hook returns false without calling queued. Queued: it calls queued and keeps
  // finished to call later from another thread.
  for (const Outcome outcome : {Outcome{"refused", false}, Outcome{"queued and finished", true}}) {
    std::function<void()> finish;
    std::atomic<bool> mergingWhileQueued{true};
    // finish and mergingWhileQueued are captured by reference and live for one round of the loop.
    // The hook is replaced in the next round, and TearDown resets it.
    SidebarHooks::shared().resyncFeed = [&](const Channel&, std::function<void()> queued,
                                            std::function<void()> finished) {
      if (!outcome.queues) return false;
      queued();
      // Read right after queued() returns, so merging must already be off by then.
      mergingWhileQueued = view().automaticallyMergesChangesFromParent();
      finish = finished;
      return true;
    };
    sidebar_->perform(SourcesPane::Command::Resync);
    QMessageBox* confirm = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (confirm = sheet("resyncSheet")) != nullptr; })) << outcome.name;
    press(confirm, "Resync");
    QApplication::processEvents();
    if (!outcome.queues) {
      // A refused resync never turns merging off.
      EXPECT_TRUE(context.automaticallyMergesChangesFromParent()) << outcome.name;
      continue;
    }
    EXPECT_FALSE(mergingWhileQueued);
    EXPECT_FALSE(context.automaticallyMergesChangesFromParent());
    // Created before finish runs, so the reload it triggers is counted.
    QSignalSpy reloads(sidebar_.get(), &SourcesPane::sourceSelected);
    std::thread worker(finish);  // the operation ends on its own queue
    // Joining guarantees that finish has fully returned before the checks.
    worker.join();
    EXPECT_FALSE(context.automaticallyMergesChangesFromParent());  // only the main queue turns it back on
    // Merging comes back on only once the main event loop has run, which waitUntil allows.
    ASSERT_TRUE(waitUntil([&] { return context.automaticallyMergesChangesFromParent(); }));
    // Exactly one reload of the selected source follows.
    EXPECT_TRUE(waitUntil([&] { return reloads.count() == 1; }));
  }
}

TEST_F(FeedsViewControllerTest, OpensOnlyWebAddressesAndShowsTheInvalidLinkAlertOtherwise) {
  storm_->setWebsite(QStringLiteral("https://storm.example/"));
  // Both of News 0's addresses use non-web schemes, so the check holds whichever of the two the
  // command reads.
  news_feeds_[0]->setWebsite(QStringLiteral("javascript:alert(1)"));
  news_feeds_[0]->setUrl(QStringLiteral("file:///etc/passwd"));
  ASSERT_FALSE(view().save());
  QList<QUrl> opened;
  // Records the URLs instead of opening them, and reports success.
  WindowHooks::shared().openURL = [&](const QUrl& url) {
    opened << url;
    return true;
  };
  makeSidebar();
  ASSERT_TRUE(sidebar_->selectSource(storm_));
  sidebar_->perform(SourcesPane::Command::OpenWebsite);
  ASSERT_TRUE(sidebar_->selectSource(news_feeds_[0]));
  sidebar_->perform(SourcesPane::Command::OpenWebsite);
  // Only the https address was passed on.
  EXPECT_EQ(opened, QList<QUrl>{QUrl("https://storm.example/")});
  // The refused address brings up the sidebar's alert instead.
  EXPECT_TRUE(waitUntil([] { return sheet("sidebarAlert") != nullptr; }));
}

TEST_F(FeedsViewControllerTest, TheSourceViewerOpensTheWrittenTextAndReportsAFailedWrite) {
  test::LoopbackHttpServer server;
  // The loopback server serves the feed body that the viewer must write out.
  server.setReply("/storm.xml", {200, {{"Content-Type", "application/rss+xml"}}, "<rss>storm</rss>"});
  storm_->setUrl(server.url("/storm.xml").toString());
  ASSERT_FALSE(view().save());
  QList<QUrl> opened;
  WindowHooks::shared().openURL = [&](const QUrl& url) {
    opened << url;
    return true;
  };
  makeSidebar();
  ASSERT_TRUE(sidebar_->selectSource(storm_));
  // Downloads the feed, writes it to a file and passes the file's URL to the openURL hook.
  sidebar_->showRawSource();
  ASSERT_TRUE(waitUntil([&] { return opened.size() == 1; }));
  QFile written(opened[0].toLocalFile());
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  // Only the tail is checked: an empty line, then the body as served.
  EXPECT_TRUE(written.readAll().endsWith("\n\n<rss>storm</rss>"));

  // A cache folder that cannot be made: the alert instead of nothing.
  const QString blocker = test::makeTempFolder() + "/file";
  // A regular file at this path means the caches folder cannot be created there.
  QFile(blocker).open(QIODevice::WriteOnly);
  // The previous value is kept so the environment can be put back.
  const QByteArray previous = qgetenv("TIDEWELL_CACHES_DIR");
  qputenv("TIDEWELL_CACHES_DIR", QFile::encodeName(blocker));
  sidebar_->showRawSource();
  const bool alerted = waitUntil([] { return sheet("sidebarAlert") != nullptr; });
  // The environment is restored before the checks, so a failing expectation cannot leave it
  // changed.
  previous.isNull() ? qunsetenv("TIDEWELL_CACHES_DIR") : qputenv("TIDEWELL_CACHES_DIR", previous);
  EXPECT_TRUE(alerted);
  // The failed write opens nothing more.
  EXPECT_EQ(opened.size(), 1);
}

TEST_F(FeedsViewControllerTest, AReloadFindsItsFeedByObjectAndReshowsItOnlyWhileSelected) {
  test::LoopbackHttpServer server;
  const QByteArray rss =
      "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Storm Watch</title>"
      "<item><title>Gale</title><guid>gale</guid><link>https://storm.example/gale</link></item>"
      "</channel></rss>";
  server.setReply("/storm.xml", {200, {{"Content-Type", "application/rss+xml"}}, rss, 300});
  storm_->setUrl(server.url("/storm.xml").toString());
  ASSERT_FALSE(view().save());
  makeSidebar();

  // In the first round the reloaded feed stays selected. In the second, the new feed is selected
  // while the download runs.
  for (const bool staysSelected : {true, false}) {
    ASSERT_TRUE(sidebar_->selectSource(storm_));
    QSignalSpy shown(sidebar_.get(), &SourcesPane::sourceSelected);
    // Counts earlier requests, so the wait below notices this round's request.
    const int requests = int(server.requests("/storm.xml").size());
    sidebar_->perform(SourcesPane::Command::ReloadFeed);
    // While it downloads a feed lands above it, so its row number changes.
    auto* fog = addFeed(weather_, staysSelected ? "A Fog Horn" : "A Mist Horn", -1, 0);
    ASSERT_FALSE(view().save());
    sidebar_->refreshOutline();
    // The refresh is asynchronous; the wait is for the new feed's row to appear.
    ASSERT_TRUE(waitUntil([&] { return sidebar_->model()->indexOf(fog).isValid(); }));
    if (!staysSelected) {
      ASSERT_TRUE(sidebar_->selectSource(fog));
    }
    // Clears emissions from the selection above, so only the reload's own showing is counted.
    shown.clear();
    ASSERT_TRUE(waitUntil([&] { return server.requests("/storm.xml").size() > requests; }));
    QApplication::processEvents();
    // The second argument bounds the wait: long when a showing is expected, short when the test
    // expects none.
    const bool reshown = waitUntil([&] { return !shown.isEmpty(); }, staysSelected ? 10000 : 1500);
    EXPECT_EQ(reshown, staysSelected);
    if (reshown) {
      // The reload found its feed by object, not by its old row number.
      EXPECT_EQ(shown[0][0].value<ManagedObject*>(), storm_);
    }
  }
}

TEST_F(FeedsViewControllerTest, TheSlideshowCollectsOffTheGuiThreadInListOrder) {
  // Eight articles dated days 1 to 8. Each has its own picture and one picture shared by all.
  for (int day = 1; day <= 8; ++day) {
    auto* item = view().insertNewObject<Item>(Item::entity());
    item->setGuid(QStringLiteral("storm-%1").arg(day));
    item->setTitle(QStringLiteral("Storm %1").arg(day));
    item->setDate(QDateTime(QDate(2026, 12, day), QTime(9, 0)));
    item->setContent(
        QStringLiteral(
            "<p><img src=\"https://storm.example/%1.jpg\"><img src=\"https://storm.example/shared.jpg\"></p>")
            .arg(day));
    item->setSync(0);
    item->setItemChannel(storm_);
  }
  ASSERT_FALSE(view().save());
  std::optional<SlideshowCollection> result;
  // Asks for at most 5 links. The callback must run on the GUI thread.
  SlideshowCollection::collect(storm_->objectID(), 5, [&](SlideshowCollection collection) {
    EXPECT_EQ(QThread::currentThread(), qApp->thread());
    result = std::move(collection);
  });
  EXPECT_FALSE(result);  // never on the caller's turn
  ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
  // Newest first: day 8's picture, then the shared one (first seen there), then days 7, 6 and 5.
  // The shared picture is not repeated, and the list stops at five.
  EXPECT_EQ(result->links, (QStringList{"https://storm.example/8.jpg", "https://storm.example/shared.jpg",
                                        "https://storm.example/7.jpg", "https://storm.example/6.jpg",
                                        "https://storm.example/5.jpg"}));
  EXPECT_EQ(result->ids[1], result->ids[0]);  // the shared picture belongs to the first article showing it
}

TEST_F(FeedsViewControllerTest, AFeedWithoutIconAsksOnceAndShowsTheIconThatArrives) {
  // A 16x16 red PNG encoded in memory is the icon handed back.
  QImage red(16, 16, QImage::Format_ARGB32);
  red.fill(Qt::red);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  red.save(&buffer, "PNG");
  QStringList asked;
  std::vector<std::thread> workers;
  // Records each title asked for. Only Storm Watch gets the PNG; the others get nullopt. Each
  // answer comes back on its own thread, as a download would.
  SidebarHooks::shared().retrieveIcon = [&](Channel& feed,
                                            std::function<void(std::optional<QByteArray>)> completion) {
    asked << *feed.title();
    const std::optional<QByteArray> answer =
        *feed.title() == "Storm Watch" ? std::optional(png) : std::nullopt;
    workers.emplace_back([completion, answer] { completion(answer); });
  };
  makeSidebar();
  // A second full paint must not ask again for feeds that were already asked about.
  sidebar_->outlineView()->viewport()->repaint();
  sidebar_->outlineView()->viewport()->repaint();
  // Joins every worker so all completions have run before the counts are read.
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(asked.count("Storm Watch"), 1);
  EXPECT_EQ(asked.size(), 5);  // each feed once; smart lists have their own pictures
  // The icon that arrived is stored on the feed.
  EXPECT_TRUE(waitUntil([&] { return storm_->favicon().has_value(); }));
  // A feed answered with nullopt gets no icon.
  EXPECT_FALSE(news_feeds_[0]->favicon());
}

TEST_F(FeedsViewControllerTest, MarkingAFeedReadMovesOnToTheNextSourceWhenTheUserChoseSo) {
  // Two unread articles in News 3, so marking all read has something to mark.
  for (int day = 1; day <= 2; ++day) {
    auto* item = view().insertNewObject<Item>(Item::entity());
    item->setGuid(QStringLiteral("news-%1").arg(day));
    item->setTitle(QStringLiteral("News item %1").arg(day));
    item->setDate(QDateTime(QDate(2026, 12, day), QTime(9, 0)));
    item->setSync(0);
    item->setItemChannel(news_feeds_[3]);
  }
  ASSERT_FALSE(view().save());
  // Set to 1 here and removed at the end of the test, since SetUp does not clear it.
  UserDefaults::standard().setInteger(1, QStringLiteral("defaultActionAfterMarkingAllItemsAsRead"));
  UserDefaults::standard().setInteger(
      2, QStringLiteral("defaultConfirmationMarkAllAsReadQuantity"));  // no question
  makeSidebar();
  ASSERT_TRUE(sidebar_->selectSource(news_feeds_[3]));
  QSignalSpy shown(sidebar_.get(), &SourcesPane::sourceSelected);
  sidebar_->perform(SourcesPane::Command::MarkAllAsRead);
  // After News 3, the next source is Storm Watch in the next folder.
  ASSERT_TRUE(waitUntil([&] { return sidebar_->selectedObject() == storm_; }));
  EXPECT_EQ(shown.last()[0].value<ManagedObject*>(), storm_);
  auto context = CoreDataStackManager::shared().newBackgroundContext();
  context->performAndWait([&] {
    // No article in the store is left unread.
    EXPECT_EQ(context->count(FetchRequest(Item::entity(), Predicate::fromFormat("read == nil"))), 0);
  });
  UserDefaults::standard().removeObjectForKey(QStringLiteral("defaultActionAfterMarkingAllItemsAsRead"));
}

// The newest articles are a window on every feed: the toolbar's Mark All as Read
// marks the unread articles that list shows (here narrowed by a search), asks with
// their count, and leaves older articles and those searched away unread.
TEST_F(FeedsViewControllerTest, MarkingTheNewestArticlesReadMarksWhatTheirListShows) {
  // Two articles are hours old, and one is ten days old.
  const QDateTime now = QDateTime::currentDateTime();
  const std::pair<const char*, qint64> articles[] = {
      {"Tide turns early", 3600}, {"Surge barrier closed", 7200}, {"Tide tables reprinted", 10 * 86400}};
  for (const auto& [title, age] : articles) {
    auto* item = view().insertNewObject<Item>(Item::entity());
    item->setGuid(QLatin1String(title));
    item->setTitle(QLatin1String(title));
    item->setDate(now.addSecs(-age));
    item->setSync(0);
    item->setItemChannel(news_feeds_[0]);
  }
  ASSERT_FALSE(view().save());
  UserDefaults::standard().setInteger(0, QStringLiteral("defaultConfirmationMarkAllAsReadQuantity"));
  // Lets the window's pane factory make this sidebar.
  installSidebar();
  test::installPlaceholderPanes();
  WindowController window(clock_);
  // The window has already made its sidebar. Clearing the factory entry keeps it from carrying
  // over into other tests.
  PaneFactory::shared().sources = nullptr;
  window.show();
  auto* sidebar = qobject_cast<FeedsViewController*>(window.sourcesPane());
  ASSERT_NE(sidebar, nullptr);
  // Selects Latest, the list of newest articles across feeds.
  ASSERT_TRUE(sidebar->selectSource(latest_));
  window.articleListPane()->search(QStringLiteral("Tide"));
  // Two titles contain "Tide", but only one is listed. The ten-day-old article is outside the
  // newest articles, so one row remains.
  ASSERT_EQ(window.articleListPane()->rowCount(), 1);

  // The toolbar action named "Check" is the one that asks to mark all as read.
  window.toolbarAction(QStringLiteral("Check"))->trigger();
  QMessageBox* question = nullptr;
  // Finds any visible message box, not one with a given object name.
  ASSERT_TRUE(waitUntil([&] {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) question = box;
    return question != nullptr;
  }));
  // The count is the one row the list shows, not all the feed's unread articles.
  EXPECT_EQ(question->informativeText().toStdString(), "This will mark 1 items as read.");
  press(question, QStringLiteral("Mark All as Read"));
  const auto unread = [] {
    QStringList titles;
    auto context = CoreDataStackManager::shared().newBackgroundContext();
    context->performAndWait([&] {
      for (ManagedObject* object : context->fetch(FetchRequest(
               Item::entity(), Predicate::fromFormat("read == nil"), {SortDescriptor("title", true)})))
        titles << *qobject_cast<Item*>(object)->title();
    });
    return titles;
  };
  // The searched-away and the older article both stay unread.
  EXPECT_TRUE(waitUntil([&] { return unread() == QStringList{"Surge barrier closed", "Tide tables reprinted"}; }))
      << unread().join(u'|').toStdString();
}

// Marking a feed read saves in the background and posts nothing: its counter and its
// collapsed folder's follow at once, without a refetch.
TEST_F(FeedsViewControllerTest, CountersFollowAFeedMarkedReadInTheBackground) {
  makeSidebar();
  SidebarModel* model = sidebar_->model();
  sidebar_->outlineView()->collapse(model->indexOf(news_));
  // Starts from the collapsed sum of 6.
  ASSERT_EQ(model->indexOf(news_).data(SidebarModel::CounterRole).toString(), "6");
  QSignalSpy refetches(sidebar_.get(), &FeedsViewController::outlineRefetched);
  QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
  // Checks whether any dataChanged signal began at that row.
  const auto redrawn = [&](const QModelIndex& row) {
    return std::any_of(changed.begin(), changed.end(),
                       [&](const QList<QVariant>& signal) { return signal[0].value<QModelIndex>() == row; });
  };
  std::atomic<bool> marked{false};
  // The completion may run on another thread, hence the atomic flag.
  MutationManager::shared().markAllRead(news_feeds_[0], [&] { marked = true; });
  ASSERT_TRUE(waitUntil([&] { return marked.load(); }));
  // The rows are told, so the view draws them again.
  EXPECT_TRUE(
      waitUntil([&] { return redrawn(model->indexOf(news_feeds_[0])) && redrawn(model->indexOf(news_)); }));
  EXPECT_TRUE(model->indexOf(news_feeds_[0]).data(SidebarModel::CounterRole).toString().isEmpty());
  // News 0's 3 are gone, leaving News 2's 3.
  EXPECT_EQ(model->indexOf(news_).data(SidebarModel::CounterRole).toString(), "3");
  // Rows the change does not touch are not redrawn.
  EXPECT_FALSE(redrawn(model->indexOf(storm_)));
  EXPECT_EQ(refetches.count(), 0);
}

TEST_F(FeedsViewControllerTest, NextAndPreviousWalkAcrossFoldersAndWrap) {
  makeSidebar();
  ASSERT_TRUE(sidebar_->selectSource(news_feeds_[3]));
  // From the last feed of News into Weather.
  sidebar_->selectNextSource();
  EXPECT_EQ(sidebar_->selectedObject(), storm_);  // into the next folder
  // Past the last row, selection wraps to row 1, the first smart list.
  sidebar_->selectNextSource();
  EXPECT_EQ(sidebar_->selectedRow(), 1);  // past the last feed: the first smart list
  // Before row 1, selection wraps to the last row.
  sidebar_->selectPreviousSource();
  EXPECT_EQ(sidebar_->selectedObject(), storm_);  // before the first: the last row
  ASSERT_TRUE(sidebar_->selectSource(weather_));
  // From a folder, next moves among folders, wrapping past Weather to News and skipping Smart
  // Filters.
  sidebar_->selectNextSource();
  EXPECT_EQ(sidebar_->selectedObject(), news_);  // after the last folder: the first user folder
  sidebar_->selectPreviousSource();
  EXPECT_EQ(sidebar_->selectedObject(), weather_);
}

TEST_F(FeedsViewControllerTest, ShowsNothingOfTheStoreWhileARestoreReplacesIt) {
  makeSidebar();
  QSignalSpy refetches(sidebar_.get(), &FeedsViewController::outlineRefetched);
  // Posted by name. From here the model drops every row.
  NotificationCenter::defaultCenter().post(QStringLiteral("snapshotRestoreStart"));
  ASSERT_TRUE(waitUntil([&] { return sidebar_->model()->rowCount() == 0; }));
  // Every path that would refetch is tried in turn: a store notification with its debounce, a
  // refresh and a direct refetch.
  NotificationCenter::defaultCenter().post(NotificationName::feedsUpdated);
  QApplication::processEvents();
  clock_.advance(1000);
  sidebar_->refreshOutline();
  sidebar_->refetchOutline(0);
  QApplication::processEvents();
  QApplication::processEvents();
  // None of them refetches while the restore runs.
  EXPECT_EQ(refetches.count(), 0);
  EXPECT_EQ(sidebar_->model()->rowCount(), 0);
  EXPECT_EQ(sidebar_->selectedObject(), nullptr);
  NotificationCenter::defaultCenter().post(QStringLiteral("snapshotRestoreCompleted"));
  // The completion brings back the full 11-row outline.
  EXPECT_TRUE(waitUntil([&] { return titles().size() == 11; }));
}

TEST_F(FeedsViewControllerTest, AFailedFolderChangeIsReportedUnlessItConcernsADeletion) {
  makeSidebar();
  // Posts a failed folder change with its message and a line of further information.
  auto post = [](const char* message) {
    NotificationCenter::defaultCenter().post(QStringLiteral("groupMutationFeedBack"), QVariant(),
                                             {{"result", false},
                                              {"message", QLatin1String(message)},
                                              {"information", QStringLiteral("Try again later.")}});
  };
  // A message about a deletion brings up no alert.
  post("The folder was deleted meanwhile");
  post("The folder could not be renamed");
  QMessageBox* alert = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (alert = sheet("sidebarAlert")) != nullptr; }));
  // Only the second message is shown.
  EXPECT_EQ(alert->text(), "The folder could not be renamed");
  // The message is shown as plain text, never as markup.
  EXPECT_EQ(alert->textFormat(), Qt::PlainText);
  int alerts = 0;
  // Counts visible sidebar alerts to make sure the first post added none.
  for (QWidget* widget : QApplication::topLevelWidgets())
    alerts += widget->objectName() == "sidebarAlert" && widget->isVisible();
  EXPECT_EQ(alerts, 1);
}

TEST_F(FeedsViewControllerTest, RefusesDropsOfForeignData) {
  makeSidebar();
  // Text and URLs of the kind a browser drag carries, offered while a sidebar drag of Storm Watch
  // is under way.
  QMimeData foreign;
  foreign.setText(QStringLiteral("https://example.org/feed.xml"));
  foreign.setUrls({QUrl("https://example.org/feed.xml")});
  SidebarModel* model = sidebar_->model();
  ASSERT_TRUE(sidebar_->startDrag(model->indexOf(storm_)));
  // The model refuses this data both when asked whether it can drop and when the drop itself is
  // attempted.
  EXPECT_FALSE(model->canDropMimeData(&foreign, Qt::MoveAction, 0, 0, model->indexOf(news_)));
  EXPECT_FALSE(model->dropMimeData(&foreign, Qt::MoveAction, 0, 0, model->indexOf(news_)));
  // Ends the drag started above.
  sidebar_->endDrag();
}

TEST_F(FeedsViewControllerTest, ShowsOddTitlesAsOnePlainLine) {
  // Markup, a newline, a right-to-left mark, a tab and 10000 x's.
  const QString odd = QStringLiteral("<b>Tom & Jerry</b>\n\u200fשלום\t") + QString(10000, 'x');
  storm_->setTitle(odd);
  storm_->setSummary(QStringLiteral("<script>alert(1)</script> & more"));
  ASSERT_FALSE(view().save());
  makeSidebar();
  const QModelIndex storm = sidebar_->model()->indexOf(storm_);
  const QString shown = storm.data().toString();
  // The markup stays as literal text. The newline and the tab each become a space.
  EXPECT_TRUE(shown.startsWith("<b>Tom & Jerry</b> \u200fשלום x"));
  // The long title is cut to at most 500 characters.
  EXPECT_LE(shown.size(), 500);
  EXPECT_FALSE(shown.contains('\n'));
  // The summary is shown as a tooltip, escaped and wrapped in one paragraph.
  EXPECT_EQ(storm.data(Qt::ToolTipRole).toString(),
            "<p>&lt;script&gt;alert(1)&lt;/script&gt; &amp; more</p>");
  sidebar_->outlineView()->viewport()->repaint();  // paints without trouble
}

TEST_F(FeedsViewControllerTest, AClickOrAnArrowKeyShowsTheSourceItSelects) {
  makeSidebar();
  FeedsOutlineView* outline = sidebar_->outlineView();
  QSignalSpy shown(sidebar_.get(), &SourcesPane::sourceSelected);
  // Each click shows the row clicked, never the one clicked before it.
  for (ManagedObject* source :
       std::initializer_list<ManagedObject*>{storm_, news_feeds_[2], news_, news_feeds_[0]}) {
    SCOPED_TRACE(sidebar_->model()->indexOf(source).data().toString().toStdString());
    const int before = int(shown.count());
    // Clicks the center of the row's rectangle in the viewport.
    QTest::mouseClick(outline->viewport(), Qt::LeftButton, {},
                      outline->visualRect(sidebar_->model()->indexOf(source)).center());
    // Each click shows exactly one source.
    ASSERT_EQ(shown.count(), before + 1);
    EXPECT_EQ(shown.last()[0].value<ManagedObject*>(), source);
    EXPECT_EQ(sidebar_->selectedObject(), source);
  }
  // Clicking the row already shown shows nothing anew.
  QTest::mouseClick(outline->viewport(), Qt::LeftButton, {},
                    outline->visualRect(sidebar_->model()->indexOf(news_feeds_[0])).center());
  // Still 4: clicking News 0 again shows nothing anew.
  EXPECT_EQ(shown.count(), 4);

  outline->setFocus();
  // Down from News 0 goes to News 1.
  QTest::keyClick(outline, Qt::Key_Down);
  ASSERT_EQ(shown.count(), 5);
  EXPECT_EQ(shown.last()[0].value<ManagedObject*>(), news_feeds_[1]);
  QTest::keyClick(outline, Qt::Key_Up);
  ASSERT_EQ(shown.count(), 6);
  EXPECT_EQ(shown.last()[0].value<ManagedObject*>(), news_feeds_[0]);
}

TEST_F(FeedsViewControllerTest, SpaceNextAndClearReadTellTheListHowToOpenTheSource) {
  makeSidebar();
  ASSERT_TRUE(sidebar_->selectSource(news_feeds_[1]));
  FeedsOutlineView* outline = sidebar_->outlineView();
  QSignalSpy shown(sidebar_.get(), &SourcesPane::sourceSelected);
  // The second signal argument tells the list how to open the source.
  auto last = [&] { return shown.last()[1].value<ArticleListPane::ShowFlags>(); };
  // Every opening checked here must leave keepSelection off.
  auto is = [](ArticleListPane::ShowFlags flags, bool first, bool next, bool lastArticle) {
    return flags.selectFirst == first && flags.selectNext == next && flags.lastArticle == lastArticle &&
           !flags.keepSelection;
  };
  outline->setFocus();
  QTest::keyClick(outline, Qt::Key_Space);
  ASSERT_EQ(shown.count(), 1);
  EXPECT_EQ(shown.last()[0].value<ManagedObject*>(), news_feeds_[1]);
  // A plain Space opens the list at its first article.
  EXPECT_TRUE(is(last(), true, false, false)) << "Space opens at the first article";
  QTest::keyClick(outline, Qt::Key_Space, Qt::ShiftModifier);
  // With Shift, Space opens at the last article.
  EXPECT_TRUE(is(last(), false, false, true)) << "Shift-Space opens at the last article";

  sidebar_->selectNextSource();
  EXPECT_EQ(shown.last()[0].value<ManagedObject*>(), news_feeds_[2]);
  EXPECT_TRUE(is(last(), true, false, false)) << "the next source opens at its first article";
  sidebar_->selectPreviousSource();
  EXPECT_TRUE(is(last(), true, false, false)) << "so does the previous one";

  const struct {
    qint64 action;
    bool first;
    bool next;
  } clearing[] = {{0, false, true}, {1, true, false}, {2, false, false}};
  for (const auto& c : clearing) {
    UserDefaults::standard().setInteger(c.action, QStringLiteral("defaultActionAfterClearingReadItems"));
    // The source shown again is the one still selected, News 1.
    sidebar_->perform(SourcesPane::Command::ClearReadItems);
    EXPECT_EQ(shown.last()[0].value<ManagedObject*>(), news_feeds_[1]);
    EXPECT_TRUE(is(last(), c.first, c.next, false)) << "clearing with action " << c.action;
  }
  // SetUp does not clear this key, so the test removes it.
  UserDefaults::standard().removeObjectForKey(QStringLiteral("defaultActionAfterClearingReadItems"));

  // A click passes no flags at all.
  QTest::mouseClick(outline->viewport(), Qt::LeftButton, {},
                    outline->visualRect(sidebar_->model()->indexOf(storm_)).center());
  EXPECT_TRUE(is(last(), false, false, false)) << "a click opens the source as it is";
}

TEST_F(FeedsViewControllerTest, AFailedMastodonLookupIsReportedAsItsOwnAlert) {
  makeSidebar();
  // The failure comes as an Error in the notification's object, with the domain MastodonClient and
  // markup in its message.
  NotificationCenter::defaultCenter().post(
      QStringLiteral("groupMutationFeedBack"),
      QVariant::fromValue(Error(QStringLiteral("MastodonClient"), 0, QStringLiteral("<b>Record not found</b>"))));
  QMessageBox* alert = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (alert = sheet("sidebarAlert")) != nullptr; }));
  // A fixed title replaces the server's message.
  EXPECT_EQ(alert->text(), "Could not add Mastodon feed");
  EXPECT_EQ(alert->informativeText(), "<b>Record not found</b>");
  // Qt's message box gives its informative label this object name.
  auto* label = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->textFormat(), Qt::PlainText);  // the server's words, never markup
}

TEST_F(FeedsViewControllerTest, TheCountersTakeTheStyleTheSettingNames) {
  // Each setting value is expected to give one style: 1 zenSmall, 2 button, 3 zenLarge.
  UserDefaults::standard().setInteger(1, QStringLiteral("defaultUnreadCounterStyle"));
  makeSidebar();
  auto* delegate = qobject_cast<FeedCellDelegate*>(sidebar_->outlineView()->itemDelegate());
  ASSERT_NE(delegate, nullptr);
  EXPECT_EQ(delegate->counterStyle(), FeedCellDelegate::CounterStyle::zenSmall);
  UserDefaults::standard().setInteger(2, QStringLiteral("defaultUnreadCounterStyle"));
  // The sidebar change notification makes the delegate read the setting again.
  NotificationCenter::defaultCenter().post(QString(NotificationName::sidebarChanged));
  ASSERT_TRUE(waitUntil([&] { return delegate->counterStyle() == FeedCellDelegate::CounterStyle::button; }));
  UserDefaults::standard().setInteger(3, QStringLiteral("defaultUnreadCounterStyle"));
  // So does the theme change notification.
  NotificationCenter::defaultCenter().post(QString(NotificationName::themeChanged));
  ASSERT_TRUE(waitUntil([&] { return delegate->counterStyle() == FeedCellDelegate::CounterStyle::zenLarge; }));
  // Every style still draws the counters.
  sidebar_->outlineView()->viewport()->grab();
  // SetUp does not clear this key, so the test removes it.
  UserDefaults::standard().removeObjectForKey(QStringLiteral("defaultUnreadCounterStyle"));
}

// The hint for a new user names a menu item the window really has.
TEST_F(FeedsViewControllerTest, TheFirstFeedHintNamesTheWindowsOwnMenuItem) {
  installSidebar();
  test::installPlaceholderPanes();
  WindowController window(clock_);
  // Clears the factory entry once the window exists, so it does not reach other tests.
  PaneFactory::shared().sources = nullptr;
  auto* hint = window.findChild<QLabel*>(QStringLiteral("instructionLabel"));
  ASSERT_TRUE(hint);
  const QString text = hint->text();
  // The hint must contain " ▸ ". The menu title is the last word before it, and the item title is
  // everything after its three characters.
  const qsizetype arrow = text.indexOf(QStringLiteral(" ▸ "));
  ASSERT_GT(arrow, 0) << text.toStdString();
  const QString menuTitle = text.left(arrow).section(u' ', -1);
  const QString itemTitle = text.mid(arrow + 3);
  bool found = false;
  for (QAction* menuAction : window.menuBar()->actions()) {
    // Menu texts are compared with their & mnemonics removed.
    if (!menuAction->menu() || menuAction->text().remove(u'&') != menuTitle) continue;
    for (QAction* item : menuAction->menu()->actions()) found |= item->text() == itemTitle;
  }
  EXPECT_TRUE(found) << text.toStdString();
}

TEST_F(FeedsViewControllerTest, TheWindowMakesTheSidebarOnceItIsInstalled) {
  installSidebar();
  // Once installed, the factory's pane is this sidebar. The caller owns the pane.
  std::unique_ptr<SourcesPane> pane(PaneFactory::shared().makeSources(nullptr));
  EXPECT_TRUE(qobject_cast<FeedsViewController*>(pane.get()));
  PaneFactory::shared().sources = nullptr;
}

}  // namespace
}  // namespace tidewell
