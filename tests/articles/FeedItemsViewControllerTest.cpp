// The article list on the offscreen platform over a seeded store: sources and
// their day groups, store changes row by row, search, the window title, the
// navigation, the three ways of marking articles read, and what the list asks
// of the panes beside it.
#include "articles/FeedItemCellDelegate.h"
#include "articles/FeedItemsModel.h"
#include "articles/FeedItemsViewController.h"
#include "articles/ListSettingsPopup.h"
#include "articles/RowRemovalView.h"
#include "articles/RowSwipeView.h"

#include "mutations/MutationManager.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/net/UrlSession.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/runtime/TestClock.h"
#include "refresh/SyncManager.h"
#include "store/Category.h"
#include "store/Channel.h"
#include "store/CoreDataStackManager.h"
#include "store/Item.h"
#include "store/Settings.h"
#include "store/StoragePredicates.h"
#include "tests/support/Wait.h"
#include "tests/support/panes/PlaceholderArticlePane.h"
#include "tests/support/panes/PlaceholderSourcesPane.h"
#include "window/ApplicationHooks.h"
#include "window/WindowHooks.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QClipboard>
#include <QListView>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QSplitter>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>

namespace tidewell {
namespace {

using test::waitUntil;

// Runs a FeedItemsViewController on screen against the shared store and checks what reaches its
// rows, the store, the window and the panes next to it. Every test starts from the same seed: one
// folder holding two feeds and five articles, saved through the view context, with the list's
// preferences cleared. Changes from elsewhere are saved on the background context and awaited with
// waitUntil, and storedCount reads the store back through that same context. The list's timers run
// on the fixture's TestClock and fire only when clock_ advances, and the animations driven by
// ManualAnimationDriver move only when stepped. The split-view subclass rebuilds the list between
// two counting panes to watch what the list asks of them.
ManagedObjectContext& view() {
  return *CoreDataStackManager::shared().managedObjectContext();
}
// The background context. Its performAndWait runs a block on that context and returns once the
// block is done, which the helpers below rely on.
ManagedObjectContext& background() {
  return *CoreDataStackManager::shared().backgroundManagedObjectContext();
}

// What the store holds, asked from the background context so that unsaved
// changes of the view context do not count.
qint64 storedCount(const QString& format) {
  qint64 count = 0;
  // performAndWait has returned by the time count is read, so the block has set it.
  background().performAndWait(
      [&] { count = background().count(FetchRequest(Item::entity(), Predicate::fromFormat(format))); });
  return count;
}

// The time seeded articles are dated from: now, but at least three hours into
// today, so that today's articles stay today's also when a test runs just after
// midnight.
QDateTime seedNow() {
  // For example, at 01:00 this gives 03:00 today, so the seed article one hour older is dated
  // 02:00, still today. Later in the day this is simply now.
  return std::max(QDateTime::currentDateTime(), QDate::currentDate().startOfDay().addSecs(3 * 3600));
}

// Animations advance only when the test says so.
class ManualAnimationDriver : public QAnimationDriver {
 public:
  // Moves the driver's time forward and advances the running animations to it, all in one
  // synchronous call.
  void step(qint64 milliseconds) {
    elapsed_ += milliseconds;
    advance();
  }
  // Animations read their time from here, so time moves only through step().
  qint64 elapsed() const override { return elapsed_; }

 protected:
  // Time counts from each start, as the timer the animations run on expects.
  void start() override {
    elapsed_ = 0;
    QAnimationDriver::start();
  }

 private:
  qint64 elapsed_ = 0;
};

// Seeds the store, resets preferences and hooks, and shows a list in a 420 by 640 window. Its
// helpers build extra feeds and articles and drive scrolling and swipes the way the user does.
class FeedItemsViewControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ManagedObjectContext& context = view();
    // Drops any unsaved changes a previous test left in the shared view context before deleting
    // its objects, so that each test starts from the same seed.
    context.rollback();
    for (const QString& entity : {Item::entity(), Channel::entity(), Category::entity()})
      for (ManagedObject* object : context.fetch(FetchRequest(entity))) context.deleteObject(object);
    // The folder is made first because addFeed puts each feed into folder_.
    folder_ = context.insertNewObject<Category>(Category::entity());
    folder_->setGuid(QStringLiteral("folder-news"));
    folder_->setTitle(QStringLiteral("News"));
    folder_->setSystem(false);
    folder_->setPosition(1);
    harbour_ = addFeed("Harbour Log", 1);
    tides_ = addFeed("Tide Tables", 2);
    const QDateTime now = seedNow();
    // Seeded dates: Harbour Log's articles are 1 h, 2 h, 1 day (read) and 2 days old, and Tide
    // Tables' article is 30 min old. The folder therefore spans three days, with Storm surge as
    // the newest.
    addItem(harbour_, "Harbour lab opens", false, now.addSecs(-3600));
    addItem(harbour_, "Abalone season starts", false, now.addSecs(-7200));
    addItem(harbour_, "Neap tides explained", true, now.addDays(-1));
    addItem(harbour_, "100% of berths taken", false, now.addDays(-2));
    addItem(tides_, "Storm surge", false, now.addSecs(-1800));
    // A falsy result from save means the seed was stored.
    ASSERT_FALSE(context.save());

    UserDefaults& defaults = UserDefaults::standard();
    // Every preference the list reads from defaults is removed, so each test starts from the
    // built-in values.
    for (const char* key :
         {"defaultFilterModus", "defaultMarkAsReadWhileScrolling", "defaultListType",
          "defaultMarkAsReadAfterSelectionPeriod", "defaultConfirmationMarkAllAsReadQuantity",
          "defaultGroupField", "defaultListPreview", "defaultScanMetadata"})
      defaults.removeObjectForKey(QLatin1String(key));
    // Tests that rely on marking by selection set their own period, 0 or 5 seconds, in place of
    // this one.
    Settings::shared().setDefaultMarkAsReadAfterSelectionPeriod(-1);
    // Drops hook overrides, such as openURL, that an earlier test installed.
    WindowHooks::shared() = WindowHooks();

    window_ = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window_.get());
    // The list takes the fixture's clock, so its timers fire only when clock_ advances.
    list_ = new FeedItemsViewController(clock_, UrlSession::shared(), window_.get());
    layout->addWidget(list_);
    window_->resize(420, 640);
    window_->show();
    // Geometry, visualRect and painting are meaningful only once the window is exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }

  void TearDown() override {
    // The window goes first, and the list with it, so that nothing reacts to the store work that
    // is drained and rolled back afterwards.
    window_.reset();
    drain();
    view().rollback();
    WindowHooks::shared() = WindowHooks();
    QApplication::processEvents();
  }

  // Waits for the sync queue to finish, then runs an empty block on the background context, which
  // returns only after the blocks queued before it. Processing events afterwards lets the
  // resulting changes reach the view side.
  static void drain() {
    SyncManager::shared().serviceQueue().waitUntilAllOperationsAreFinished();
    background().performAndWait([] {});
    QApplication::processEvents();
  }

  // Feeds are told apart by a guid built from their position, so each feed in a test needs its own
  // position. The feed joins folder_ and is not saved here.
  Channel* addFeed(const char* title, int position) {
    auto* feed = view().insertNewObject<Channel>(Channel::entity());
    feed->setGuid(QStringLiteral("https://example.org/feed/") + QString::number(position));
    feed->setTitle(QLatin1String(title));
    feed->setType(QStringLiteral("rss"));
    feed->setSystem(false);
    feed->setSync(0);
    feed->setPosition(position);
    feed->setChannelCategory(folder_);
    return feed;
  }

  // items_ numbers the guids in creation order, so the seed's articles are item-1 to item-5: the
  // lab, Abalone, Neap, berths and Storm surge. The guid queries in the tests rely on this order.
  // The article is not saved here.
  Item* addItem(Channel* feed, const QString& title, bool read, const QDateTime& date) {
    auto* item = view().insertNewObject<Item>(Item::entity());
    item->setGuid(QStringLiteral("item-%1").arg(++items_));
    item->setIdentifier(item->guid());
    item->setTitle(title);
    item->setSummary(QStringLiteral("Summary of ") + title);
    item->setLink(QStringLiteral("https://example.org/articles/%1").arg(items_));
    item->setSync(0);
    item->setDate(date);
    item->setCreated(date);
    // A read article counts as read from its own date.
    if (read) item->setRead(date);
    item->setItemChannel(feed);
    return item;
  }
  Item* addItem(Channel* feed, const char* title, bool read, const QDateTime& date) {
    return addItem(feed, QLatin1String(title), read, date);
  }

  // Heading rows have no item and are skipped. An article with no title gives an empty string.
  QStringList titles() const {
    QStringList result;
    for (int row = 0; row < list_->rowCount(); ++row)
      if (Item* item = list_->model()->itemAt(row)) result << item->title().value_or(QString());
    return result;
  }

