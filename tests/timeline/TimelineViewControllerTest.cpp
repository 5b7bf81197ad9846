// The timeline in the main window on the offscreen platform over a real
// store: day sections, keys, marking through the front door, opening, the
// source pop-up and pictures served on loopback.
#include "timeline/TimelineViewController.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/runtime/TestClock.h"
#include "refresh/SyncManager.h"
#include "store/Category.h"
#include "store/Channel.h"
#include "store/CoreDataStackManager.h"
#include "store/Item.h"
#include "store/Media.h"
#include "store/NotificationNames.h"
#include "store/StoragePredicates.h"
#include "store/ViewState.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestPictures.h"
#include "tests/support/Wait.h"
#include "tests/support/panes/PlaceholderArticlePane.h"
#include "tests/support/panes/PlaceholderPanes.h"
#include "window/PaneFactory.h"
#include "window/ToolbarLayout.h"
#include "window/WindowController.h"
#include "window/WindowHooks.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tidewell {
namespace {

using test::waitUntil;

// The shared stack's main context. Fixtures build and save their objects here, while `isRead`
// checks saved state through fresh background contexts.
ManagedObjectContext& view() {
  return *CoreDataStackManager::shared().managedObjectContext();
}

// Each test starts from one folder holding two feeds, five pictured Harbour Log articles (three
// today, two yesterday), one Harbour Log article without a picture, and one Tide Tables article.
class TimelineViewControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The shared store outlives each test, so all articles, feeds and folders left by the last
    // test are deleted first.
    ManagedObjectContext& context = view();
    for (const QString& entity : {Item::entity(), Channel::entity(), Category::entity()})
      for (ManagedObject* object : context.fetch(FetchRequest(entity))) context.deleteObject(object);
    auto* folder = context.insertNewObject<Category>(Category::entity());
    folder->setGuid(QStringLiteral("folder-news"));
    folder->setTitle(QStringLiteral("News"));
    folder->setSystem(false);
    folder->setPosition(1);
    // `addFeed` builds the guid from the position, so each feed needs its own position to get its
    // own guid.
    harbour_ = addFeed(folder, "Harbour Log", 1);
    tides_ = addFeed(folder, "Tide Tables", 2);
    // Noon of today and of yesterday, so stepping back a few minutes never crosses midnight.
    // Articles 0–2 are at 12:00, 11:59 and 11:58 today; articles 3 and 4 at 11:57 and 11:56
    // yesterday.
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime today(now.date(), QTime(12, 0));
    const QDateTime yesterday(now.date().addDays(-1), QTime(12, 0));
    for (int index = 0; index < 3; ++index)
      items_.push_back(addItem(harbour_, index, today.addSecs(-60 * index), 1));
    for (int index = 3; index < 5; ++index)
      items_.push_back(addItem(harbour_, index, yesterday.addSecs(-60 * index), 1));
    addItem(harbour_, 5, today, 0);  // no picture: not in the timeline
    // In the other feed, so it is absent from Harbour Log's timeline. It is the single article
    // Tide Tables shows.
    addItem(tides_, 6, today, 1);
    // `save` returns a false value when it succeeds.
    ASSERT_FALSE(context.save());

    // Removing these keys lets every test start from the defaults' own values, whatever an earlier
    // test set.
    UserDefaults& defaults = UserDefaults::standard();
    for (const char* key :
         {"defaultFilterModus", "defaultShowImageLessItemsInTimeline", "itemEnterGridAction",
          "defaultConfirmationMarkAllAsReadQuantity", "defaultMarkAsReadAfterSelectionPeriod", "fetchLimit",
          "defaultActionAfterMarkingAllItemsAsRead"})
      defaults.removeObjectForKey(QLatin1String(key));
    // Fresh hooks that report a connection, so the window behaves as online.
    WindowHooks::shared() = WindowHooks();
    WindowHooks::shared().isConnected = [] { return true; };
    // Both installs come before any window is made. `TearDown` clears the factory's timeline entry
    // again.
    installTimeline();
    test::installPlaceholderPanes();
  }

  void TearDown() override {
    // Waits for queued sync work to finish, so none of it runs against the window or store after
    // this test.
    SyncManager::shared().serviceQueue().waitUntilAllOperationsAreFinished();
    // The window goes first, while the pane factory entry it was built from still exists.
    window_.reset();
    PaneFactory::shared().timeline = nullptr;
    WindowHooks::shared() = WindowHooks();
    // Events left by the destroyed window are handled now rather than in the next test.
    QApplication::processEvents();
  }

  Channel* addFeed(Category* folder, const char* title, int position) {
    auto* feed = view().insertNewObject<Channel>(Channel::entity());
    feed->setGuid(QStringLiteral("https://example.org/") + QString::number(position));
    feed->setTitle(QLatin1String(title));
    feed->setType(QStringLiteral("rss"));
    feed->setSystem(false);
    feed->setSmart(false);
    feed->setSync(0);
    feed->setPosition(position);
    feed->setChannelCategory(folder);
    return feed;
  }

  // `pictures` media are attached, named by the article's number. The default base is never served
  // by any test server; tests that need real pictures pass their own base.
  Item* addItem(Channel* feed, int number, const QDateTime& date, int pictures,
                const QString& pictureServer = QStringLiteral("http://127.0.0.1:9/")) {
    auto* item = view().insertNewObject<Item>(Item::entity());
    // Guids `item-N` are what the thumbnail lookups and the store notifications in later tests key
    // on.
    item->setGuid(QStringLiteral("item-") + QString::number(number));
    item->setTitle(QStringLiteral("Article ") + QString::number(number));
    item->setSummary(QStringLiteral("Summary of article ") + QString::number(number));
    item->setLink(QStringLiteral("https://example.org/articles/") + QString::number(number));
    item->setIdentifier(QStringLiteral("entry-") + QString::number(number));
    item->setSync(0);
    item->setIndexed(true);
    item->setDate(date);
    item->setCreated(date);
    item->setItemChannel(feed);
    for (int picture = 0; picture < pictures; ++picture) {
      auto* media = view().insertNewObject<Media>(Media::entity());
      // Example: base `…/held/` and number 100 give `…/held/100.png`, the path the picture-wait
      // test's handlers serve.
      media->setUrl(pictureServer + QString::number(number) + QStringLiteral(".png"));
      media->setType(QStringLiteral("image/png"));
      media->setMediaItem(item);
    }
    return item;
  }

  // The window showing its timeline, nothing chosen yet.
  void openTimelinePane() {
    // The window runs on the fixture's test clock, which the picture-wait test advances by hand.
    window_ = std::make_unique<WindowController>(clock_);
    window_->resize(1100, 800);
    window_->show();
    // Made active so key clicks reach the grid.
    QApplication::setActiveWindow(window_.get());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    window_->openCollectionView();
    // Null if the factory built something other than a timeline view controller.
    timeline_ = qobject_cast<TimelineViewController*>(window_->timelinePane());
    ASSERT_NE(timeline_, nullptr);
  }

  void openTimeline(Channel* source) {
    ASSERT_NO_FATAL_FAILURE(openTimelinePane());
    // The spy exists before the choice, so the load the choice starts cannot be missed.
    QSignalSpy loaded(timeline_, &TimelineViewController::timelineLoaded);
    choose(source);
    ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0; }));
  }

  // Acts like a user picking a source in the pop-up: `setCurrentIndex` alone does not emit
  // `activated`, so the signal is raised by hand.
  void choose(ManagedObject* source) {
    QComboBox* popup = window_->channelList();
    const int index = popup->findData(QVariant::fromValue(source->objectID()));
    // Fails when the source has no entry in the pop-up.
    ASSERT_GE(index, 0);
    popup->setCurrentIndex(index);
    emit popup->activated(index);
  }

  void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(timeline_->collectionView(), static_cast<Qt::Key>(key), modifiers);
  }

  std::optional<TimelineLayout::IndexPath> selection() const {
    return timeline_->collectionView()->selection();
  }

  // Reads through a new background context, so only state the store has saved counts as read, not
  // unsaved changes held in the main context.
  static bool isRead(const Item* item) {
    auto context = CoreDataStackManager::shared().newBackgroundContext();
    bool read = false;
    context->performAndWait([&] {
      auto* stored = qobject_cast<Item*>(context->existingObject(item->objectID()));
      // `read` is an optional date; any date means read, and a deleted article counts as unread.
      read = stored && stored->read().has_value();
    });
    return read;
  }

  TestClock clock_;
  std::unique_ptr<WindowController> window_;
  TimelineViewController* timeline_ = nullptr;
  Channel* harbour_ = nullptr;
  Channel* tides_ = nullptr;
  std::vector<Item*> items_;
};

