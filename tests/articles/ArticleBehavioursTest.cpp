// The article list's behaviours in the real main window: Return and double
// click reach the article pane, the window's "View Original" and the browser,
// over a seeded store on the offscreen platform.
#include "articles/ArticleListInstall.h"
#include "articles/FeedItemsModel.h"
#include "articles/FeedItemsViewController.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/runtime/TestClock.h"
#include "refresh/SyncManager.h"
#include "store/Category.h"
#include "store/Channel.h"
#include "store/CoreDataStackManager.h"
#include "store/Item.h"
#include "store/Settings.h"
#include "tests/support/Wait.h"
#include "tests/support/panes/PlaceholderArticlePane.h"
#include "tests/support/panes/PlaceholderPanes.h"
#include "window/FloatWindowController.h"
#include "window/PaneFactory.h"
#include "window/SourcesPane.h"
#include "window/WindowController.h"
#include "window/WindowHooks.h"

#include <QAction>
#include <QApplication>
#include <QListView>
#include <QTest>

#include <gtest/gtest.h>

namespace tidewell {
namespace {

using test::waitUntil;

// The main context, the one the window reads; every test seeds the store and rolls it back through
// it.
ManagedObjectContext& view() {
  return *CoreDataStackManager::shared().managedObjectContext();
}

// The window's article pane, noting what the window asks of it.
class RecordingArticlePane : public PlaceholderArticlePane {
 public:
  using PlaceholderArticlePane::PlaceholderArticlePane;

  // Each reader request is recorded before the placeholder handles it.
  void setReaderMode(bool reader) override {
    readerModes << reader;
    PlaceholderArticlePane::setReaderMode(reader);
  }
  void showFeedArticle(Item* item) override {
    feedArticles << item;
    PlaceholderArticlePane::showFeedArticle(item);
  }
  // Counts website requests without passing them on, so nothing is loaded.
  void showWebsite(bool focus) override {
    (void)focus;
    ++websites;
  }

  QList<bool> readerModes;
  QList<Item*> feedArticles;
  int websites = 0;
};

class ArticleBehavioursTest : public ::testing::Test {
 protected:
  // Starts from an empty store: unsaved changes are discarded and every item, channel and category
  // is deleted before one folder, one feed and three articles are seeded.
  void SetUp() override {
    ManagedObjectContext& context = view();
    context.rollback();
    for (const QString& entity : {Item::entity(), Channel::entity(), Category::entity()})
      for (ManagedObject* object : context.fetch(FetchRequest(entity))) context.deleteObject(object);
    auto* folder = context.insertNewObject<Category>(Category::entity());
    folder->setGuid(QStringLiteral("folder-news"));
    folder->setTitle(QStringLiteral("News"));
    folder->setSystem(false);
    folder->setPosition(1);
    feed_ = context.insertNewObject<Channel>(Channel::entity());
    feed_->setGuid(QStringLiteral("https://example.org/harbour"));
    feed_->setTitle(QStringLiteral("Harbour Log"));
    feed_->setType(QStringLiteral("rss"));
    feed_->setSystem(false);
    feed_->setSync(0);
    feed_->setPosition(1);
    feed_->setChannelCategory(folder);
    const QDateTime now = QDateTime::currentDateTime();
    for (int index = 0; index < 3; ++index) {
      auto* item = context.insertNewObject<Item>(Item::entity());
      item->setGuid(QStringLiteral("item-%1").arg(index));
      item->setTitle(QStringLiteral("Article %1").arg(index));
      item->setSummary(QStringLiteral("Summary of article %1").arg(index));
      item->setLink(QStringLiteral("https://example.org/articles/%1").arg(index));
      item->setSync(0);
      // Articles are dated one, two and three minutes ago, so index 0 is the newest.
      item->setDate(now.addSecs(-60 * (index + 1)));
      item->setCreated(now.addSecs(-60 * (index + 1)));
      item->setItemChannel(feed_);
    }
    ASSERT_FALSE(context.save());

    UserDefaults& defaults = UserDefaults::standard();
    // The keys the tests change are removed so each test starts from the defaults; the
    // mark-as-read period is then set explicitly.
    for (const char* key :
         {"defaultFilterModus", "itemEnterAction", "itemDoubleClickAction", "defaultAutoExpandDisabled",
          "defaultSuppressAutoFocus", "defaultMarkAsReadAfterSelectionPeriod", "defaultListType"})
      defaults.removeObjectForKey(QLatin1String(key));
    Settings::shared().setDefaultMarkAsReadAfterSelectionPeriod(-1);
    // Hooks are reset, the network is reported as connected, and opening a URL is only recorded,
    // so no browser starts.
    WindowHooks::shared() = WindowHooks();
    WindowHooks::shared().isConnected = [] { return true; };
    WindowHooks::shared().openURL = [this](const QUrl& url) {
      opened_ << url;
      return true;
    };
    // The article list and the recording pane are installed in the pane factory before the window
    // is built.
    installArticleList();
    PaneFactory::shared().article = [](QWidget* parent) -> ArticlePane* {
      return new RecordingArticlePane(parent);
    };
    test::installPlaceholderPanes();
    window_ = std::make_unique<WindowController>(clock_);
    window_->resize(1100, 700);
    window_->show();
    // Later focus checks need the window active and exposed on the offscreen platform.
    QApplication::setActiveWindow(window_.get());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    list_ = qobject_cast<FeedItemsViewController*>(window_->articleListPane());
    pane_ = dynamic_cast<RecordingArticlePane*>(window_->articlePane());
    ASSERT_TRUE(list_ && pane_);
    ASSERT_TRUE(window_->sourcesPane()->selectSource(feed_));
    // Four rows: the three articles plus row 0, which the double-click test treats as a heading.
    ASSERT_TRUE(waitUntil([this] { return list_->rowCount() == 4; }));
    list_->focusList(true);
    ASSERT_TRUE(waitUntil([this] { return list_->tableView()->hasFocus(); }));
    // Once the list is focused, the article in row 1 is the one the pane shows.
    ASSERT_EQ(pane_->currentItem(), list_->model()->itemAt(1));
  }