  void searchFor(const QString& text) {
    list_->search(text);
    // Advancing the clock by the search delay fires the search the list held back while the text
    // was typed.
    clock_.advance(FeedItemsViewController::kSearchDelayMilliseconds);
    // Only text longer than one character starts a search. For shorter text, the wait ends as soon
    // as the list is not searching.
    ASSERT_TRUE(waitUntil([&] { return list_->isSearching() == (text.size() > 1); }));
    QApplication::processEvents();
  }

  // A feed of many unread articles of today, newest first.
  Channel* longFeed(int count) {
    // Position 3 gives this feed a guid of its own.
    Channel* feed = addFeed("Long Feed", 3);
    const QDateTime now = seedNow();
    for (int i = 0; i < count; ++i)
      addItem(feed, QStringLiteral("Article %1").arg(i + 1), false, now.addSecs(-60 * (i + 1)));
    // This uses EXPECT rather than ASSERT because the helper returns a value.
    EXPECT_FALSE(view().save());
    return feed;
  }

  // Scrolls as the user does, so that `row` is the first visible one.
  void scrollUntilFirstVisible(int row) {
    // Moving by the row's top, which is relative to the viewport, puts that row's top at the
    // viewport's top. Going through the scroll bar lets the list's own scroll handling see the
    // move.
    QListView* table = list_->tableView();
    const QRect target = table->visualRect(list_->model()->indexOfRow(row));
    table->verticalScrollBar()->setValue(table->verticalScrollBar()->value() + target.top());
    QApplication::processEvents();
  }

  static qint64 storedReadArticles() {
    // Counts only longFeed's articles, whose titles begin with "Article".
    return storedCount(QStringLiteral("title BEGINSWITH 'Article' AND read != nil"));
  }

  // Scrolls a long feed until twelve unread articles went by: one batch of ten is stored.
  void scrollPastTwelve() {
    Channel* feed = longFeed(30);
    Settings::shared().setDefaultMarkAsReadWhileScrolling(true);
    list_->showList(feed, {});
    // The list takes up the changed scrolling setting before the scroll happens.
    list_->updateScrollHandling();
    // With row 13 first visible, rows 0 to 12 have gone by: today's heading and Articles 1 to 12.
    // Ten of those articles fill a batch and are stored, and two wait.
    scrollUntilFirstVisible(13);
    ASSERT_TRUE(waitUntil([] { return storedReadArticles() == 10; }));
  }

  // A two-finger scroll over a row as the touchpad sends it.
  void scrollOverRow(int row, Qt::ScrollPhase phase, QPoint delta) {
    // The event goes straight to the viewport at the row's centre and is handled before sendEvent
    // returns.
    QWidget* viewport = list_->tableView()->viewport();
    const QPointF at = list_->tableView()->visualRect(list_->model()->indexOfRow(row)).center();
    // The pixel delta is the movement given, and the angle delta is twice that. The swipe uses the
    // pixel delta.
    QWheelEvent event(at, viewport->mapToGlobal(at), delta, delta * 2, Qt::NoButton, Qt::NoModifier, phase,
                      false);
    QApplication::sendEvent(viewport, &event);
  }
  void swipeRow(int row, std::initializer_list<int> strokes) {
    // Each stroke is one update, and the gesture is released straight after the last one.
    scrollOverRow(row, Qt::ScrollBegin, {});
    for (int stroke : strokes) scrollOverRow(row, Qt::ScrollUpdate, {stroke, 0});
    scrollOverRow(row, Qt::ScrollEnd, {});
  }

  // The clock that all of the list's timers run on.
  TestClock clock_;
  // Owns the window and, through Qt parenting, the list.
  std::unique_ptr<QWidget> window_;
  FeedItemsViewController* list_ = nullptr;
  Category* folder_ = nullptr;
  Channel* harbour_ = nullptr;
  Channel* tides_ = nullptr;
  // The counter behind the item-N guids.
  int items_ = 0;
};

TEST_F(FeedItemsViewControllerTest, AFolderListsItsArticlesByDayAndTheUnreadFilterDropsReadOnes) {
  list_->showList(folder_, {});
  const FeedItemRowLayout& layout = list_->model()->layout();
  // Today, yesterday and the day before: three headings before their articles.
  EXPECT_EQ(layout.groupRows().size(), 3u);
  // Three headings plus five articles give 8 rows.
  EXPECT_EQ(list_->rowCount(), 8);
  // Row 0 is a heading, as reported through IsGroupRole.
  EXPECT_TRUE(list_->model()->data(list_->model()->indexOfRow(0), FeedItemsModel::IsGroupRole).toBool());
  // Storm surge, 30 minutes old, is the newest article.
  EXPECT_EQ(titles().first(), QStringLiteral("Storm surge"));
  EXPECT_TRUE(titles().contains(QStringLiteral("Neap tides explained")));

  // Filter mode 1 leaves only the four unread articles. Each showList reads the mode afresh.
  UserDefaults::standard().setInteger(1, QStringLiteral("defaultFilterModus"));
  list_->showList(folder_, {});
  EXPECT_FALSE(titles().contains(QStringLiteral("Neap tides explained")));
  EXPECT_EQ(titles().size(), 4);
  // Mode 0 shows the read articles again.
  UserDefaults::standard().setInteger(0, QStringLiteral("defaultFilterModus"));
  list_->showList(folder_, {});
  EXPECT_TRUE(titles().contains(QStringLiteral("Neap tides explained")));
}

TEST_F(FeedItemsViewControllerTest, ALongListShowsItsFirstRowsThenTheRestAfterItsFirstPaint) {
  // Thirty more articles than the first stage holds, so the rest has to arrive later.
  const int count = FeedItemsViewController::kFirstStageRows + 30;
  Channel* feed = longFeed(count);
  list_->showList(feed, {});
  // One heading for today and the first stage of articles.
  EXPECT_EQ(list_->rowCount(), 1 + FeedItemsViewController::kFirstStageRows);
  // Row 5 holds Article 5, because row 0 is today's heading.
  list_->selectItem(list_->model()->itemAt(5));
  QSignalSpy inserted(list_->model(), &QAbstractItemModel::rowsInserted);
  QSignalSpy reset(list_->model(), &QAbstractItemModel::modelReset);
  // The synchronous paint is the list's first paint, after which it reads the remaining articles.
  list_->tableView()->viewport()->repaint();
  ASSERT_TRUE(waitUntil([&] { return list_->rowCount() == 1 + count; }));
  // The rest arrives as a single insertion with no reset, so the selection stays on the same
  // article and row.
  EXPECT_EQ(inserted.count(), 1);
  EXPECT_EQ(reset.count(), 0);
  EXPECT_EQ(list_->currentSelectedItem()->title(), QStringLiteral("Article 5"));
  EXPECT_EQ(list_->tableView()->selectionModel()->selectedRows().value(0).row(), 5);
  EXPECT_EQ(titles().last(), QStringLiteral("Article %1").arg(count));

  // Walking past the first stage before the list painted reads the rest first.
  list_->showList(feed, {});
  EXPECT_EQ(list_->rowCount(), 1 + FeedItemsViewController::kFirstStageRows);
  // Row kFirstStageRows holds the last article of the first stage.
  list_->selectItem(list_->model()->itemAt(FeedItemsViewController::kFirstStageRows));
  // Next from the last loaded article reads the remaining rows first, so it reaches the article
  // after it instead of failing.
  EXPECT_TRUE(list_->selectNextItem(false));
  EXPECT_EQ(list_->currentSelectedItem()->title(),
            QStringLiteral("Article %1").arg(FeedItemsViewController::kFirstStageRows + 1));
}