TEST_F(TimelineViewControllerTest, ShowsDaySectionsAndWalksThemWithTheArrowKeys) {
  openTimeline(harbour_);
  // Article 5 has no picture and article 6 belongs to the other feed, so only the five `items_`
  // appear: three today and two yesterday.
  const auto& sections = timeline_->timeLineDates();
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(sections[0].date, "Today");
  EXPECT_EQ(sections[0].feedItems.size(), 3u);
  EXPECT_EQ(sections[1].date, "Yesterday");
  EXPECT_EQ(timeline_->itemCountText(1), "2 items");
  ASSERT_TRUE(waitUntil([&] { return selection().has_value(); }));  // the first article, a turn later
  EXPECT_EQ(*selection(), (TimelineLayout::IndexPath{0, 0}));
  EXPECT_EQ(timeline_->selectedItem(), items_[0]);

  // Left on the first cell stays put.
  key(Qt::Key_Left);
  EXPECT_EQ(*selection(), (TimelineLayout::IndexPath{0, 0}));
  // 0,0 → 0,1 → 0,2 → 1,0 → 1,1: Right crosses from one day into the next.
  for (int step = 0; step < 4; ++step) key(Qt::Key_Right);
  EXPECT_EQ(*selection(), (TimelineLayout::IndexPath{1, 1}));
  key(Qt::Key_Right);
  EXPECT_EQ(*selection(), (TimelineLayout::IndexPath{0, 0}));  // wraps to the first cell
  // The first cells of a section are large, so Down from 0,0 lands on 0,2. The next Down leaves
  // the section for 1,0.
  key(Qt::Key_Down);
  EXPECT_EQ(*selection(), (TimelineLayout::IndexPath{0, 2}));  // below the large first cells
  key(Qt::Key_Down);
  EXPECT_EQ(*selection(), (TimelineLayout::IndexPath{1, 0}));

  // A window resized to a sliver still lays out and paints.
  window_->resize(120, 400);
  QApplication::processEvents();
  timeline_->collectionView()->viewport()->grab();
  // At this width the first cell still gets a frame, with its left edge where the layout places
  // it.
  EXPECT_EQ(timeline_->collectionView()->frames().sections[0].cells[0].left(), 19);
}

TEST_F(TimelineViewControllerTest, ReturnOpensTheArticleAndMarksItReadAndEscapeGoesBack) {
  openTimeline(harbour_);
  ASSERT_TRUE(waitUntil([&] { return selection().has_value(); }));
  // One step right selects the second article.
  key(Qt::Key_Right);
  Item* chosen = timeline_->selectedItem();
  ASSERT_EQ(chosen, items_[1]);
  QSignalSpy opened(timeline_, &TimelinePane::itemOpened);
  // Return opens the article once and leaves the window showing the article alone.
  QTest::keyClick(timeline_->collectionView(), Qt::Key_Return);
  ASSERT_EQ(opened.count(), 1);
  EXPECT_EQ(window_->content(), WindowContent::ArticleAlone);
  // The read mark is saved asynchronously, hence the wait.
  ASSERT_TRUE(waitUntil([&] { return isRead(chosen); }));

  window_->openCollectionView();
  ASSERT_EQ(window_->content(), WindowContent::Timeline);
  QTest::keyClick(timeline_->collectionView(), Qt::Key_Escape);
  // Escape from the grid goes to the split view, not back to the article.
  EXPECT_EQ(window_->content(), WindowContent::SplitView);
}

TEST_F(TimelineViewControllerTest, MarkPreviousAsksThenMarksThroughTheFrontDoorAndRebuilds) {
  // A threshold of 0 makes the question come even for one article.
  UserDefaults::standard().setInteger(0, QStringLiteral("defaultConfirmationMarkAllAsReadQuantity"));
  // Filter mode 1 is what makes the read article leave the grid in the last checks.
  UserDefaults::standard().setInteger(1, QStringLiteral("defaultFilterModus"));
  openTimeline(harbour_);
  ASSERT_TRUE(waitUntil([&] { return selection().has_value(); }));
  key(Qt::Key_Right);
  ASSERT_EQ(timeline_->selectedItem(), items_[1]);
  // With the second article selected, "previous" covers only the first, so the alert counts 1
  // item.
  timeline_->perform(TimelinePane::Command::MarkAboveAsRead);
  auto* alert = window_->findChild<QMessageBox*>(QStringLiteral("markRangeAlert"));
  ASSERT_NE(alert, nullptr);
  EXPECT_TRUE(alert->text().contains(QLatin1String("previous")));
  EXPECT_EQ(alert->informativeText(), "This will mark 1 items as read in the current timeline.");
  QAbstractButton* mark = nullptr;
  for (QAbstractButton* button : alert->buttons())
    if (button->text() == QLatin1String("Mark Previous as Read")) mark = button;
  ASSERT_NE(mark, nullptr);
  mark->click();
  // Only the article before the selection is marked; the selected one stays unread.
  ASSERT_TRUE(waitUntil([&] { return isRead(items_[0]); }));
  EXPECT_FALSE(isRead(items_[1]));
  // The source shows unread articles only: the marked one leaves the grid.
  ASSERT_TRUE(waitUntil([&] { return timeline_->timeLineDates()[0].feedItems.size() == 2; }));
  // After the rebuild, the selected article is first in today's section.
  EXPECT_EQ(timeline_->timeLineDates()[0].feedItems[0], items_[1]);
}