  void TearDown() override {
    // Floating windows are closed before the main window is destroyed.
    for (const auto& floating : window_->floatWindowControllers())
      if (floating) floating->close();
    window_.reset();
    PaneFactory::shared().articleList = nullptr;
    PaneFactory::shared().article = nullptr;
    // Queued background work is waited for before the rollback, so nothing writes to the store
    // after the test.
    SyncManager::shared().serviceQueue().waitUntilAllOperationsAreFinished();
    view().rollback();
    WindowHooks::shared() = WindowHooks();
    // Processing events delivers deferred deletions before the next test starts.
    QApplication::processEvents();
  }

  void pressReturn() {
    // Earlier steps may have handed the keyboard to the pane, so the list is focused again first.
    list_->tableView()->setFocus();
    QTest::keyClick(list_->tableView(), Qt::Key_Return);
  }

  void doubleClickRow(int row) {
    QListView* table = list_->tableView();
    const QPoint at = table->visualRect(list_->model()->indexOfRow(row)).center();
    // As the pointer sends it: a click, then a second press that is a double click, then its release.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  }

  TestClock clock_;
  std::unique_ptr<WindowController> window_;
  FeedItemsViewController* list_ = nullptr;
  RecordingArticlePane* pane_ = nullptr;
  Channel* feed_ = nullptr;
  QList<QUrl> opened_;
};

TEST_F(ArticleBehavioursTest, ReturnTogglesTheReaderCollapsesTheSidebarAndHandsOverTheKeyboard) {
  UserDefaults& defaults = UserDefaults::standard();
  // Return action 1 toggles the reader view.
  defaults.setInteger(1, QStringLiteral("itemEnterAction"));
  ASSERT_FALSE(window_->sidebarCollapsed());
  pressReturn();
  // No stored reader text: the reader view is asked for.
  EXPECT_EQ(pane_->readerModes, QList<bool>{true});
  EXPECT_TRUE(window_->toolbarAction(QStringLiteral("Reader"))->isChecked());
  EXPECT_TRUE(window_->sidebarCollapsed());
  EXPECT_TRUE(pane_->focusTarget()->hasFocus());

  // With reader text stored the same key hides it; the collapsed sidebar stays as it is.
  pane_->currentItem()->setReader(QStringLiteral("<p>Reader text</p>"));
  pressReturn();
  EXPECT_EQ(pane_->readerModes, (QList<bool>{true, false}));
  EXPECT_TRUE(window_->sidebarCollapsed());

  // The user keeps the sidebar and the keyboard.
  window_->toggleSidebar();
  defaults.setBool(true, QStringLiteral("defaultAutoExpandDisabled"));
  defaults.setBool(true, QStringLiteral("defaultSuppressAutoFocus"));
  pressReturn();
  EXPECT_EQ(pane_->readerModes.size(), 3);
  EXPECT_FALSE(window_->sidebarCollapsed());
  EXPECT_TRUE(list_->tableView()->hasFocus());

  // 4 shows the article again through the window's "View Original".
  defaults.removeObjectForKey(QStringLiteral("defaultSuppressAutoFocus"));
  defaults.setInteger(4, QStringLiteral("itemEnterAction"));
  // The item is taken before Return, so the expectations name the article that was selected.
  Item* current = list_->currentSelectedItem();
  pressReturn();
  EXPECT_EQ(pane_->feedArticles, QList<Item*>{current});
  EXPECT_EQ(pane_->websites, 1);
  EXPECT_TRUE(pane_->focusTarget()->hasFocus());

  // Return runs the stored number unchanged: 3 opens the link, 2 as well; 6 nothing.
  defaults.setInteger(3, QStringLiteral("itemEnterAction"));
  pressReturn();
  ASSERT_EQ(opened_.size(), 1);
  // The link is opened as stored on the item.
  EXPECT_EQ(opened_.first(), QUrl(*current->link()));
  // Values with no action: 6, -1 and 2^32 + 1 = 4,294,967,297, whose low 32 bits equal 1. The
  // reader count staying at 3 shows the value isn't cut down to the reader toggle.
  for (const qint64 other : {qint64(6), qint64(-1), (qint64(1) << 32) + 1}) {
    defaults.setInteger(other, QStringLiteral("itemEnterAction"));
    pressReturn();
  }
  EXPECT_EQ(opened_.size(), 1);
  EXPECT_EQ(pane_->readerModes.size(), 3);
}

TEST_F(ArticleBehavioursTest, DoubleClickRunsTheBehaviourOfTheStoredChoice) {
  QList<std::pair<Item*, bool>> floats;
  // Float requests are recorded together with their full-screen flag.
  QObject::connect(list_, &ArticleListPane::floatRequested, [&floats](Item* item, bool fullScreen) {
    floats.push_back({item, fullScreen});
  });
  struct Case {
    qint64 choice;
    int floats, links, feedArticles, readers;
  };
  // Counts after each double click, cumulative.
  const std::vector<Case> cases = {
      {0, 1, 0, 0, 0}, {1, 1, 1, 0, 0}, {2, 1, 1, 1, 0}, {3, 1, 1, 1, 1},
      {4, 1, 2, 1, 1}, {5, 2, 2, 1, 1}, {6, 2, 2, 1, 1}, {-1, 2, 2, 1, 1},
  };
  // Each choice raises at most one count: 0 floats the article, 1 opens its link, 2 shows it as a
  // feed article, 3 toggles the reader, 4 opens the link again, 5 floats it full screen; 6 and -1
  // change nothing.
  for (const Case& c : cases) {
    UserDefaults::standard().setInteger(c.choice, QStringLiteral("itemDoubleClickAction"));
    doubleClickRow(2);
    EXPECT_EQ(floats.size(), c.floats) << c.choice;
    EXPECT_EQ(opened_.size(), c.links) << c.choice;
    EXPECT_EQ(pane_->feedArticles.size(), c.feedArticles) << c.choice;
    EXPECT_EQ(pane_->readerModes.size(), c.readers) << c.choice;
  }
  // Every double click went to row 2.
  EXPECT_EQ(floats.last().first, list_->model()->itemAt(2));
  // Choice 0 floats in a window, choice 5 full screen.
  EXPECT_FALSE(floats.first().second);
  EXPECT_TRUE(floats.last().second);
  // The window opened one floating window for the article, and brought it forward again.
  EXPECT_EQ(window_->floatWindowControllers().size(), 1u);

  // A double click on a heading runs nothing, whatever is selected.
  UserDefaults::standard().setInteger(3, QStringLiteral("itemDoubleClickAction"));
  // With choice 3 a double click on an article would toggle the reader, but on the heading in row
  // 0 both counts stay as they were.
  doubleClickRow(0);
  EXPECT_EQ(pane_->readerModes.size(), 1);
  EXPECT_EQ(opened_.size(), 2);
}

}  // namespace
}  // namespace tidewell