// A widget as it paints itself onto a screen image of its pixel ratio.
QImage paintedWidget(QWidget* widget) {
  // The image is sized in device pixels and tagged with the ratio, so render draws it as it would
  // appear on screen.
  const double ratio = widget->devicePixelRatioF();
  QImage image(widget->size() * ratio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  // The image starts transparent, so any pixel the widget does not paint keeps an alpha of 0.
  image.fill(Qt::transparent);
  widget->render(&image);
  return image;
}

// The list's rows as the view paints them onto a screen image, with the cells'
// images kept or with every cell drawn.
QImage paintedRows(QListView* table, bool kept) {
  auto* delegate = qobject_cast<FeedItemCellDelegate*>(table->itemDelegate());
  // A limit of 0 keeps no cell images, so every cell is drawn anew.
  delegate->setCellCacheLimit(kept ? FeedItemCellDelegate::kCellCacheBytes : 0);
  return paintedWidget(table->viewport());
}

TEST_F(FeedItemsViewControllerTest, KeptCellsShowTheSamePixelsAndNeverAnOldCell) {
  QListView* table = list_->tableView();
  list_->showList(folder_, {});
  QApplication::processEvents();
  // Drawn with no cells kept; this is the reference the kept cells must match.
  const QImage drawn = paintedRows(table, false);
  // The rows and the list around them cover everything: no pixel is left unpainted.
  bool covered = true;
  for (int y = 0; y < drawn.height(); ++y)
    for (int x = 0; x < drawn.width(); ++x) covered = covered && qAlpha(drawn.pixel(x, y)) == 255;
  EXPECT_TRUE(covered);
  // Kept when first drawn, copied the second time: both as drawn.
  EXPECT_EQ(paintedRows(table, true), drawn);
  EXPECT_EQ(paintedRows(table, true), drawn);

  // After each change the kept cells must give what drawing everything anew gives.
  Item* first = list_->model()->itemAt(1);
  ASSERT_TRUE(first);
  // Each change must alter the picture, and the kept cells must pick it up: the kept and freshly
  // drawn images must match, and both must differ from the previous pair.
  const std::vector<std::pair<const char*, std::function<void()>>> changes{
      {"a new title", [&] { first->setTitle(QStringLiteral("Harbour lab opens late")); }},
      {"read", [&] { first->setRead(seedNow()); }},
      {"starred", [&] { first->setStarred(seedNow()); }},
      {"a new summary",
       [&] {
         first->setTitle(std::nullopt);
         first->setSummary(QStringLiteral("The lab opens at noon. Visitors welcome."));
       }},
      {"selected", [&] { list_->selectItem(first); }},
      {"another feed name", [&] { harbour_->setTitle(QStringLiteral("Harbour Journal")); }},
      {"the dark theme", [&] { list_->applyTheme(ThemeColors::forTheme(1, true)); }},
      {"a narrower list", [&] { window_->resize(360, 640); }},
      {"text rows",
       [&] {
         // Row type 3 is chosen through the popup's button, the way the user would choose it.
         list_->findChild<QToolButton*>(QStringLiteral("listSettingsButton"))->click();
         list_->findChild<QWidget*>(QStringLiteral("listSettingsPopup"))
             ->findChild<QPushButton*>(QStringLiteral("listType3"))
             ->click();
         // The choice reaches the list's appearance only later, hence the wait.
         ASSERT_TRUE(waitUntil([&] { return list_->appearance().cellType == 3; }));
       }},
  };
  QImage before = drawn;
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    change();
    QApplication::processEvents();
    const QImage kept = paintedRows(table, true);
    EXPECT_EQ(kept, paintedRows(table, false));
    EXPECT_NE(kept, before);
    before = kept;
  }
}