TEST_F(TimelineViewControllerTest, OnlyAPrimaryDoubleClickRunsItsBehaviourAndMarkNextCollectsBottomUp) {
  UserDefaults::standard().setInteger(0, QStringLiteral("itemDoubleClickGridAction"));
  // A threshold of 100 is above the two articles marked later, so no alert appears.
  UserDefaults::standard().setInteger(100, QStringLiteral("defaultConfirmationMarkAllAsReadQuantity"));
  openTimeline(harbour_);
  ASSERT_TRUE(waitUntil([&] { return selection().has_value(); }));
  QWidget* grid = timeline_->collectionView()->viewport();
  const QPoint cell = timeline_->collectionView()->visualRect({0, 1}).center();
  QSignalSpy opened(timeline_, &TimelinePane::itemOpened);
  // A right-button double click opens nothing.
  QTest::mouseDClick(grid, Qt::RightButton, Qt::NoModifier, cell);
  EXPECT_EQ(opened.count(), 0);
  QTest::mouseClick(grid, Qt::LeftButton, Qt::NoModifier, cell);
  EXPECT_EQ(*selection(), (TimelineLayout::IndexPath{0, 1}));
  // Only the left-button double click opens, using behaviour 0 set above.
  QTest::mouseDClick(grid, Qt::LeftButton, Qt::NoModifier, cell);
  ASSERT_EQ(opened.count(), 1);
  EXPECT_EQ(timeline_->selectedItem(), items_[1]);

  // A right click selects the cell without announcing it and offers the article menu.
  window_->openCollectionView();
  // `itemChosen` must stay silent while the right click moves the selection.
  QSignalSpy chosen(timeline_, &TimelinePane::itemChosen);
  const QPoint where = timeline_->collectionView()->visualRect({1, 0}).center();
  // The menu event is sent straight to the viewport at the centre of cell 1,0.
  QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, where, grid->mapToGlobal(where));
  QApplication::sendEvent(grid, &menuEvent);
  EXPECT_EQ(*selection(), (TimelineLayout::IndexPath{1, 0}));
  EXPECT_EQ(chosen.count(), 0);
  // The menu must be shown without a blocking `exec`. Otherwise `sendEvent` would not return here
  // while the menu is open, and there would be no active pop-up to find.
  QMenu* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(popup, nullptr);
  // Ampersands mark the menu's keyboard mnemonic and are removed before comparing.
  EXPECT_EQ(QString(popup->title()).remove('&'), "Article");
  popup->close();

  // Third article of today selected. "Next" means the two articles of yesterday, fewer than the
  // threshold of 100.
  timeline_->collectionView()->select(TimelineLayout::IndexPath{0, 2});
  timeline_->perform(TimelinePane::Command::MarkBelowAsRead);  // under the threshold: no question
  ASSERT_TRUE(waitUntil([&] { return isRead(items_[3]) && isRead(items_[4]); }));
  // Neither the selected article nor the ones before it are marked.
  EXPECT_FALSE(isRead(items_[2]));
  EXPECT_FALSE(isRead(items_[0]));
}

TEST_F(TimelineViewControllerTest, OpensOnlyWebLinksAndTellsWhenALinkCannotBeOpened) {
  openTimeline(harbour_);
  ASSERT_TRUE(waitUntil([&] { return selection().has_value(); }));
  // A local file, a script, an empty link and a file share each have to bring up the alert instead
  // of opening.
  for (const char* link : {"file:///etc/passwd", "javascript:alert(1)", "", "smb://host/share"}) {
    items_[0]->setLink(QLatin1String(link));
    timeline_->perform(TimelinePane::Command::OpenLink);
    QMessageBox* alert = nullptr;
    for (auto* box : window_->findChildren<QMessageBox*>())
      if (box->text() == QLatin1String("The selected link cannot be opened")) alert = box;
    ASSERT_NE(alert, nullptr) << link;
    // Deleting the alert ensures the next round finds only the alert it raised itself.
    delete alert;
  }
}

TEST_F(TimelineViewControllerTest, MovesThroughTheSourcePopUp) {
  openTimeline(harbour_);
  // Next goes from Harbour Log to Tide Tables, whose single article fills one section.
  ASSERT_TRUE(timeline_->selectNextFeed());
  EXPECT_EQ(window_->channelList()->currentData().value<ObjectID>(), tides_->objectID());
  ASSERT_TRUE(waitUntil([&] { return timeline_->timeLineDates().size() == 1; }));
  ASSERT_TRUE(timeline_->selectPreviousFeed());
  EXPECT_EQ(window_->channelList()->currentData().value<ObjectID>(), harbour_->objectID());

  // The menu's Next and Previous take the same walk: past the last feed to the
  // first smart list, and from there back to the last entry.
  auto* smart = view().insertNewObject<Category>(Category::entity());
  // A system folder at position 0, so its lists come before the news folder.
  smart->setGuid(QStringLiteral("Smart Filters"));
  smart->setTitle(QStringLiteral("Smart Filters"));
  smart->setSystem(true);
  smart->setPosition(0);
  for (const char* title : {"Latest Zivi", "Unread Items", "Favorites"}) {
    auto* list = view().insertNewObject<Channel>(Channel::entity());
    list->setGuid(QLatin1String(title));
    list->setTitle(QLatin1String(title));
    list->setSystem(true);
    // The folder's size before this list joins it, giving positions 0, 1 and 2.
    list->setPosition(int(smart->categoryChannels().size()));
    list->setChannelCategory(smart);
  }
  ASSERT_FALSE(view().save());
  // Leaving the grid and coming back is what lets the pop-up list the new entries, which the index
  // check below relies on.
  window_->openSplitView();
  window_->openCollectionView();
  choose(harbour_);
  // With the smart lists and their entries above it, Harbour Log sits at index 5.
  ASSERT_EQ(window_->channelList()->currentIndex(), 5);
  QAction* next = window_->menuAction(QStringLiteral("Subscription"), QStringLiteral("Next"));
  QAction* previous = window_->menuAction(QStringLiteral("Subscription"), QStringLiteral("Previous"));
  ASSERT_TRUE(next && previous);
  window_->handleMenuItem(next);
  EXPECT_EQ(window_->channelList()->currentData().value<ObjectID>(), tides_->objectID());
  // Next from the last feed goes round to the first entry.
  window_->handleMenuItem(next);
  EXPECT_EQ(window_->channelList()->currentIndex(), 0);
  // Previous from the first entry goes back to the last feed.
  window_->handleMenuItem(previous);
  EXPECT_EQ(window_->channelList()->currentData().value<ObjectID>(), tides_->objectID());
}

TEST_F(TimelineViewControllerTest, OpensTheArticleInTheFormItsKeyAsksForAndDoneGoesBackToTheGrid) {
  // Type 14 is the article type the comment names, which has no reader form.
  items_[2]->setType(14);  // a Mastodon status: no reader form
  openTimeline(harbour_);
  ASSERT_TRUE(waitUntil([&] { return selection().has_value(); }));
  // Empty unless the window shows the article alone, so a key that opens nothing yields an empty
  // form.
  auto shownForm = [&] {
    auto* pane = qobject_cast<PlaceholderArticlePane*>(window_->articleAlonePane());
    return pane && window_->content() == WindowContent::ArticleAlone ? pane->shownForm() : QString();
  };
  // Checks the toolbar of the article view, then its Done button returns to the grid.
  auto backToTheGrid = [&] {
    EXPECT_EQ(window_->toolbarIdentifiers(), ToolbarLayout::identifiers(WindowContent::ArticleAlone));
    EXPECT_TRUE(window_->toolbarIdentifiers().contains(QStringLiteral("Done")));
    window_->toolbarAction(QStringLiteral("Done"))->trigger();
    EXPECT_EQ(window_->content(), WindowContent::Timeline);
  };
  // Space and Shift-Space choose the form directly. Return uses the `itemEnterGridAction` code: 6
  // feed text, 7 web page, 1 reader, 0 the form set up elsewhere.
  const struct {
    const char* name;
    std::function<void()> open;
    const char* form;
  } cases[] = {
      {"Space", [&] { key(Qt::Key_Space); }, "web page"},
      {"Shift-Space", [&] { key(Qt::Key_Space, Qt::ShiftModifier); }, "reader"},
      {"Return with 6",
       [&] {
         UserDefaults::standard().setInteger(6, QStringLiteral("itemEnterGridAction"));
         key(Qt::Key_Return);
       },
       "feed text"},
      {"Return with 7",
       [&] {
         UserDefaults::standard().setInteger(7, QStringLiteral("itemEnterGridAction"));
         key(Qt::Key_Return);
       },
       "web page"},
      {"Return with 1",
       [&] {
         UserDefaults::standard().setInteger(1, QStringLiteral("itemEnterGridAction"));
         key(Qt::Key_Return);
       },
       "reader"},
      {"Return with 0",
       [&] {
         UserDefaults::standard().setInteger(0, QStringLiteral("itemEnterGridAction"));
         key(Qt::Key_Return);
       },
       "as configured"},
  };
  // Each case starts from the grid with the first article selected and ends back there.
  for (const auto& c : cases) {
    c.open();
    EXPECT_EQ(shownForm(), QLatin1String(c.form)) << c.name;
    backToTheGrid();
  }
  // The reader asked for with Shift-Space turns the window's reader button on.
  key(Qt::Key_Space, Qt::ShiftModifier);
  // The reader form asked for from the grid is reflected in the window's reader toggle.
  EXPECT_TRUE(window_->toolbarAction(QStringLiteral("Reader"))->isChecked());
  backToTheGrid();

  // Shift-Space on a Mastodon status opens its page.
  key(Qt::Key_Right);
  // Two steps right reach the third article, the one whose type has no reader form.
  key(Qt::Key_Right);
  ASSERT_EQ(timeline_->selectedItem(), items_[2]);
  key(Qt::Key_Space, Qt::ShiftModifier);
  EXPECT_EQ(shownForm(), "web page");
  backToTheGrid();
  // A code the grid does not know does nothing.
  UserDefaults::standard().setInteger(8, QStringLiteral("itemEnterGridAction"));
  // Code 8 matches none of the codes above, so the window stays on the grid.
  key(Qt::Key_Return);
  EXPECT_EQ(window_->content(), WindowContent::Timeline);
}