TEST_F(FeedItemsViewControllerTest, TheScrollBarsKeptLooksAreWhatAPlainScrollBarDraws) {
  Channel* feed = longFeed(40);
  QScrollBar* bar = list_->tableView()->verticalScrollBar();
  // The same scroll bar without kept looks, beside it.
  QScrollBar plain(Qt::Vertical, bar->parentWidget());
  plain.hide();
  // Copies the size, range, steps and value from the list's bar, then renders the plain bar.
  auto same = [&] {
    plain.resize(bar->size());
    plain.setRange(bar->minimum(), bar->maximum());
    plain.setPageStep(bar->pageStep());
    plain.setSingleStep(bar->singleStep());
    plain.setValue(bar->value());
    return paintedWidget(&plain);
  };
  // A null image at first, so the first change always differs from it.
  QImage before;
  const std::vector<std::pair<const char*, std::function<void()>>> changes{
      {"a long list", [&] { list_->showList(feed, {}); }},
      {"scrolled", [&] { bar->setValue(bar->maximum() / 2); }},
      {"a smaller window", [&] { window_->resize(420, 400); }},
      {"the long list again", [&] { list_->showList(feed, {}); }},
      {"the dark theme", [&] { list_->applyTheme(ThemeColors::forTheme(1, true)); }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    change();
    QApplication::processEvents();
    // Forty articles overflow the window, so the bar must show in each of these states.
    ASSERT_TRUE(bar->isVisible());
    const QImage kept = paintedWidget(bar);
    EXPECT_EQ(kept, same());
    // Drawn the first time, copied the second.
    EXPECT_EQ(paintedWidget(bar), kept);
    // Each change must alter the bar's look, so a stale kept image would fail the comparison with
    // the plain bar.
    EXPECT_NE(kept, before);
    before = kept;
  }
}

TEST_F(FeedItemsViewControllerTest, AnArticleSavedInTheBackgroundArrivesAsExactlyOneRow) {
  list_->showList(harbour_, {});
  // The harbour list holds 7 rows: three headings and four articles.
  const int before = list_->rowCount();
  QSignalSpy inserted(list_->model(), &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(list_->model(), &QAbstractItemModel::rowsRemoved);
  QSignalSpy reset(list_->model(), &QAbstractItemModel::modelReset);
  const ObjectID feed = harbour_->objectID();
  // Saved on the background context; the list hears of it only through the store.
  background().performAndWait([&] {
    ManagedObjectContext& context = background();
    auto* item = context.insertNewObject<Item>(Item::entity());
    item->setGuid(QStringLiteral("fresh"));
    item->setIdentifier(QStringLiteral("fresh"));
    item->setTitle(QStringLiteral("Fresh from the quay"));
    item->setSync(0);
    item->setDate(seedNow());
    item->setItemChannel(qobject_cast<Channel*>(context.objectWithID(feed)));
    ASSERT_FALSE(context.save());
  });
  ASSERT_TRUE(waitUntil([&] { return list_->rowCount() == before + 1; }));
  ASSERT_EQ(inserted.count(), 1);
  // Arguments 1 and 2 are the first and last rows inserted. Both are row 1, right below today's
  // heading, because the new article is the newest.
  EXPECT_EQ(inserted.first().at(1).toInt(), 1);
  EXPECT_EQ(inserted.first().at(2).toInt(), 1);
  EXPECT_EQ(removed.count(), 0);
  EXPECT_EQ(reset.count(), 0);
  EXPECT_EQ(titles().first(), QStringLiteral("Fresh from the quay"));

  // The only article of its day goes: its heading goes with it, still without a reset.
  const QString yesterday = list_->model()->data(list_->model()->indexOfRow(4), Qt::DisplayRole).toString();
  ASSERT_TRUE(list_->model()->layout().isGroupRow(4));
  background().performAndWait([&] {
    ManagedObjectContext& context = background();
    for (ManagedObject* object : context.fetch(FetchRequest(
             Item::entity(), Predicate::fromFormat(QStringLiteral("title == 'Neap tides explained'")))))
      context.deleteObject(object);
    ASSERT_FALSE(context.save());
  });
  // Eight rows minus the article and its heading leaves 6, one fewer than the 7 at the start.
  ASSERT_TRUE(waitUntil([&] { return list_->rowCount() == before - 1; }));
  ASSERT_EQ(removed.count(), 1);
  // One removal covers rows 4 to 5, the heading and its only article together.
  EXPECT_EQ(removed.first().at(1).toInt(), 4);
  EXPECT_EQ(removed.first().at(2).toInt(), 5);
  EXPECT_EQ(reset.count(), 0);
  // Row 4 now holds the next day's heading.
  EXPECT_NE(list_->model()->data(list_->model()->indexOfRow(4), Qt::DisplayRole).toString(), yesterday);
}

// Rows that arrive above the article being read, in several runs, or the article
// itself leaving, move neither the article shown nor anybody's read marks.
TEST_F(FeedItemsViewControllerTest, StoreChangesAroundTheArticleBeingReadShowAndMarkNoOtherArticle) {
  // A period of 0 marks each selected article read at once.
  Settings::shared().setDefaultMarkAsReadAfterSelectionPeriod(0);
  list_->showList(harbour_, {});
  // Two steps select Harbour lab opens and then Abalone season starts.
  ASSERT_TRUE(list_->selectNextItem(false));
  ASSERT_TRUE(list_->selectNextItem(false));
  ASSERT_EQ(list_->currentSelectedItem()->title(), QStringLiteral("Abalone season starts"));
  const ObjectID reading = list_->currentSelectedItem()->objectID();
  // Both articles selected, and the one seeded read.
  ASSERT_TRUE(waitUntil([] { return storedCount(QStringLiteral("read != nil")) == 3; }));
  // Counts the articles handed to the article pane from this point on.
  QSignalSpy shown(list_, &ArticleListPane::itemChosen);
  const int before = list_->rowCount();

  const ObjectID feed = harbour_->objectID();
  const QDateTime now = seedNow();
  background().performAndWait([&] {
    ManagedObjectContext& context = background();
    // One newer than every article, one between the two of today: two runs of rows.
    for (const auto& [guid, age] : {std::pair{"fresh-1", 1200}, std::pair{"fresh-2", 5400}}) {
      auto* item = context.insertNewObject<Item>(Item::entity());
      item->setGuid(QLatin1String(guid));
      item->setIdentifier(QLatin1String(guid));
      item->setTitle(QLatin1String(guid));
      item->setSummary(QLatin1String(guid));
      item->setSync(0);
      item->setDate(now.addSecs(-age));
      item->setItemChannel(qobject_cast<Channel*>(context.objectWithID(feed)));
    }
    ASSERT_FALSE(context.save());
  });
  ASSERT_TRUE(waitUntil([&] { return list_->rowCount() == before + 2; }));
  // Two separate insertions, at rows 1 and 3, with the lab between them.
  ASSERT_EQ(titles().mid(0, 4), (QStringList{"fresh-1", "Harbour lab opens", "fresh-2", "Abalone season starts"}));
  // Lets any selection or read marks the insertions might cause reach the store before the checks.
  drain();
  // Both the article acted on and the selection stay on Abalone.
  EXPECT_EQ(list_->actionItem() ? list_->actionItem()->objectID() : ObjectID(), reading);
  EXPECT_EQ(list_->currentSelectedItem() ? list_->currentSelectedItem()->objectID() : ObjectID(), reading);
  EXPECT_EQ(shown.count(), 0);
  EXPECT_EQ(storedCount(QStringLiteral("guid BEGINSWITH 'fresh' AND read != nil")), 0);

  // Deleted on another computer, the article leaves no other one selected, shown or read.
  background().performAndWait([&] {
    background().deleteObject(background().objectWithID(reading));
    ASSERT_FALSE(background().save());
  });
  // Abalone leaves, so there is one row fewer than after the insertions.
  ASSERT_TRUE(waitUntil([&] { return list_->rowCount() == before + 1; }));
  drain();
  EXPECT_EQ(list_->actionItem(), nullptr);
  EXPECT_EQ(shown.count(), 0);
  // Only Neap tides explained and the lab remain read in the store.
  EXPECT_EQ(storedCount(QStringLiteral("read != nil")), 2);
}

TEST_F(FeedItemsViewControllerTest, RowsLeavingDuringAnAnimationLeaveTheListConsistent) {
  // From here, animations advance only through driver.step.
  ManualAnimationDriver driver;
  driver.install();
  list_->showList(harbour_, {});
  EXPECT_EQ(list_->rowRemovalView(), nullptr);  // a new list is not rows leaving
  Item* abalone = nullptr;
  for (int row = 0; row < list_->rowCount(); ++row)
    if (Item* item = list_->model()->itemAt(row);
        item && item->title() == QStringLiteral("Abalone season starts"))
      abalone = item;
  ASSERT_NE(abalone, nullptr);
  list_->selectItem(abalone);
  list_->tableView()->viewport()->repaint();
  auto deleteTitled = [](const QString& title) {
    background().performAndWait([&] {
      ManagedObjectContext& context = background();
      for (ManagedObject* object : context.fetch(
               FetchRequest(Item::entity(), Predicate::fromFormat(QStringLiteral("title == %@"), {title}))))
        context.deleteObject(object);
      ASSERT_FALSE(context.save());
    });
  };

  const int before = list_->rowCount();
  deleteTitled(QStringLiteral("Harbour lab opens"));
  ASSERT_TRUE(waitUntil([&] { return list_->rowCount() == before - 1; }));
  // A QPointer turns null once the view is deleted, which the wait below relies on.
  QPointer<RowRemovalView> first = list_->rowRemovalView();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->isVisible());
  // The animation starts on the next turn of the event loop.
  ASSERT_TRUE(waitUntil([&] {
    driver.step(10);
    return first->progress() > 0;
  }));
  // The row is still moving: 0 < progress < 1.
  EXPECT_LT(first->progress(), 1);

  // Another article and its day heading go while the first row is still moving out.
  deleteTitled(QStringLiteral("Neap tides explained"));
  // Neap and yesterday's heading go, leaving three rows fewer than the 7 at the start.
  ASSERT_TRUE(waitUntil([&] { return list_->rowCount() == before - 3; }));
  // The first view is deleted while a removal view still animates the newly removed rows.
  ASSERT_TRUE(waitUntil([&] { return first.isNull(); }));
  EXPECT_EQ(titles(),
            (QStringList{QStringLiteral("Abalone season starts"), QStringLiteral("100% of berths taken")}));
  // The selection follows Abalone to its new row, both in the list and in the selection model.
  EXPECT_EQ(list_->currentSelectedItem(), abalone);
  const auto abaloneRow = list_->model()->rowOf(abalone);
  ASSERT_TRUE(abaloneRow);
  EXPECT_EQ(list_->tableView()->selectionModel()->selectedRows().value(0).row(), *abaloneRow);
  ASSERT_NE(list_->rowRemovalView(), nullptr);

  ASSERT_TRUE(waitUntil([&] {
    driver.step(20);
    // The view deletes itself once done: stepped from here, outside any event handler.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return list_->rowRemovalView() == nullptr;
  }));
  // The keyboard walks the rows that stayed.
  QTest::keyClick(list_->tableView(), Qt::Key_Down);
  // Down from Abalone lands on the next remaining row.
  EXPECT_EQ(list_->currentSelectedItem()->title(), QStringLiteral("100% of berths taken"));

  // A reload while rows move out ends their animation.
  deleteTitled(QStringLiteral("100% of berths taken"));
  ASSERT_TRUE(waitUntil([&] { return list_->rowRemovalView() != nullptr; }));
  // Reloads the same source while rows are still moving out.
  list_->showList(harbour_, {});
  ASSERT_TRUE(waitUntil([&] { return list_->rowRemovalView() == nullptr; }));
  driver.uninstall();
}

TEST_F(FeedItemsViewControllerTest, DeletingTheSelectedArticleOrTheShownFeedKeepsTheListSane) {
  // An article with a 10,000-character title that carries markup, an entity and control
  // characters, dated three days back and, just below, given no summary. The list must handle and
  // paint it like any other article.
  Item* odd = addItem(harbour_, QString(10000, QLatin1Char('x')) + QStringLiteral("<b>&amp;\u200F\u0007"),
                      false, QDateTime::currentDateTime().addDays(-3));
  odd->setSummary(std::nullopt);
  ASSERT_FALSE(view().save());
  list_->showList(harbour_, {});
  // Selects the first article, the lab.
  ASSERT_TRUE(list_->selectNextItem(false));
  list_->tableView()->viewport()->repaint();
  const int before = list_->rowCount();
  const ObjectID selected = list_->currentSelectedItem()->objectID();
  background().performAndWait([&] {
    background().deleteObject(background().objectWithID(selected));
    ASSERT_FALSE(background().save());
  });
  // The selected article is deleted in the background, and its row goes.
  ASSERT_TRUE(waitUntil([&] { return list_->rowCount() == before - 1; }));
  list_->tableView()->viewport()->repaint();
  // The list may have nothing left to act on. If it does, that article is not the deleted one.
  if (Item* action = list_->actionItem()) {
    EXPECT_NE(action->objectID(), selected);  // the selection moves on to a listed article
  }

  const ObjectID feed = harbour_->objectID();
  background().performAndWait([&] {
    background().deleteObject(background().objectWithID(feed));
    ASSERT_FALSE(background().save());
  });
  // Deleting the feed takes its articles with it, and the list ends up empty.
  ASSERT_TRUE(waitUntil([&] { return list_->rowCount() == 0; }));
  list_->tableView()->viewport()->repaint();
  // Next on an empty list finds nothing.
  EXPECT_FALSE(list_->selectNextItem(false));
}

TEST_F(FeedItemsViewControllerTest, SectionsOutOfOrderAreRetriedTwiceThenShownWithoutHeadings) {
  // Without a date an article counts as today but sorts after the older ones.
  addItem(harbour_, "Undated notice", false, QDateTime())->setDate(std::nullopt);
  ASSERT_FALSE(view().save());
  list_->showList(harbour_, {});
  // Nothing is shown while the fetch keeps failing.
  EXPECT_EQ(list_->rowCount(), 0);
  ASSERT_TRUE(waitUntil([&] {
    // Each poll advances the clock by one retry period until the list shows the articles.
    clock_.advance(FeedItemsViewController::kFetchRetryMilliseconds);
    return list_->rowCount() == 6;
  }));
  // One heading at row 0 followed by all five articles: 1 + 5 = 6 rows.
  EXPECT_EQ(list_->model()->layout().groupRows(), std::vector<int>{0});
  EXPECT_EQ(titles().last(), QStringLiteral("Undated notice"));
  // No further retry comes.
  clock_.advance(10 * FeedItemsViewController::kFetchRetryMilliseconds);
  QApplication::processEvents();
  EXPECT_EQ(list_->rowCount(), 6);
}

TEST_F(FeedItemsViewControllerTest, SearchNarrowsByBoundTextAfterTheTypingPause) {
  list_->showList(harbour_, {});
  // The lab and Abalone are the two articles containing "ab" when case is ignored.
  list_->search(QStringLiteral("ab"));
  QApplication::processEvents();
  EXPECT_EQ(titles().size(), 4);  // not before the pause
  clock_.advance(FeedItemsViewController::kSearchDelayMilliseconds);
  ASSERT_TRUE(waitUntil([&] { return list_->isSearching(); }));
  EXPECT_EQ(titles(),
            (QStringList{QStringLiteral("Harbour lab opens"), QStringLiteral("Abalone season starts")}));
  searchFor(QStringLiteral("a"));
  EXPECT_EQ(titles().size(), 2);  // one character keeps the last rows
  searchFor(QString());
  // Empty text ends the search and brings back all four articles.
  EXPECT_EQ(titles().size(), 4);
  // Wildcards of the query language are plain characters in a search.
  searchFor(QStringLiteral("0%"));
  // "0%" matches only the literal text in "100%".
  EXPECT_EQ(titles(), QStringList{QStringLiteral("100% of berths taken")});
  searchFor(QStringLiteral("b_"));
  // If _ were a wildcard, "b_" would match the "be" in "berths".
  EXPECT_TRUE(titles().isEmpty());
  searchFor(QStringLiteral("%%"));
  // If % were a wildcard, "%%" would match every title.
  EXPECT_TRUE(titles().isEmpty());
}

TEST_F(FeedItemsViewControllerTest, TheWindowTitleNamesTheSourceAndItsUnreadCount) {
  // The title counts from the feed's stored unread number, not from the rows.
  harbour_->setUnread(3);
  ASSERT_FALSE(view().save());
  list_->showList(harbour_, {});
  EXPECT_EQ(window_->windowTitle(), QStringLiteral("Harbour Log — 3 unread"));
  // A recount in the background changes the counter and no row: the title follows.
  const ObjectID feed = harbour_->objectID();
  background().performAndWait([&] {
    // Only the counter changes, and it changes in the background.
    qobject_cast<Channel*>(background().objectWithID(feed))->setUnread(2);
    ASSERT_FALSE(background().save());
  });
  EXPECT_TRUE(waitUntil([&] { return window_->windowTitle() == QStringLiteral("Harbour Log — 2 unread"); }))
      << window_->windowTitle().toStdString();
  // With filter mode 2 this source lists nothing, and the title then counts articles instead of
  // unread ones.
  UserDefaults::standard().setInteger(2, QStringLiteral("defaultFilterModus"));
  list_->showList(harbour_, {});
  EXPECT_EQ(window_->windowTitle(), QStringLiteral("Harbour Log — 0 articles"));
  UserDefaults::standard().setInteger(0, QStringLiteral("defaultFilterModus"));
}

TEST_F(FeedItemsViewControllerTest, NextWalksTheListThenHandsOverToTheSidebar) {
  list_->showList(harbour_, {});
  QSignalSpy chosen(list_, &ArticleListPane::itemChosen);
  QSignalSpy ends(list_, &ArticleListPane::endReached);
  // With nothing selected, next picks the first article.
  ASSERT_TRUE(list_->selectNextItem(false));
  EXPECT_EQ(list_->currentSelectedItem()->title(), QStringLiteral("Harbour lab opens"));
  // Unread only skips "Neap tides explained" (read), across the day headings.
  ASSERT_TRUE(list_->selectNextItem(true));
  ASSERT_TRUE(list_->selectNextItem(true));
  EXPECT_EQ(list_->currentSelectedItem()->title(), QStringLiteral("100% of berths taken"));
  // Past the last article, next fails and reports the end with forward set.
  EXPECT_FALSE(list_->selectNextItem(false));
  ASSERT_EQ(ends.count(), 1);
  EXPECT_TRUE(ends.first().at(0).toBool());
  // Each successful step chose one article, three in all.
  EXPECT_EQ(chosen.count(), 3);
  // Previous does not skip read articles, so it stops on Neap.
  ASSERT_TRUE(list_->selectPreviousItem());
  EXPECT_EQ(list_->currentSelectedItem()->title(), QStringLiteral("Neap tides explained"));

  // The window answers the end by showing the next source; the list opens at its first unread article.
  Item* readFirst = addItem(tides_, "Tide clock repaired", true, seedNow());
  ASSERT_FALSE(view().save());
  // When the end is reached, shows tides going forward or harbour going backward.
  QObject::connect(list_, &ArticleListPane::endReached, list_,
                   [this](bool forward) { list_->showList(forward ? tides_ : harbour_, {}); });
  // Selects the last row, berths.
  list_->selectItem(list_->model()->itemAt(list_->rowCount() - 1));
  EXPECT_FALSE(list_->selectNextItem(true));
  ASSERT_TRUE(list_->currentSelectedItem());
  EXPECT_EQ(list_->currentSelectedItem()->title(), QStringLiteral("Storm surge"));
  // Back from its first article, the previous source opens at its last one.
  list_->selectItem(readFirst);
  // Previous from the source's first row fails, and the end handler opens harbour at its last
  // article.
  EXPECT_FALSE(list_->selectPreviousItem());
  EXPECT_EQ(list_->currentSelectedItem()->title(), QStringLiteral("100% of berths taken"));
}

TEST_F(FeedItemsViewControllerTest, SelectingWithNoReadDelayMarksReadThroughTheFrontDoor) {
  Settings::shared().setDefaultMarkAsReadAfterSelectionPeriod(0);
  list_->showList(harbour_, {});
  ASSERT_TRUE(list_->selectNextItem(false));
  // With a period of 0, selecting the lab stores it read without any further clock time.
  ASSERT_TRUE(waitUntil([] { return storedCount(QStringLiteral("guid == 'item-1' AND read != nil")) == 1; }));
  // With a five-second period, the next article waits for the clock.
  Settings::shared().setDefaultMarkAsReadAfterSelectionPeriod(5);
  ASSERT_TRUE(list_->selectNextItem(false));
  drain();
  EXPECT_EQ(storedCount(QStringLiteral("guid == 'item-2' AND read != nil")), 0);
  // 5000 ms on the clock reach the period, and Abalone is stored read.
  clock_.advance(5000);
  ASSERT_TRUE(waitUntil([] { return storedCount(QStringLiteral("guid == 'item-2' AND read != nil")) == 1; }));
}

TEST_F(FeedItemsViewControllerTest, TypingALetterJumpsToNoArticleAndMarksNothing) {
  Settings::shared().setDefaultMarkAsReadAfterSelectionPeriod(0);
  list_->showList(harbour_, {});
  ASSERT_TRUE(list_->selectNextItem(false));
  ASSERT_TRUE(waitUntil([] { return storedCount(QStringLiteral("guid == 'item-1' AND read != nil")) == 1; }));
  QSignalSpy shown(list_, &ArticleListPane::itemChosen);
  list_->tableView()->setFocus();
  // "Abalone season starts" and "100% of berths taken" begin with these.
  QTest::keyClicks(list_->tableView(), QStringLiteral("a1"));
  drain();
  // The list does not jump to an article by its first letter; it still acts on the lab.
  EXPECT_EQ(list_->actionItem()->title(), QStringLiteral("Harbour lab opens"));
  EXPECT_EQ(shown.count(), 0);
  // Only the seeded Neap and the selected lab are read.
  EXPECT_EQ(storedCount(QStringLiteral("read != nil")), 2);
}

TEST_F(FeedItemsViewControllerTest, ScrollingPastTwelveStoresTenThenTheRestOnSwitching) {
  // Ten articles are stored and two are waiting.
  scrollPastTwelve();
  drain();
  EXPECT_EQ(storedReadArticles(), 10);
  list_->showList(harbour_, {});
  // Showing another source stores the two that were waiting, making 12.
  ASSERT_TRUE(waitUntil([] { return storedReadArticles() == 12; }));
}

TEST_F(FeedItemsViewControllerTest, ScrolledMarksAreStoredWhenQuittingAndWhenTheWindowCloses) {
  scrollPastTwelve();
  // Quitting stores the two that wait before it goes on to wait for the queues.
  emit ApplicationEvents::shared().willQuit();
  // Checked without waiting, because quitting stores the marks before it returns.
  EXPECT_EQ(storedReadArticles(), 12);

  list_->updateScrollHandling();
  // Rows 13 to 15 go by: three more marks, fewer than a batch.
  scrollUntilFirstVisible(16);
  window_->close();
  // Closing the window stores them: 12 + 3 = 15.
  ASSERT_TRUE(waitUntil([] { return storedReadArticles() == 15; }));
}

TEST_F(FeedItemsViewControllerTest, MarkingAboveAsReadAsksAboveTheConfiguredQuantity) {
  Channel* feed = longFeed(8);
  Settings::shared().setDefaultConfirmationMarkAllAsReadQuantity(3);
  list_->showList(feed, {});
  list_->selectItem(list_->model()->itemAt(6));  // five unread above
  // Five unread articles above is more than the quantity of 3, so the list asks first.
  list_->perform(ArticleListPane::Command::MarkAboveAsRead);
  auto* alert = window_->findChild<QMessageBox*>(QStringLiteral("markRangeAlert"));
  ASSERT_TRUE(alert);
  EXPECT_EQ(
      alert->text(),
      QStringLiteral("Are you sure you want to mark all items above the current selected item as read?"));
  EXPECT_EQ(alert->informativeText(), QStringLiteral("This will mark 5 items as read in the current list."));
  QPushButton* mark = nullptr;
  for (QAbstractButton* button : alert->buttons())
    if (button->text() == QLatin1String("Mark Above as Read")) mark = qobject_cast<QPushButton*>(button);
  ASSERT_TRUE(mark);
  mark->click();
  ASSERT_TRUE(waitUntil([] { return storedReadArticles() == 5; }));
  // The selected article itself is not marked.
  EXPECT_EQ(storedCount(QStringLiteral("title == 'Article 6' AND read != nil")), 0);

  Settings::shared().setDefaultConfirmationMarkAllAsReadQuantity(5);
  // Waits until the list shows the stored marks before the next count.
  ASSERT_TRUE(waitUntil([&] { return list_->model()->itemAt(1) && list_->model()->itemAt(1)->read(); }));
  // This selects Article 8. Of the seven articles above it, five are read and Articles 6 and 7 are
  // unread; 2 is within 5, so no alert appears.
  list_->selectItem(list_->model()->itemAt(8));
  list_->perform(ArticleListPane::Command::MarkAboveAsRead);
  QApplication::processEvents();
  for (auto* open : window_->findChildren<QMessageBox*>(QStringLiteral("markRangeAlert")))
    EXPECT_FALSE(open->isVisible());
  // 5 + 2 = 7 articles stored.
  ASSERT_TRUE(waitUntil([] { return storedReadArticles() == 7; }));
}

TEST_F(FeedItemsViewControllerTest, TogglingTheStarStoresItAndTellsTheToolbar) {
  int announced = 0;
  // Counts detailItemChanged notifications.
  const auto token = NotificationCenter::defaultCenter().addObserver(
      QStringLiteral("detailItemChanged"), QVariant(), [&](const Notification&) { ++announced; });
  list_->showList(harbour_, {});
  ASSERT_TRUE(list_->selectNextItem(false));
  list_->perform(ArticleListPane::Command::ToggleStarred);
  // The star shows on the item at once, before the store has it.
  EXPECT_TRUE(list_->currentSelectedItem()->starred());
  // One notification for the toggle.
  EXPECT_EQ(announced, 1);
  ASSERT_TRUE(
      waitUntil([] { return storedCount(QStringLiteral("guid == 'item-1' AND starred != nil")) == 1; }));
  list_->perform(ArticleListPane::Command::ToggleRead);
  ASSERT_TRUE(waitUntil([] { return storedCount(QStringLiteral("guid == 'item-1' AND read != nil")) == 1; }));
  // The observer is removed so that it cannot outlive announced.
  NotificationCenter::defaultCenter().removeObserver(token);
}

// Marking a feed read happens in the background; every list that shows one of its
// articles, the starred one in Favorites too, shows it read row by row, and the
// window title's count follows.
TEST_F(FeedItemsViewControllerTest, MarkingAFeedReadShowsItsArticlesReadInEveryListThatShowsThem) {
  // A Favorites source: a system source identified by favoritesGuid.
  auto* favorites = view().insertNewObject<Channel>(Channel::entity());
  favorites->setGuid(StorageCommon::favoritesGuid);
  favorites->setTitle(QStringLiteral("Favorites"));
  favorites->setSystem(true);
  favorites->setPosition(0);
  harbour_->setUnread(3);
  ASSERT_FALSE(view().save());
  list_->showList(harbour_, {});
  EXPECT_EQ(window_->windowTitle(), QStringLiteral("Harbour Log — 3 unread"));
  ASSERT_TRUE(list_->selectNextItem(false));
  Item* starred = list_->currentSelectedItem();
  ASSERT_EQ(starred->title(), QStringLiteral("Harbour lab opens"));
  // Read, then kept unread for later, then starred: each shows at once and is stored behind.
  list_->perform(ArticleListPane::Command::ToggleRead);
  // Neap plus the lab.
  ASSERT_TRUE(waitUntil([] { return storedCount(QStringLiteral("read != nil")) == 2; }));
  list_->perform(ArticleListPane::Command::ToggleRead);
  // With the lab kept unread again, only Neap remains read.
  ASSERT_TRUE(waitUntil([] { return storedCount(QStringLiteral("read != nil")) == 1; }));
  list_->perform(ArticleListPane::Command::ToggleStarred);
  ASSERT_TRUE(waitUntil([] { return storedCount(QStringLiteral("starred != nil")) == 1; }));

  QWidget favoritesWindow;
  auto* favoritesLayout = new QVBoxLayout(&favoritesWindow);
  // A second list on the same store and clock, in a window of its own.
  auto* favoritesList = new FeedItemsViewController(clock_, UrlSession::shared(), &favoritesWindow);
  favoritesLayout->addWidget(favoritesList);
  favoritesWindow.resize(420, 640);
  favoritesWindow.show();
  favoritesList->showList(favorites, {});
  // Today's heading and the starred lab.
  ASSERT_EQ(favoritesList->rowCount(), 2);
  // Both lists show the very same Item object.
  ASSERT_EQ(favoritesList->model()->itemAt(1), starred);
  ASSERT_FALSE(starred->read());

  QSignalSpy listRows(list_->model(), &QAbstractItemModel::dataChanged);
  QSignalSpy favoriteRows(favoritesList->model(), &QAbstractItemModel::dataChanged);
  QSignalSpy listResets(list_->model(), &QAbstractItemModel::modelReset);
  std::atomic<bool> marked{false};
  // Marks the whole feed read in the background; the callback sets marked when that is done.
  MutationManager::shared().markAllRead(harbour_, [&] { marked = true; });
  ASSERT_TRUE(waitUntil([&] { return marked.load(); }));
  // Nothing in Harbour Log is unread in the store.
  ASSERT_EQ(storedCount(QStringLiteral("read == nil AND item_channel.title == 'Harbour Log'")), 0);

  const auto allRead = [](FeedItemsViewController* list) {
    for (int row = 0; row < list->rowCount(); ++row)
      if (Item* item = list->model()->itemAt(row); item && !item->read()) return false;
    return true;
  };
  ASSERT_TRUE(waitUntil([&] { return allRead(list_) && allRead(favoritesList); }));
  // Filter mode 0 keeps the read rows in the list.
  EXPECT_EQ(titles().size(), 4);
  // The rows that changed were redrawn, not the whole list.
  EXPECT_GE(listRows.count(), 1);
  EXPECT_EQ(listResets.count(), 0);
  ASSERT_GE(favoriteRows.count(), 1);
  // Favorites changed at row 1, the starred lab's row.
  EXPECT_EQ(favoriteRows.last().at(0).value<QModelIndex>().row(), 1);
  // With no unread articles left, the title counts articles: four of them.
  EXPECT_EQ(window_->windowTitle(), QStringLiteral("Harbour Log — 4 articles"));
}

TEST_F(FeedItemsViewControllerTest, TheHeadersPopupChangesTheListSettings) {
  list_->showList(harbour_, {});
  auto* button = list_->findChild<QToolButton*>(QStringLiteral("listSettingsButton"));
  ASSERT_TRUE(button);
  button->click();
  auto* popup = list_->findChild<QWidget*>(QStringLiteral("listSettingsPopup"));
  ASSERT_TRUE(popup);
  EXPECT_TRUE(popup->isVisible());
  // Row 1's height in the default row type, for comparison with row type 2.
  const int rowHeight = list_->tableView()->visualRect(list_->model()->indexOfRow(1)).height();
  popup->findChild<QPushButton*>(QStringLiteral("listType2"))->click();
  // The button stores the row type at once.
  EXPECT_EQ(Settings::shared().defaultListType(), 2);
  ASSERT_TRUE(waitUntil([&] { return list_->appearance().cellType == 2; }));
  // Row type 2 makes the rows taller.
  EXPECT_GT(list_->tableView()->visualRect(list_->model()->indexOfRow(1)).height(), rowHeight);
  // Text rows have no pictures to size.
  popup->findChild<QPushButton*>(QStringLiteral("listType3"))->click();
  EXPECT_FALSE(popup->findChild<QSlider*>(QStringLiteral("thumbnailSizeSlider"))->isVisible());
  popup->findChild<QPushButton*>(QStringLiteral("morePreviewLines"))->click();
  // One step up from the default, because SetUp removed the stored value.
  EXPECT_EQ(Settings::shared().defaultListPreview(), ListSettingsPopup::kDefaultPreviewLines + 1);
  popup->close();
}

TEST_F(FeedItemsViewControllerTest, OnlyWebLinksAreOpenedAndOthersShowTheInvalidLinkAlert) {
  QList<QUrl> opened;
  // Records each link opened and reports success, so no browser opens.
  WindowHooks::shared().openURL = [&](const QUrl& url) {
    opened << url;
    return true;
  };
  Item* odd = addItem(harbour_, "Odd link", false, seedNow());
  // A link that is not a web link.
  odd->setLink(QStringLiteral("javascript:alert(1)"));
  ASSERT_FALSE(view().save());
  list_->showList(harbour_, {});
  list_->selectItem(odd);
  list_->perform(ArticleListPane::Command::OpenLink);
  EXPECT_TRUE(opened.isEmpty());
  auto* alert = window_->findChild<QMessageBox*>();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->text(), QStringLiteral("The selected link cannot be opened"));
  // Deleted so that later lookups do not find it.
  delete alert;
  // The odd article is the newest, at row 1, so next reaches the lab and its https link.
  ASSERT_TRUE(list_->selectNextItem(false));
  list_->perform(ArticleListPane::Command::OpenLink);
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened.first().scheme(), QStringLiteral("https"));
}

TEST_F(FeedItemsViewControllerTest, SwipingARowRunsTheActionOfItsEdgeThroughTheFrontDoor) {
  int announced = 0;
  const auto token = NotificationCenter::defaultCenter().addObserver(
      QStringLiteral("detailItemChanged"), QVariant(), [&](const Notification&) { ++announced; });
  list_->showList(harbour_, {});
  // Today: "Harbour lab opens" (row 1), "Abalone season starts" (row 2); yesterday: "Neap tides explained"
  // (read).
  ASSERT_EQ(titles().value(0), QStringLiteral("Harbour lab opens"));
  Item* lab = list_->model()->itemAt(1);
  Item* abalone = list_->model()->itemAt(2);
  // Row 4 comes after yesterday's heading at row 3.
  Item* neap = list_->model()->itemAt(4);
  ASSERT_TRUE(lab && abalone && neap && neap->read());
  // Abalone stays selected throughout, so the checks below can show that swipes leave the
  // selection alone.
  list_->selectItem(abalone);
  const int rows = list_->rowCount();

  // Mid-way the row shows what releasing would do; short of the threshold nothing happens.
  scrollOverRow(1, Qt::ScrollBegin, {});
  // At half the threshold, the row slides by exactly that much and shows its action.
  scrollOverRow(1, Qt::ScrollUpdate, {RowSwipe::kThreshold / 2, 0});
  ASSERT_TRUE(list_->rowSwipeView());
  EXPECT_EQ(list_->rowSwipeView()->action().title, QStringLiteral("Mark as \nRead"));
  EXPECT_EQ(list_->rowSwipeView()->offset(), RowSwipe::kThreshold / 2);
  // Released short of the threshold: the swipe view goes away and nothing changes.
  scrollOverRow(1, Qt::ScrollEnd, {});
  EXPECT_FALSE(list_->rowSwipeView());
  EXPECT_FALSE(lab->read());

  // The two strokes sum to threshold + 10, which is past it.
  swipeRow(1, {RowSwipe::kThreshold / 2, RowSwipe::kThreshold / 2 + 10});
  EXPECT_TRUE(lab->read());
  ASSERT_TRUE(waitUntil([] { return storedCount(QStringLiteral("guid == 'item-1' AND read != nil")) == 1; }));
  // A read row offers "Unread" from the same edge, in the destructive style.
  scrollOverRow(4, Qt::ScrollBegin, {});
  // A single stroke of threshold + 5 is enough.
  scrollOverRow(4, Qt::ScrollUpdate, {RowSwipe::kThreshold + 5, 0});
  EXPECT_EQ(list_->rowSwipeView()->action().title, QStringLiteral("Mark as \nUnread"));
  EXPECT_TRUE(list_->rowSwipeView()->action().destructive);
  scrollOverRow(4, Qt::ScrollEnd, {});
  EXPECT_FALSE(neap->read());
  ASSERT_TRUE(waitUntil([] { return storedCount(QStringLiteral("guid == 'item-3' AND read == nil")) == 1; }));
  // Read changes announce nothing.
  EXPECT_EQ(announced, 0);

  // The trailing edge stars, and the toolbar hears of it.
  swipeRow(2, {-RowSwipe::kThreshold, -20});
  EXPECT_TRUE(abalone->starred());
  EXPECT_EQ(announced, 1);
  ASSERT_TRUE(
      waitUntil([] { return storedCount(QStringLiteral("guid == 'item-2' AND starred != nil")) == 1; }));

  // Without phases the gesture ends once the scrolling pauses.
  scrollOverRow(2, Qt::NoScrollPhase, {-RowSwipe::kThreshold - 10, 0});
  EXPECT_EQ(list_->rowSwipeView()->action().title, QStringLiteral("Mark as \nUnfavorite"));
  // Once the clock passes the pause, the gesture ends and Abalone is unstarred.
  clock_.advance(FeedItemsViewController::kSwipePauseMilliseconds);
  ASSERT_TRUE(waitUntil([&] { return !abalone->starred(); }));
  EXPECT_EQ(announced, 2);

  // Swipes never remove a row nor move the selection; headings have no actions.
  EXPECT_EQ(list_->rowCount(), rows);
  EXPECT_EQ(list_->actionItem(), abalone);
  // Row 0 is a heading, so no swipe view appears.
  scrollOverRow(0, Qt::ScrollBegin, {});
  scrollOverRow(0, Qt::ScrollUpdate, {RowSwipe::kThreshold * 2, 0});
  EXPECT_FALSE(list_->rowSwipeView());
  scrollOverRow(0, Qt::ScrollEnd, {});
  // A scroll that starts vertically is the list's, also when it turns sideways.
  scrollOverRow(1, Qt::ScrollBegin, {});
  // The first movement is mostly vertical.
  scrollOverRow(1, Qt::ScrollUpdate, {2, -40});
  scrollOverRow(1, Qt::ScrollUpdate, {RowSwipe::kThreshold * 2, 0});
  EXPECT_FALSE(list_->rowSwipeView());
  scrollOverRow(1, Qt::ScrollEnd, {});
  EXPECT_TRUE(lab->read());
  NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(FeedItemsViewControllerTest, CopyPutsTheLinkOnTheClipboardOrSaysNothingIsSelected) {
  list_->showList(harbour_, {});
  // Reports whether the no-item alert is showing, then deletes it so the next check starts without
  // it.
  auto noItemAlert = [this] {
    auto* alert = window_->findChild<QMessageBox*>(QStringLiteral("noItemAlert"));
    const bool shown = alert && alert->text() == QStringLiteral("No news item selected");
    delete alert;
    return shown;
  };
  // Nothing is selected yet.
  list_->perform(ArticleListPane::Command::CopyLink);
  EXPECT_TRUE(noItemAlert());

  ASSERT_TRUE(list_->selectNextItem(false));
  // A known value, so the check below can see the copy replace it.
  QApplication::clipboard()->setText(QStringLiteral("before"));
  // The keyboard's Copy in the list is the same command.
  QTest::keySequence(list_->tableView(), QKeySequence::Copy);
  EXPECT_EQ(QApplication::clipboard()->text(), *list_->currentSelectedItem()->link());
  EXPECT_FALSE(noItemAlert());

  // An article without a link gets the same alert as having nothing selected.
  list_->currentSelectedItem()->setLink(std::nullopt);
  list_->perform(ArticleListPane::Command::CopyLink);
  EXPECT_TRUE(noItemAlert());
}

// The panes beside the list in the window's split view, as the list sees them.
class CountingSources : public PlaceholderSourcesPane {
 public:
  using PlaceholderSourcesPane::PlaceholderSourcesPane;
  // Counts refreshes of the sidebar's counters.
  void refreshFeeds() override { ++refreshes; }
  int refreshes = 0;
};

class PagingArticlePane : public PlaceholderArticlePane {
 public:
  using PlaceholderArticlePane::PlaceholderArticlePane;
  // Answers at once: the article can scroll further while pages are left.
  void askScrollsFurther(std::function<void(bool)> answer) override { answer(pagesLeft > 0); }
  // Each page down uses up one page.
  void pageDown() override {
    --pagesLeft;
    ++pagedDown;
  }
  int pagesLeft = 0;
  int pagedDown = 0;
};

class ArticleListInSplitViewTest : public FeedItemsViewControllerTest {
 protected:
  void SetUp() override {
    FeedItemsViewControllerTest::SetUp();
    // The base SetUp's window and its list are dropped, and a new list is placed in a splitter
    // between the two panes.
    window_.reset();
    split_ = std::make_unique<QSplitter>();
    sources_ = new CountingSources(split_.get());
    list_ = new FeedItemsViewController(clock_, UrlSession::shared(), split_.get());
    article_ = new PagingArticlePane(split_.get());
    split_->addWidget(sources_);
    split_->addWidget(list_);
    split_->addWidget(article_);
    split_->resize(1000, 640);
    split_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(split_.get()));
    // Articles the list chooses are shown in the article pane.
    QObject::connect(list_, &ArticleListPane::itemChosen, article_, &ArticlePane::showItem);
  }
  void TearDown() override {
    // The splitter and its list go first, before the base tear-down drains and rolls back.
    split_.reset();
    FeedItemsViewControllerTest::TearDown();
  }

  QString selectedTitle() const {
    Item* item = list_->currentSelectedItem();
    return item ? item->title().value_or(QString()) : QString();
  }

  std::unique_ptr<QSplitter> split_;
  CountingSources* sources_ = nullptr;
  PagingArticlePane* article_ = nullptr;
};