TEST_F(TimelineViewControllerTest, NamesTheMarkRangeItemsAndSetsTheWindowsControlsAfterARebuild) {
  QAction* above = nullptr;
  QAction* below = nullptr;
  openTimeline(harbour_);
  // The actions are found by identifier, not by the text being checked.
  above = window_->menuAction(QStringLiteral("Item"), QStringLiteral("markAboveAsRead"));
  below = window_->menuAction(QStringLiteral("Item"), QStringLiteral("markBelowAsRead"));
  ASSERT_TRUE(above && below);
  // While the grid shows, the range actions are named "Previous" and "Next".
  EXPECT_EQ(above->text(), "Mark Previous as Read");
  EXPECT_EQ(below->text(), "Mark Next as Read");
  EXPECT_TRUE(window_->toolbarAction(QStringLiteral("Check"))->isEnabled());
  EXPECT_TRUE(window_->toolbarAction(QStringLiteral("Slideshow"))->isEnabled());

  // A search that finds nothing: nothing to share, star or picture, but the
  // search field stays usable while it is being typed into.
  window_->searchField()->setFocus();
  // The search field has focus before typing, so the disabled-controls check below covers a field
  // that is in use.
  QSignalSpy loaded(timeline_, &TimelineViewController::timelineLoaded);
  // No article's title or summary contains this text.
  QTest::keyClicks(window_->searchField(), QStringLiteral("zzzz"));
  window_->performSearch();
  // Waits for a rebuild that comes back with no sections.
  ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0 && timeline_->timeLineDates().empty(); }));
  EXPECT_FALSE(window_->toolbarAction(QStringLiteral("Slideshow"))->isEnabled());
  EXPECT_FALSE(window_->toolbarAction(QStringLiteral("Star"))->isEnabled());
  EXPECT_TRUE(window_->searchField()->isEnabled());

  // Leaving the grid changes the names to "Above" and "Below".
  window_->openSplitView();
  EXPECT_EQ(above->text(), "Mark Above as Read");
  EXPECT_EQ(below->text(), "Mark Below as Read");
}

TEST_F(TimelineViewControllerTest, RebuildsOffTheWindowsThreadAndDropsAStaleRebuild) {
  openTimeline(harbour_);
  QSignalSpy loaded(timeline_, &TimelineViewController::timelineLoaded);
  choose(harbour_);
  // Both choices come within one turn of the event loop; the earlier rebuild must be dropped, not
  // shown.
  choose(tides_);  // asked for before the first is done: only the second shows
  ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0; }));
  // Time for a late first rebuild to show up if it were announced.
  QTest::qWait(100);
  EXPECT_EQ(loaded.count(), 1);
  ASSERT_EQ(timeline_->timeLineDates().size(), 1u);
  // The one section shown belongs to Tide Tables.
  EXPECT_EQ(timeline_->timeLineDates()[0].feedItems[0]->itemChannel(), tides_);
}

// Counts the paint events of a widget.
class PaintCounter : public QObject {
 public:
  // The filter only counts paint events.
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  // Atomic, so the count can be read safely while Qt delivers paints.
  std::atomic<int> paints{0};

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    // Returning false lets every event, paints included, through to the widget.
    return false;
  }
};

// A feed marked read elsewhere posts nothing: the shown cells follow the store anyway.
TEST_F(TimelineViewControllerTest, ArticlesMarkedReadElsewhereAreDrawnAgain) {
  openTimeline(harbour_);
  ASSERT_TRUE(waitUntil([&] { return selection().has_value(); }));
  // Paints already pending run before the counter is installed, so only later paints are counted.
  QApplication::processEvents();
  PaintCounter counter(timeline_->collectionView()->viewport());
  auto context = CoreDataStackManager::shared().newBackgroundContext();
  // All Harbour Log articles are marked in a separate context and saved. No notification is
  // posted.
  context->performAndWait([&] {
    for (ManagedObject* object : context->fetch(FetchRequest(
             Item::entity(),
             Predicate::fromFormat(QStringLiteral("item_channel.guid == %@"), {*harbour_->guid()}))))
      qobject_cast<Item*>(object)->setRead(QDateTime::currentDateTime());
    ASSERT_FALSE(context->save());
  });
  // The main context's copy sees the mark once the background save reaches it.
  ASSERT_TRUE(waitUntil([&] { return items_[1]->read().has_value(); }));
  EXPECT_TRUE(waitUntil([&] { return counter.paints > 0; }));
}

// The sync thread posts store news; the timeline takes it on the GUI thread only.
TEST_F(TimelineViewControllerTest, TakesStoreNewsPostedOnAnotherThreadOnTheGuiThread) {
  // Waits until the first article is selected, so the detail change below concerns a shown
  // article.
  openTimeline(harbour_);
  ASSERT_TRUE(waitUntil([&] { return timeline_->selectedItem() == items_[0]; }));
  QApplication::processEvents();
  NotificationCenter& center = NotificationCenter::defaultCenter();
  // Atomic, because the observer's thread is exactly what is being tested.
  std::atomic<QThread*> announcedOn{nullptr};
  const auto token = center.addObserver(QStringLiteral("detailItemChanged"), {}, [&](const Notification&) {
    QThread* none = nullptr;
    // Keeps only the first thread that announces, so a later call cannot overwrite it.
    announcedOn.compare_exchange_strong(none, QThread::currentThread());
  });
  // Starred news for the first article of Harbour Log.
  const QVariantMap changed{{NotificationName::itemGuidKey, QStringLiteral("item-0")},
                            {NotificationName::channelGuidKey, *harbour_->guid()},
                            {NotificationName::starredKey, true}};
  // The post comes from a short-lived thread that is joined at once. The announcement must still
  // reach observers on the GUI thread.
  std::thread([&] { center.post(QString(NotificationName::itemUpdated), {}, changed); }).join();
  ASSERT_TRUE(waitUntil([&] { return announcedOn.load() != nullptr; }));
  EXPECT_EQ(announcedOn.load(), QApplication::instance()->thread());
  // The news has also updated the shown article.
  EXPECT_TRUE(items_[0]->starred());
  // Removed before the test ends, so the observer cannot run after its captures are gone.
  center.removeObserver(token);

  // A feed's articles deleted by the sync leave the timeline once it says so.
  auto context = CoreDataStackManager::shared().newBackgroundContext();
  context->performAndWait([&] {
    // Deletes the second article of yesterday in the store only.
    context->deleteObject(context->existingObject(items_[4]->objectID()));
    ASSERT_FALSE(context->save());
  });
  QSignalSpy loaded(timeline_, &TimelineViewController::timelineLoaded);
  // Posted from another thread; the timeline rebuilds once it hears of the deletion.
  std::thread([&] { center.post(QStringLiteral("feedsDeleted")); }).join();
  ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0; }));
  ASSERT_EQ(timeline_->timeLineDates().size(), 2u);
  // Yesterday's section drops from two articles to one.
  EXPECT_EQ(timeline_->timeLineDates()[1].feedItems.size(), 1u);
}

TEST_F(TimelineViewControllerTest, SectionRowsFollowTheLocalDayAcrossMidnightAndSummerTime) {
  // A zone that moves its clocks forward in spring. The dates below surround one such night.
  const QTimeZone berlin("Europe/Berlin");
  // Two on the day of the change (one just after it), two on the day before, and one on the day
  // before that, one second before its midnight.
  const QDateTime dates[] = {QDateTime(QDate(2026, 3, 29), QTime(3, 30), berlin),  // just after the change
                             QDateTime(QDate(2026, 3, 29), QTime(0, 0), berlin),
                             QDateTime(QDate(2026, 3, 28), QTime(23, 59), berlin),
                             QDateTime(QDate(2026, 3, 28), QTime(0, 0), berlin),
                             QDateTime(QDate(2026, 3, 27), QTime(23, 59, 59), berlin)};
  for (size_t index = 0; index < std::size(dates); ++index) {
    // Only the five pictured articles get new dates; the rest keep theirs.
    items_[index]->setDate(dates[index]);
    items_[index]->setCreated(dates[index]);
  }
  ASSERT_FALSE(view().save());
  FeedTimeline::Query query = FeedTimeline::query(StorageCommon::itemListPredicate(harbour_));
  // Setting today and the zone explicitly makes the grouping independent of the machine's date and
  // zone.
  query.today = QDate(2026, 3, 29);
  query.zone = berlin;
  const auto sections = FeedTimeline::sectionRows(view(), query);
  ASSERT_TRUE(sections.has_value());
  ASSERT_EQ(sections->size(), 3u);
  EXPECT_EQ((*sections)[0].date, "Today");
  EXPECT_EQ((*sections)[0].rowIDs.size(), 2u);
  EXPECT_EQ((*sections)[1].date, "Yesterday");
  EXPECT_EQ((*sections)[1].rowIDs.size(), 2u);
  // The oldest section's label is whatever `dayLabel` gives for that day.
  EXPECT_EQ((*sections)[2].date, FeedTimeline::dayLabel(dates[4], query.today, berlin));
  EXPECT_EQ((*sections)[2].rowIDs.size(), 1u);
}

TEST_F(TimelineViewControllerTest, FirstSectionsAreWholeDaysAtTheHeadOfTheWholeFetch) {
  // Five articles today, four yesterday and seven the day before, the fixture's among
  // them; two of the day before's at the same moment, its latest.
  const QDate today = QDate::currentDate();
  // Noon minus whole minutes. With the fixture's articles, today has 5 articles (12:00 to 11:49),
  // yesterday 4, and the day before 7, two of them at 12:00.
  auto at = [&](int daysAgo, int minute) {
    return QDateTime(today.addDays(-daysAgo), QTime(12, 0)).addSecs(-60 * minute);
  };
  int number = 10;
  // 11:50 and 11:49 today, joining the fixture's three.
  for (int minute : {10, 11}) addItem(harbour_, number++, at(0, minute), 1);
  for (int minute : {10, 11}) addItem(harbour_, number++, at(1, minute), 1);
  // The two minute-0 articles share 12:00, the day's latest moment.
  for (int minute : {0, 0, 1, 2, 3, 4, 5}) addItem(harbour_, number++, at(2, minute), 1);
  ASSERT_FALSE(view().save());
  // Restores newest-first sorting when the test ends, even if an assertion leaves early.
  struct Reset {
    ~Reset() { StorageCommon::setSortDirection(0); }
  } reset;
  // `rows` is how many articles the first screen asks for, `sizes` the expected articles per
  // section, and `all` whether the first fetch already holds every section.
  struct Case {
    qint64 direction;  // 0 newest first
    int rows;
    int fetchLimit;
    std::vector<size_t> sizes;
    bool all;
  };
  // Sixteen pictured articles in all. Newest first, the tenth is a 12:00 article of the day
  // before, which brings in that whole day. Oldest first, the seventh-oldest day comes first and
  // its sixth article is the first of the two at 12:00.
  const Case cases[] = {
      {0, 6, 0, {5, 4}, false},      // the sixth article opens yesterday, which comes whole
      {0, 9, 0, {5, 4}, false},      // ends on a day's last article
      {0, 10, 0, {5, 4, 7}, false},  // ends on the first of two at one moment
      {0, 20, 0, {5, 4, 7}, true},   // fewer articles than asked for: all of them
      {0, 6, 7, {5, 2}, true},       // the fetch limit cuts the day as it cuts the whole fetch
      {1, 6, 0, {7}, false},         // oldest first, ending on the first of the two
      {1, 9, 0, {7, 4}, false},
  };
  // Each case sets the sort order, asks for the whole fetch and for the first sections, and
  // compares them.
  for (const Case& c : cases) {
    StorageCommon::setSortDirection(c.direction);
    FeedTimeline::Query query = FeedTimeline::query(StorageCommon::itemListPredicate(harbour_));
    query.fetchLimit = c.fetchLimit;
    const auto whole = FeedTimeline::sectionRows(view(), query);
    // The first sections end on a whole day, even when `rows` falls inside it.
    const auto first = FeedTimeline::firstSectionRows(view(), query, c.rows);
    ASSERT_TRUE(whole && first) << c.rows;
    std::vector<size_t> sizes;
    for (const auto& section : first->sections) sizes.push_back(section.rowIDs.size());
    EXPECT_EQ(sizes, c.sizes) << c.direction << " " << c.rows;
    EXPECT_EQ(first->all, c.all) << c.direction << " " << c.rows;
    // The same sections as the whole fetch begins with, or all of them.
    ASSERT_LE(first->sections.size(), whole->size());
    // When `all` is set, no section may be missing from the first fetch.
    if (c.all) {
      EXPECT_EQ(first->sections.size(), whole->size());
    }
    // Each first section must match the whole fetch's section at the same place, articles and
    // media counts included.
    for (size_t index = 0; index < first->sections.size(); ++index) {
      EXPECT_EQ(first->sections[index].date, (*whole)[index].date);
      EXPECT_EQ(first->sections[index].rowIDs, (*whole)[index].rowIDs);
      EXPECT_EQ(first->sections[index].mediaCounts, (*whole)[index].mediaCounts);
    }
  }
}