TEST_F(ArticleListInSplitViewTest, ASourceOpensAsItsFlagsSayAndAnotherSourceClearsTheArticlePane) {
  // selectFirst opens the source at its first article.
  list_->showList(harbour_, {.selectFirst = true});
  EXPECT_EQ(selectedTitle(), "Harbour lab opens");
  ASSERT_NE(article_->currentItem(), nullptr);

  // lastArticle opens it at its last article.
  list_->showList(harbour_, {.lastArticle = true});
  EXPECT_EQ(selectedTitle(), "100% of berths taken");

  // Another source without a selection: the pane no longer shows the old article.
  list_->showList(tides_, {});
  EXPECT_EQ(article_->currentItem(), nullptr);
  EXPECT_EQ(list_->currentSelectedItem(), nullptr);

  // Next unread: within the list while nothing changed, wrapping after the last row.
  list_->showList(harbour_, {.selectFirst = true});
  // selectNext moves on from the selected row while the list is unchanged.
  list_->showList(harbour_, {.selectNext = true});
  EXPECT_EQ(selectedTitle(), "Abalone season starts");
  list_->showList(harbour_, {.lastArticle = true});
  // From the last row, selectNext wraps back to the first unread article.
  list_->showList(harbour_, {.selectNext = true});
  EXPECT_EQ(selectedTitle(), "Harbour lab opens");
  // After a change the list is rebuilt and the next unread article chosen.
  list_->showList(harbour_, {.selectFirst = true});
  list_->setSelectedRowToRead();  // the list now differs from what was shown
  list_->showList(harbour_, {.selectNext = true});
  EXPECT_EQ(selectedTitle(), "Abalone season starts");
  list_->showList(harbour_, {.selectNext = true});
  list_->showList(harbour_, {.selectNext = true});  // "Neap tides explained" is read: skipped
  EXPECT_EQ(selectedTitle(), "100% of berths taken");
}