TEST_F(TimelineViewControllerTest, ShowsWholeDaysOfTheFirstScreenFirstAndTheRestAfter) {
  // Four days of 45 articles: the first hundred end inside the third day, which comes whole.
  Channel* big = addFeed(harbour_->channelCategory(), "Big Picture", 3);
  // A fourth feed. Its 4 × 45 articles keep every day's times within that day (noon back to
  // 11:16).
  const QDateTime noon(QDate::currentDate(), QTime(12, 0));
  for (int day = 0; day < 4; ++day)
    for (int index = 0; index < 45; ++index)
      addItem(big, 100 + day * 45 + index, noon.addDays(-day).addSecs(-60 * index), 1);
  ASSERT_FALSE(view().save());
  // The pane opens with no source chosen, so the announcements below all come from choosing `big`.
  ASSERT_NO_FATAL_FAILURE(openTimelinePane());

  // What each announcement finds; at the first, a walk on from the last cell shown.
  std::vector<std::vector<size_t>> seen;
  // Filled in only at the first announcement.
  bool firstOnly = false;
  int reportedSections = 0;
  std::optional<TimelineLayout::IndexPath> walkedTo;
  QObject receiver;
  // The connection belongs to `receiver`, so it ends when `receiver` goes out of scope at the end
  // of the test, before the captured locals it uses.
  QObject::connect(timeline_, &TimelineViewController::timelineLoaded, &receiver, [&] {
    std::vector<size_t> sizes;
    for (const TimeLineDate& section : timeline_->timeLineDates()) sizes.push_back(section.feedItems.size());
    seen.push_back(sizes);
    // Only the first announcement that has sections does the walk.
    if (seen.size() > 1 || sizes.empty()) return;
    firstOnly = timeline_->showsFirstSectionsOnly();
    // The selection already knows all four sections, although only three are shown.
    reportedSections = timeline_->selection().sectionCount;
    const int last = static_cast<int>(sizes.size()) - 1;
    // Last cell of the last shown section, selected without scrolling. Right then walks on.
    timeline_->collectionView()->select(TimelineLayout::IndexPath{last, static_cast<int>(sizes.back()) - 1},
                                        TimelineCollectionView::Scroll::none);
    key(Qt::Key_Right);
    walkedTo = selection();
  });
  choose(big);
  // Two announcements: the first screen's whole days, then all of them.
  ASSERT_TRUE(waitUntil([&] { return seen.size() == 2; }));
  EXPECT_EQ(seen[0], (std::vector<size_t>{45, 45, 45}));
  EXPECT_TRUE(firstOnly);
  EXPECT_EQ(reportedSections, 4);  // more may follow the last one shown
  // The walk saw all the sections: on into the fourth day, not round to the first cell.
  EXPECT_EQ(walkedTo, (TimelineLayout::IndexPath{3, 0}));
  // The second announcement fills in the fourth day.
  EXPECT_EQ(seen[1], (std::vector<size_t>{45, 45, 45, 45}));
  EXPECT_FALSE(timeline_->showsFirstSectionsOnly());
  EXPECT_EQ(timeline_->selection().sectionCount, 4);
}

TEST_F(TimelineViewControllerTest, TheRestOfTheSectionsWaitsForTheFirstScreensPicturesAMomentAtMost) {
  // Pictures the server holds until the test lets them go.
  std::mutex mutex;
  // Every handler waits on this until `release` runs. The handlers run on the server's side, so
  // the GUI thread keeps running meanwhile.
  std::condition_variable letGo;
  bool released = false;
  test::LoopbackHttpServer server;
  const QByteArray png = test::pngPicture(QSize(640, 360));
  // Paths 100 to 499 cover both feeds' pictures: `held` uses 100 to 279 and `slow` uses 300 to
  // 479.
  for (const QString& folder : {QStringLiteral("held"), QStringLiteral("slow")})
    for (int number = 100; number < 500; ++number)
      server.setHandler(QStringLiteral("/%1/%2.png").arg(folder).arg(number),
                        [&](const test::LoopbackHttpRequest&) {
                          std::unique_lock lock(mutex);
                          letGo.wait(lock, [&] { return released; });
                          return test::LoopbackHttpReply{200, {{"Content-Type", "image/png"}}, png};
                        });
  // The flag is set under the lock, then all waiting handlers are woken.
  const auto release = [&] {
    {
      std::lock_guard lock(mutex);
      released = true;
    }
    letGo.notify_all();
  };
  // Releases at scope exit, so blocked handlers return and the server can stop even after a failed
  // assertion.
  const auto releasedAtTheEnd = qScopeGuard(release);
  // Four days of 45 articles for each: the first screen's sections are three days.
  Channel* held = addFeed(harbour_->channelCategory(), "Held Pictures", 3);
  // Same dates as `held`, offset by 200 in number, so guids and paths never collide.
  Channel* slow = addFeed(harbour_->channelCategory(), "Slow Pictures", 4);
  const QDateTime noon(QDate::currentDate(), QTime(12, 0));
  for (int day = 0; day < 4; ++day)
    for (int index = 0; index < 45; ++index) {
      const int number = 100 + day * 45 + index;
      const QDateTime date = noon.addDays(-day).addSecs(-60 * index);
      addItem(held, number, date, 1, server.url(QStringLiteral("/held/")).toString());
      addItem(slow, number + 200, date, 1, server.url(QStringLiteral("/slow/")).toString());
    }
  ASSERT_FALSE(view().save());
  ASSERT_NO_FATAL_FAILURE(openTimelinePane());
  QSignalSpy loaded(timeline_, &TimelineViewController::timelineLoaded);

  // While no picture came and the clock stands still, only the first sections show.
  choose(slow);
  ASSERT_TRUE(waitUntil([&] { return loaded.count() == 1; }));
  // Real time passes while the test clock stands still. The rest must not come.
  QTest::qWait(300);
  EXPECT_EQ(loaded.count(), 1);
  EXPECT_TRUE(timeline_->showsFirstSectionsOnly());
  // Pictures slow to come hold the rest back a moment only.
  clock_.advance(250);
  // 250 ms of the test clock is enough to stop waiting for the pictures.
  ASSERT_TRUE(waitUntil([&] { return loaded.count() == 2; }));
  EXPECT_FALSE(timeline_->showsFirstSectionsOnly());

  // Pictures that come let the rest follow them, the clock still standing.
  choose(held);
  // A fresh choice starts again with the first sections only.
  ASSERT_TRUE(waitUntil([&] { return loaded.count() == 3; }));
  EXPECT_TRUE(timeline_->showsFirstSectionsOnly());
  // The pictures now arrive, and the rest follows without the clock moving.
  release();
  ASSERT_TRUE(waitUntil([&] { return loaded.count() == 4; }));
  EXPECT_FALSE(timeline_->showsFirstSectionsOnly());
  // All four days of 45 articles are shown.
  size_t cells = 0;
  for (const TimeLineDate& section : timeline_->timeLineDates()) cells += section.feedItems.size();
  EXPECT_EQ(cells, 180u);
}

TEST_F(TimelineViewControllerTest, LeavesOutALoneTinyPictureOnlyWhileImageLessArticlesAreHidden) {
  // Widths of each article's media: a lone picture 1 to 150 wide is an icon.
  const std::vector<std::vector<int>> widths{{150}, {1}, {151}, {0}, {20, 20}};
  // Each article's media are replaced, so only these widths decide.
  for (size_t index = 0; index < widths.size(); ++index) {
    for (Media* media : items_[index]->itemMedias()) view().deleteObject(media);
    for (int width : widths[index]) {
      auto* media = view().insertNewObject<Media>(Media::entity());
      media->setUrl(QStringLiteral("http://127.0.0.1:9/") + QString::number(index) + QStringLiteral(".png"));
      // Width 0 stands for media with no width stored.
      if (width > 0) media->setWidth(width);
      media->setMediaItem(items_[index]);
    }
  }
  ASSERT_FALSE(view().save());
  openTimeline(harbour_);
  std::vector<Item*> shown;
  for (const TimeLineDate& section : timeline_->timeLineDates())
    shown.insert(shown.end(), section.feedItems.begin(), section.feedItems.end());
  // Articles 0 and 1 each have one picture at most 150 wide and are left out. Articles 2 (151
  // wide), 3 (no width) and 4 (two pictures) stay.
  EXPECT_EQ(shown, (std::vector<Item*>{items_[2], items_[3], items_[4]}));
  // Yesterday holds articles 3 and 4, with one and two media.
  EXPECT_EQ(timeline_->timeLineDates().back().mediaCounts, (std::vector<int>{1, 2}));

  // With image-less articles shown, the tiny pictures no longer hide anything.
  UserDefaults::standard().setBool(true, QStringLiteral("defaultShowImageLessItemsInTimeline"));
  QSignalSpy loaded(timeline_, &TimelineViewController::timelineLoaded);
  choose(harbour_);
  ASSERT_TRUE(waitUntil([&] { return loaded.count() == 1; }));
  size_t count = 0;
  for (const TimeLineDate& section : timeline_->timeLineDates()) count += section.feedItems.size();
  // All six Harbour Log articles.
  EXPECT_EQ(count, 6u);  // the article without media as well
}

TEST_F(TimelineViewControllerTest, ArticlesWithPicturesInTheirTextOrAPosterAreInTheTimeline) {
  struct Case {
    std::optional<QString> content;
    std::optional<QString> reader;
    std::optional<QString> poster;
    std::optional<qint64> type;
  };
  const std::vector<Case> cases{
      {QStringLiteral("<p>The quay <img src=\"//example.org/quay.jpg\"></p>"), {}, {}, {}},
      {{}, {}, QStringLiteral("https://example.org/poster.jpg"), {}},
      {QStringLiteral("<p><img src=\"https://example.org/card.jpg\"></p>"), {}, {}, 11},
      {QStringLiteral("<p>Words only.</p>"), {}, {}, {}},
      {QStringLiteral("<p>Words only.</p>"), QStringLiteral("<img srcset=\"https://example.org/r.jpg 2x\">"), {},
       {}},
  };
  for (size_t index = 0; index < cases.size(); ++index) {
    // Media are removed, so only text, reader text or a poster can give a picture.
    for (Media* media : items_[index]->itemMedias()) view().deleteObject(media);
    items_[index]->setContent(cases[index].content);
    items_[index]->setReader(cases[index].reader);
    items_[index]->setPoster(cases[index].poster);
    // Article 2 has a picture in its text but type 11. Articles 3 has words only. Article 4 has
    // its picture only in the reader text's `srcset`.
    items_[index]->setType(cases[index].type);
  }
  ASSERT_FALSE(view().save());
  openTimeline(harbour_);
  std::vector<Item*> shown;
  for (const TimeLineDate& section : timeline_->timeLineDates())
    shown.insert(shown.end(), section.feedItems.begin(), section.feedItems.end());
  // The second picture-in-text article is left out because of its type; the words-only article
  // because it has no picture.
  EXPECT_EQ(shown, (std::vector<Item*>{items_[0], items_[1], items_[4]}));
  // The cell shows the text's first picture, read against the article's page.
  const TimelineCellText::Picture picture = TimelineCellText::pictureOf(*items_[0]);
  EXPECT_EQ(picture.kind, TimelineCellText::PictureKind::still);
  // The scheme-less address takes the scheme of the article's https link.
  EXPECT_EQ(picture.url, "https://example.org/quay.jpg");
}

TEST(TimelineThumbnailsTest, PicturesComeOverTheWebShrunkOrNotAtAll) {
  test::LoopbackHttpServer server;
  // 2223 × 1250 is scaled by 1280/2223, giving 1280 × 719.7, which becomes 1280 × 720.
  server.setReply(QStringLiteral("/big.png"),
                  {200, {{"Content-Type", "image/png"}}, test::pngPicture(QSize(2223, 1250))});
  // Kept at its own size, but reported once through `tooSmall`.
  server.setReply(QStringLiteral("/small.png"),
                  {200, {{"Content-Type", "image/png"}}, test::pngPicture(QSize(120, 80))});
  server.setReply(QStringLiteral("/bad.png"),
                  {200, {{"Content-Type", "image/png"}}, QByteArray("not a picture")});
  // Only the first 200 bytes of a real PNG, with no content type.
  server.setReply(QStringLiteral("/cut.png"), {200, {}, test::pngPicture(QSize(600, 400)).left(200)});
  TimelineThumbnails thumbnails;
  QSignalSpy ready(&thumbnails, &TimelineThumbnails::ready);
  QSignalSpy tooSmall(&thumbnails, &TimelineThumbnails::tooSmall);
  thumbnails.request("big", server.url("/big.png"));
  // The second request for the same article and address does not fetch again.
  thumbnails.request("big", server.url("/big.png"));  // once per article
  thumbnails.request("small", server.url("/small.png"));
  thumbnails.request("bad", server.url("/bad.png"));
  thumbnails.request("cut", server.url("/cut.png"));
  // A path with no reply set on the server.
  thumbnails.request("missing", server.url("/missing.png"));
  thumbnails.request("file", QUrl(QStringLiteral("file:///etc/hostname")));
  // Six announcements: one per article, failures included.
  ASSERT_TRUE(waitUntil([&] { return ready.count() == 6; }));
  EXPECT_EQ(thumbnails.picture("big", server.url("/big.png")).size(), QSize(1280, 720));
  EXPECT_EQ(thumbnails.picture("small", server.url("/small.png")).size(), QSize(120, 80));
  const std::pair<const char*, QUrl> failures[] = {{"bad", server.url("/bad.png")},
                                                   {"cut", server.url("/cut.png")},
                                                   {"missing", server.url("/missing.png")},
                                                   {"file", QUrl(QStringLiteral("file:///etc/hostname"))}};
  for (const auto& [guid, url] : failures) {
    EXPECT_TRUE(thumbnails.picture(guid, url).isNull()) << guid;
    EXPECT_TRUE(thumbnails.failed(guid, url)) << guid;
  }
  EXPECT_EQ(server.requests("/big.png").size(), 1);
  // Only the 120 × 80 picture is too small; the shrunk big one is not.
  ASSERT_EQ(tooSmall.count(), 1);
  EXPECT_EQ(tooSmall.at(0).at(0).toString(), "small");
}

TEST(TimelineThumbnailsTest, APictureArrivesShapedForItsCellAndIsFetchedOnce) {
  test::LoopbackHttpServer server;
  const QByteArray png = test::pngPicture(QSize(640, 360));
  server.setReply(QStringLiteral("/p.png"), {200, {{"Content-Type", "image/png"}}, png});
  server.setReply(QStringLiteral("/small.png"),
                  {200, {{"Content-Type", "image/png"}}, test::pngPicture(QSize(120, 80))});
  const QUrl url = server.url("/p.png");
  // Fractional edges, so the cached shape must match the exact area asked for.
  const QRectF area(10.5, 7.25, 233.3, 200);
  TimelineThumbnails thumbnails;
  QSignalSpy ready(&thumbnails, &TimelineThumbnails::ready);
  // Shaped for this area at a device pixel ratio of 2.
  thumbnails.request("a", url, TimelineThumbnails::Shape{area, 2});
  thumbnails.request("small", server.url("/small.png"), TimelineThumbnails::Shape{area, 1});
  ASSERT_TRUE(waitUntil([&] { return ready.count() == 2; }));
  const QImage picture = thumbnails.picture("a", url);
  // The shape does not change the decoded picture itself.
  ASSERT_EQ(picture.size(), QSize(640, 360));
  // Made on the decoding thread exactly as a cell would make it, for that shape only.
  EXPECT_EQ(thumbnails.shown("a", url, area, 2), TimelineCellPictures::render(picture, area, 2));
  // A shaped image is kept for exactly the area and ratio requested. Any other area or ratio gets
  // none.
  EXPECT_TRUE(thumbnails.shown("a", url, area.adjusted(0, 0, 1, 0), 2).isNull());
  EXPECT_TRUE(thumbnails.shown("a", url, area, 1).isNull());
  // A picture too small for a cell gets no shaped image, even when a shape was asked for.
  EXPECT_TRUE(thumbnails.shown("small", server.url("/small.png"), area, 1).isNull());

  // Asked again, by this timeline or the next, the picture comes from the URL cache.
  thumbnails.forget("a");
  // `forget` drops the article's shaped image.
  EXPECT_TRUE(thumbnails.shown("a", url, area, 2).isNull());
  // Asked again without a shape. It is decoded anew, but the bytes come from the URL cache.
  thumbnails.request("a", url);
  ASSERT_TRUE(waitUntil([&] { return ready.count() == 3; }));
  EXPECT_EQ(thumbnails.picture("a", url).size(), QSize(640, 360));
  // A second instance shares that cache: the server is still asked only once.
  TimelineThumbnails next;
  QSignalSpy nextReady(&next, &TimelineThumbnails::ready);
  next.request("a", url);
  ASSERT_TRUE(waitUntil([&] { return nextReady.count() == 1; }));
  EXPECT_EQ(next.picture("a", url).size(), QSize(640, 360));
  EXPECT_EQ(server.requests("/p.png").size(), 1);
}