TEST_F(ArticleListInSplitViewTest, SpacePagesThroughALongArticleBeforeMovingOn) {
  list_->showList(harbour_, {.selectFirst = true});
  ASSERT_EQ(selectedTitle(), "Harbour lab opens");
  // Two pages are left in the article.
  article_->pagesLeft = 2;
  list_->tableView()->setFocus();
  for (int press = 0; press < 2; ++press) QTest::keyClick(list_->tableView(), Qt::Key_Space);
  // Both presses of space paged the article, and the selection stayed put.
  EXPECT_EQ(article_->pagedDown, 2);
  EXPECT_EQ(selectedTitle(), "Harbour lab opens");
  // With no page left, space moves on to the next article.
  QTest::keyClick(list_->tableView(), Qt::Key_Space);
  EXPECT_EQ(selectedTitle(), "Abalone season starts");
  // Shift-space goes back to the previous article.
  QTest::keyClick(list_->tableView(), Qt::Key_Space, Qt::ShiftModifier);
  EXPECT_EQ(selectedTitle(), "Harbour lab opens");
}

TEST_F(ArticleListInSplitViewTest, MovingDownKeepsThreeMoreRowsInSightExceptInThePosterLayout) {
  Channel* feed = longFeed(40);
  for (const int layout : {0, 2}) {
    SCOPED_TRACE(layout);
    Settings::shared().setDefaultListType(layout);
    // Applies the new row type before the list is shown.
    list_->setTheme();
    list_->showList(feed, {.selectFirst = true});
    QListView* table = list_->tableView();
    const QRect viewport = table->viewport()->rect();
    // Down to the last row wholly in sight, then one step with Next.
    int lastVisible = 1;
    while (viewport.contains(table->visualRect(list_->model()->indexOfRow(lastVisible + 1)))) ++lastVisible;
    list_->selectItem(list_->model()->itemAt(lastVisible - 1));
    // Next selects the last row that is wholly in sight.
    ASSERT_TRUE(list_->selectNextItem(false));
    const QRect ahead = table->visualRect(list_->model()->indexOfRow(lastVisible + 3));
    // The list scrolls so that the row three further down is in sight, except with row type 2.
    EXPECT_EQ(viewport.contains(ahead), layout != 2);
  }
  UserDefaults::standard().removeObjectForKey(QStringLiteral("defaultListType"));
}

TEST_F(ArticleListInSplitViewTest, WhileArticleChangesAreStoredTheSidebarsCountersFollowEveryMinute) {
  // This status line, shown while syncing, starts the sidebar's counts refresh.
  list_->setStatusLine(QStringLiteral("Downloading article changes…"), true);
  SyncManager::shared().setSyncing(true);
  // One millisecond short of a period, so no refresh yet.
  clock_.advance(FeedItemsViewController::kCountsRefreshMilliseconds - 1);
  QApplication::processEvents();
  EXPECT_EQ(sources_->refreshes, 0);
  clock_.advance(1);
  ASSERT_TRUE(waitUntil([&] { return sources_->refreshes == 1; }));
  // The refresh repeats every period.
  clock_.advance(FeedItemsViewController::kCountsRefreshMilliseconds);
  ASSERT_TRUE(waitUntil([&] { return sources_->refreshes == 2; }));
  // Another line stops it, and so does the end of the sync.
  list_->setStatusLine(QStringLiteral("Uploading folders…"), true);
  // A different status line stops the refresh.
  clock_.advance(FeedItemsViewController::kCountsRefreshMilliseconds);
  QApplication::processEvents();
  EXPECT_EQ(sources_->refreshes, 2);
  list_->setStatusLine(QStringLiteral("Processing article changes…"), true);
  // The article-changes line is back, but the sync has ended, so there is no refresh.
  SyncManager::shared().setSyncing(false);
  clock_.advance(FeedItemsViewController::kCountsRefreshMilliseconds);
  QApplication::processEvents();
  clock_.advance(FeedItemsViewController::kCountsRefreshMilliseconds);
  QApplication::processEvents();
  EXPECT_EQ(sources_->refreshes, 2);
}

TEST_F(FeedItemsViewControllerTest, TheSelectedRowFadesBeforeItsArticleIsStoredRead) {
  ManualAnimationDriver driver;
  driver.install();
  Settings::shared().setDefaultMarkAsReadAfterSelectionPeriod(0);
  list_->showList(harbour_, {});
  ASSERT_TRUE(list_->selectNextItem(false));
  // Right after it is selected, the lab's row, row 1, fades.
  EXPECT_EQ(list_->readFadeRow(), 1);
  list_->tableView()->viewport()->repaint();  // a moment of the fade draws
  drain();
  // The store has no read mark yet while the fade runs.
  EXPECT_EQ(storedCount(QStringLiteral("guid == 'item-1' AND read != nil")), 0);
  // The fade starts on the next turn of the event loop and runs as the test steps it.
  ASSERT_TRUE(waitUntil([&] {
    // Each poll steps the animation by 50 ms until the fade row reads 0.
    driver.step(50);
    return list_->readFadeRow() == 0;
  }));
  // Only after the fade is the lab stored read.
  ASSERT_TRUE(waitUntil([] { return storedCount(QStringLiteral("guid == 'item-1' AND read != nil")) == 1; }));
  // A starred article turns read at once.
  Item* starred = list_->model()->itemAt(2);
  ASSERT_NE(starred, nullptr);
  // Abalone, at row 2, is starred before it is selected.
  starred->setStarred(QDateTime::currentDateTime());
  ASSERT_TRUE(list_->selectNextItem(false));
  // A starred article does not fade.
  EXPECT_EQ(list_->readFadeRow(), 0);
  ASSERT_TRUE(waitUntil([] { return storedCount(QStringLiteral("guid == 'item-2' AND read != nil")) == 1; }));
  driver.uninstall();
}

TEST_F(FeedItemsViewControllerTest, RowsMarkedReadByARangeSlideOutOfAnUnreadList) {
  ManualAnimationDriver driver;
  driver.install();
  Channel* feed = longFeed(8);
  feed->setSmart(false);
  // Unread only, so articles that are marked read leave the list.
  Settings::shared().setDefaultFilterModus(1);
  // High enough that marking three articles needs no confirmation.
  Settings::shared().setDefaultConfirmationMarkAllAsReadQuantity(100);
  list_->showList(feed, {});
  list_->selectItem(list_->model()->itemAt(4));  // three unread above
  list_->perform(ArticleListPane::Command::MarkAboveAsRead);
  ASSERT_TRUE(waitUntil([&] { return list_->rowRemovalView() != nullptr; }));
  // The marks are already stored when the rows start moving out.
  EXPECT_EQ(storedReadArticles(), 3);
  // The list is shown again without them while their pictures move out.
  EXPECT_EQ(titles().first(), QStringLiteral("Article 4"));
  QPointer<RowRemovalView> leaving = list_->rowRemovalView();
  ASSERT_TRUE(waitUntil([&] {
    driver.step(10);
    return leaving && leaving->progress() > 0;
  }));
  EXPECT_LT(leaving->progress(), 1);
  ASSERT_TRUE(waitUntil([&] {
    driver.step(50);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The view deletes itself once done, and delivering the deferred deletes lets leaving turn
    // null.
    return leaving.isNull();
  }));
  driver.uninstall();
  Settings::shared().setDefaultFilterModus(0);
}

}  // namespace
}  // namespace tidewell