TEST_F(TimelineViewControllerTest, TheFirstScreensPicturesArriveMadeForTheCellsAsShown) {
  // More cells than a window holds, so the grid gains a scroll bar as it first fills.
  test::LoopbackHttpServer server;
  const QDateTime today = QDateTime::currentDateTime();
  // Twenty more pictured articles, 30 seconds apart, enough to overflow the window.
  for (int number = 20; number < 40; ++number) addItem(harbour_, number, today.addSecs(-30 * number), 1);
  ASSERT_FALSE(view().save());
  // Every pictured article in the store gets its own served PNG, at a path made from its guid.
  for (ManagedObject* object : view().fetch(FetchRequest(Item::entity()))) {
    const auto* item = qobject_cast<Item*>(object);
    for (Media* media : item->itemMedias()) {
      const QString path = QStringLiteral("/") + item->guid().value_or(QString()) + QStringLiteral(".png");
      server.setReply(path, {200, {{"Content-Type", "image/png"}}, test::pngPicture(QSize(640, 360))});
      media->setUrl(server.url(path).toString());
    }
  }
  ASSERT_FALSE(view().save());
  openTimeline(harbour_);
  TimelineCollectionView* grid = timeline_->collectionView();
  const auto visible = [&] { return grid->visibleIndexPaths(); };
  // Waits until every visible cell has a decoded picture.
  ASSERT_TRUE(waitUntil([&] {
    for (const auto& path : visible()) {
      const Item* item = timeline_->itemAtIndexPath(path);
      const QUrl url(TimelineCellText::pictureOf(*item).url);
      if (timeline_->thumbnails().picture(item->guid().value_or(QString()), url).isNull()) return false;
    }
    return true;
  }));
  // The scroll bar narrows the viewport, and the shaped pictures must follow the narrowed width.
  EXPECT_TRUE(grid->verticalScrollBar()->isVisible());
  const TimelineLayout::GridMetrics metrics = TimelineLayout::gridMetrics(grid->viewport()->width());
  for (const auto& path : visible()) {
    const Item* item = timeline_->itemAtIndexPath(path);
    // The area a cell shows its picture in, from its frame and whether it is large.
    const QRectF area = TimelineViewController::pictureArea(
        grid->frames().sections[path.section].cells[path.item], TimelineLayout::isLarge(metrics, path));
    // A shaped image must exist for that exact area at the viewport's ratio.
    EXPECT_FALSE(timeline_->thumbnails()
                     .shown(item->guid().value_or(QString()), QUrl(TimelineCellText::pictureOf(*item).url),
                            area, grid->viewport()->devicePixelRatioF())
                     .isNull())
        << item->guid().value_or(QString()).toStdString();
  }

  // Pictures that come in together repaint their cells in one paint of several
  // rectangles; each cell comes out as in a paint of the whole grid, scrolled or not.
  for (const int top : {0, 37}) {
    // Checked both unscrolled and scrolled part of the way down.
    grid->verticalScrollBar()->setValue(top);
    QImage whole(grid->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    // A paint of the whole grid to compare against.
    grid->viewport()->render(&whole);
    const std::vector<TimelineLayout::IndexPath> paths = visible();
    ASSERT_GE(paths.size(), 4u);
    // Three cells that are not all adjacent, so the region has several rectangles, like a repaint
    // of several arriving pictures.
    const QRegion cells = QRegion(grid->visualRect(paths[0])) + grid->visualRect(paths[2]) +
                          grid->visualRect(paths[paths.size() - 1]);
    ASSERT_GT(cells.rectCount(), 1);
    QImage part(whole.size(), QImage::Format_ARGB32_Premultiplied);
    // Magenta marks any pixel the region paint leaves untouched, so it shows up as a difference.
    part.fill(Qt::magenta);
    // Painted at the region's own top-left, so each pixel lands at the same coordinates as in the
    // whole paint.
    grid->viewport()->render(&part, cells.boundingRect().topLeft(), cells);
    int differing = 0;
    // Cells partly outside the viewport are compared only where the whole paint has pixels.
    for (const QRect& rect : cells)
      for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
          if (whole.rect().contains(x, y) && part.pixel(x, y) != whole.pixel(x, y)) ++differing;
    EXPECT_EQ(differing, 0) << "scrolled by " << top;
  }
}

TEST_F(TimelineViewControllerTest, ATinyPictureLooksUpTheArticlesPageOnce) {
  test::LoopbackHttpServer server;
  // 100 × 60 is small enough to count as tiny. The page's poster is full size.
  server.setReply(QStringLiteral("/tiny.png"), {200, {}, test::pngPicture(QSize(100, 60))});
  server.setReply(QStringLiteral("/poster.png"), {200, {}, test::pngPicture(QSize(640, 360))});
  server.setReply(
      QStringLiteral("/page.html"),
      {200,
       {{"Content-Type", "text/html; charset=utf-8"}},
       "<html><head><meta property=\"og:image\" content=\"" + server.url("/poster.png").toEncoded() +
           "\"><meta property=\"og:description\" content=\"A page.\"></head><body></body></html>"});
  // Every pictured article starts with only the tiny picture.
  for (Item* item : items_) item->itemMedias().front()->setUrl(server.url("/tiny.png").toString());
  items_[0]->setLink(server.url("/page.html").toString());
  items_[0]->setIndexed(false);                              // its display data were never stored
  items_[1]->setLink(server.url("/other.html").toString());  // stored long ago, but its picture is tiny
  ASSERT_FALSE(view().save());
  openTimeline(harbour_);
  // The poster address comes from the page's metadata and is stored on the article.
  ASSERT_TRUE(waitUntil([&] { return items_[0]->poster().has_value(); }));
  EXPECT_EQ(*items_[0]->poster(), server.url("/poster.png").toString());
  // The longer timeout covers the page fetch followed by the poster fetch.
  ASSERT_TRUE(waitUntil(
      [&] { return timeline_->thumbnails().picture("item-0", server.url("/poster.png")).width() == 640; },
      20000));
  // A repaint after the poster has arrived must not fetch the page again.
  timeline_->collectionView()->viewport()->repaint();
  QApplication::processEvents();
  EXPECT_EQ(server.requests("/page.html").size(), 1);
  // The second article's page has no reply set, but it is still looked up once.
  ASSERT_TRUE(waitUntil([&] { return server.requests("/other.html").size() == 1; }));
  timeline_->collectionView()->viewport()->repaint();
  QTest::qWait(50);
  // A lookup that found nothing is not repeated on the next paint.
  EXPECT_EQ(server.requests("/other.html").size(), 1);
}

}  // namespace
}  // namespace tidewell
