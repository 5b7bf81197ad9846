// The main window on the offscreen platform, over a real store: switching
// content, drops, revealing articles, search, keys, floating windows, themes,
// the sync status line, alerts, the menus and the share menu's browsers.
#include "window/ApplicationHooks.h"
#include "window/ArticleListPane.h"
#include "window/ArticlePane.h"
#include "window/FloatWindowController.h"
#include "window/SheetPresenter.h"
#include "window/SourcesPane.h"
#include "window/TimelinePane.h"
#include "window/WindowController.h"
#include "window/WindowHooks.h"

#include "app/AppDelegate.h"
#include "app/wiring/ApplicationHooksInstall.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/runtime/TestClock.h"
#include "refresh/SyncManager.h"
#include "store/Category.h"
#include "store/Channel.h"
#include "store/CoreDataStackManager.h"
#include "store/Item.h"
#include "store/Settings.h"
#include "store/ViewState.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"
#include "tests/support/panes/PlaceholderArticlePane.h"
#include "tests/support/panes/PlaceholderPanes.h"
#include "window/MediaViewerPane.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

namespace tidewell {
namespace {

using test::waitUntil;

// Each test starts from a store emptied of every item, channel and category, then rebuilt as one
// folder with two feeds and four items, of which only a2_ is read. Preferences, theme and hooks
// are cleared before one main window is built, shown and made active.
class WindowControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ManagedObjectContext& context = view();
    // Leftovers from other tests would otherwise change counts such as the three rows of Harbour
    // Log.
    for (const QString& entity : {Item::entity(), Channel::entity(), Category::entity()})
      for (ManagedObject* object : context.fetch(FetchRequest(entity))) context.deleteObject(object);
    auto* folder = context.insertNewObject<Category>(Category::entity());
    folder->setGuid(QStringLiteral("folder-news"));
    folder->setTitle(QStringLiteral("News"));
    folder->setSystem(false);
    folder->setPosition(1);
    // The position also forms the feed's guid, so two feeds given the same position would share a
    // guid.
    harbour_ = addFeed(folder, "Harbour Log", 1);
    tides_ = addFeed(folder, "Tide Tables", 2);
    a1_ = addItem(harbour_, "Spring tide warning", false, 1);
    a2_ = addItem(harbour_, "Ferry timetable", true, 2);
    a3_ = addItem(harbour_, "Lighthouse open day", false, 3);
    b1_ = addItem(tides_, "Neap tides explained", false, 4);
    // This identifier is what the search-index case of
    // notificationAndWidgetLinksRevealArticlesHiddenByTheUnreadFilter opens a2_ by.
    a2_->setIdentifier(QStringLiteral("search-index-entry-a2"));
    ASSERT_FALSE(context.save());

    UserDefaults& defaults = UserDefaults::standard();
    // These keys are removed so that the filter, tabs, theme, saved frame, sync and purge
    // confirmation start from their defaults whatever an earlier run stored.
    for (const char* key :
         {"defaultFilterModus", "defaultUseTabs", "defaultTheme", "NSWindow Frame Main App Window",
          "defaultUseCloudKit", "syncChannelZonePurgeConfirmed", "defaultAutoExpandDisabled"})
      defaults.removeObjectForKey(QLatin1String(key));
    // Theme 0 is also the value the theme test sets back at its end.
    StorageCommon::setTheme(0, false);
    WindowHooks::shared() = WindowHooks();
    WindowHooks::shared().isConnected = [] { return true; };
    test::installPlaceholderPanes();
    // The window is built only after the hooks and placeholder panes are in place.
    window_ = std::make_unique<WindowController>(clock_);
    window_->show();
    // Making the window active lets focus changes and key clicks reach it on the offscreen
    // platform.
    QApplication::setActiveWindow(window_.get());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }

  void TearDown() override {
    // The window goes first, while the test's hooks are still installed, and queued events are
    // flushed afterwards.
    window_.reset();
    WindowHooks::shared() = WindowHooks();
    QApplication::processEvents();
  }

  static ManagedObjectContext& view() { return *CoreDataStackManager::shared().managedObjectContext(); }

  Channel* addFeed(Category* folder, const char* title, int position) {
    auto* feed = view().insertNewObject<Channel>(Channel::entity());
    feed->setGuid(QStringLiteral("https://example.org/") + QString::number(position));
    feed->setTitle(QLatin1String(title));
    feed->setType(QStringLiteral("rss"));
    feed->setSystem(false);
    feed->setSync(0);
    feed->setPosition(position);
    feed->setChannelCategory(folder);
    return feed;
  }

  // Day n gives guid "item-n", link articles/n and a date of December n at 9:00; for example a2_
  // is item-2, dated December 2. A read item gets a read date of December 10.
  Item* addItem(Channel* feed, const char* title, bool read, int day) {
    auto* item = view().insertNewObject<Item>(Item::entity());
    item->setGuid(QStringLiteral("item-") + QString::number(day));
    item->setTitle(QLatin1String(title));
    item->setSummary(QStringLiteral("Summary of ") + QLatin1String(title));
    item->setLink(QStringLiteral("https://example.org/articles/") + QString::number(day));
    item->setSync(0);
    item->setDate(QDateTime(QDate(2026, 12, day), QTime(9, 0)));
    if (read) item->setRead(QDateTime(QDate(2026, 12, 10), QTime(9, 0)));
    item->setItemChannel(feed);
    return item;
  }

  // A failed ASSERT inside this helper ends only the helper, not the calling test.
  void selectArticle(Channel* feed, Item* item) {
    ASSERT_TRUE(window_->sourcesPane()->selectSource(feed));
    window_->revealItem(item);
    ASSERT_EQ(window_->articlePane()->currentItem(), item);
  }

  // A drop reaches the widget that took the drag when it entered.
  void drop(QDropEvent* event) {
    // The enter event copies the drop's position, actions, data, buttons and modifiers so that the
    // window accepts the same drag it will receive.
    QDragEnterEvent enter(event->position().toPoint(), event->possibleActions(), event->mimeData(),
                          event->buttons(), event->modifiers());
    QApplication::sendEvent(window_.get(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QApplication::sendEvent(window_.get(), event);
  }

  // Timers paced by the test clock fire only when it is advanced and the event loop then runs.
  void advance(qint64 milliseconds) {
    clock_.advance(milliseconds);
    QApplication::processEvents();
  }

  // The window is given this clock, so its timed behaviour, such as the two-second reveal and the
  // long press, moves only through advance().
  TestClock clock_;
  std::unique_ptr<WindowController> window_;
  Channel* harbour_ = nullptr;
  Channel* tides_ = nullptr;
  Item* a1_ = nullptr;
  Item* a2_ = nullptr;
  Item* a3_ = nullptr;
  Item* b1_ = nullptr;
};

TEST_F(WindowControllerTest, anArticleChosenBeforeTheFirstPaintShowsRightAfterIt) {
  // The fixture's shown window is replaced with one that is never painted before the selection is
  // made.
  window_.reset();
  window_ = std::make_unique<WindowController>(clock_);
  ASSERT_TRUE(window_->sourcesPane()->selectSource(harbour_));
  // Focusing the list picks an article, which currentSelectedItem then reports.
  window_->articleListPane()->focusList(true);
  Item* chosen = window_->articleListPane()->currentSelectedItem();
  ASSERT_NE(chosen, nullptr);
  // The window shows first; the article view, and its web engine, follow.
  EXPECT_EQ(window_->articlePane()->currentItem(), nullptr);
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  ASSERT_TRUE(waitUntil([&] { return window_->articlePane()->currentItem() == chosen; }));
  // Once painted, a choice shows at once.
  selectArticle(tides_, b1_);
}

TEST_F(WindowControllerTest, switchesContentWithItsToolbarAndKeepsTheSelection) {
  selectArticle(harbour_, a3_);
  EXPECT_EQ(window_->toolbarIdentifiers(), ToolbarLayout::identifiers(WindowContent::SplitView));

  window_->openCollectionView();
  EXPECT_EQ(window_->content(), WindowContent::Timeline);
  EXPECT_EQ(window_->toolbarIdentifiers(), ToolbarLayout::identifiers(WindowContent::Timeline));
  // The channel list shows the selected feed's title; trimmed() ignores any padding around it.
  EXPECT_EQ(window_->channelList()->currentText().trimmed(), QStringLiteral("Harbour Log"));

  window_->openImageView(a3_);
  EXPECT_EQ(window_->content(), WindowContent::Pictures);
  EXPECT_EQ(window_->toolbarIdentifiers(), ToolbarLayout::identifiers(WindowContent::Pictures));

  // Two video addresses give the two-source video toolbar and two entries in the channel list.
  window_->openVideoView(a3_, {QUrl("https://example.org/v1.mp4"), QUrl("https://example.org/v2.mp4")}, {});
  EXPECT_EQ(window_->content(), WindowContent::Video);
  EXPECT_EQ(window_->toolbarIdentifiers(), ToolbarLayout::identifiers(WindowContent::Video, 2));
  EXPECT_EQ(window_->channelList()->count(), 2);

  // Back from a viewer opened over the timeline returns to the timeline.
  window_->navigate(true, true);
  EXPECT_EQ(window_->content(), WindowContent::Timeline);

  window_->openSplitView();
  EXPECT_EQ(window_->content(), WindowContent::SplitView);
  EXPECT_EQ(window_->toolbarIdentifiers(), ToolbarLayout::identifiers(WindowContent::SplitView));
  // Leaving the viewers and the timeline keeps the feed and article selected in split view.
  EXPECT_EQ(window_->sourcesPane()->selectedObject(), harbour_);
  EXPECT_EQ(window_->articleListPane()->currentSelectedItem(), a3_);
  EXPECT_EQ(window_->articlePane()->currentItem(), a3_);
}

TEST_F(WindowControllerTest, dropsImportOpmlFilesAndOpenTheAddFeedSheetForAddresses) {
  QStringList imported, addresses;
  // The hooks record the path or address instead of importing or opening a sheet.
  WindowHooks::shared().importOPMLFile = [&imported](const QString& path, QWidget*) { imported << path; };
  WindowHooks::shared().showAddFeedSheet = [&addresses](const QString& address, QWidget*) {
    addresses << address;
  };
  const QString opml = test::makeTempFolder() + QStringLiteral("/Subscriptions.opml");
  QFile file(opml);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // A minimal OPML document with an empty body is enough for the drop to be taken as a file
  // import.
  file.write("<opml version=\"1.0\"><body/></opml>");
  file.close();

  QMimeData files;
  files.setUrls({QUrl::fromLocalFile(opml)});
  QDropEvent fileDrop(QPointF(50, 50), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
  drop(&fileDrop);
  EXPECT_TRUE(fileDrop.isAccepted());
  EXPECT_EQ(imported, QStringList{opml});

  QMimeData text;
  text.setText(QStringLiteral("HTTPS://Example.org/Feed.xml"));
  QDropEvent textDrop(QPointF(50, 50), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  drop(&textDrop);
  // The address reaches the hook exactly as dropped, with its letter case kept.
  EXPECT_EQ(addresses, QStringList{"HTTPS://Example.org/Feed.xml"});

  // An ftp address and a missing file are both refused, and neither reaches a hook.
  EXPECT_FALSE(window_->performDrop({}, QStringLiteral("ftp://example.org/feed")));
  EXPECT_FALSE(window_->performDrop({test::testHome() + "/no-such.opml"}, {}));
  EXPECT_EQ(imported.size(), 1);
  EXPECT_EQ(addresses.size(), 1);
  // The unreadable file is refused with a message.
  ASSERT_TRUE(waitUntil([this] { return window_->sheets().currentSheet() != nullptr; }));
  auto* refusal = qobject_cast<QMessageBox*>(window_->sheets().currentSheet());
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->informativeText(), QStringLiteral("The dropped file cannot be read."));
  // The alert is closed and the test waits for it to go so that the offline sheet is the next one
  // presented.
  refusal->accept();
  ASSERT_TRUE(waitUntil([this] { return window_->sheets().currentSheet() == nullptr; }));

  // Offline, the address waits and the no-network sheet says why.
  WindowHooks::shared().isConnected = [] { return false; };
  // Offline, the drop is still accepted, but the add-feed hook is not called.
  EXPECT_TRUE(window_->performDrop({}, QStringLiteral("feed://example.org/rss")));
  ASSERT_TRUE(waitUntil([this] { return window_->sheets().currentSheet() != nullptr; }));
  EXPECT_EQ(window_->sheets().currentSheet()->windowTitle(), QStringLiteral("No network"));
  EXPECT_EQ(window_->sheets().currentSheet()->windowModality(), Qt::WindowModal);
  EXPECT_EQ(addresses.size(), 1);
}

TEST_F(WindowControllerTest, notificationAndWidgetLinksRevealArticlesHiddenByTheUnreadFilter) {
  // Filter 1 hides a2_, the one read article, from Harbour Log's list.
  window_->filterFeeds(1);
  ASSERT_TRUE(window_->sourcesPane()->selectSource(harbour_));
  EXPECT_FALSE(window_->articleListPane()->containsItem(a2_));

  // A notification click names the article by its object URI.
  window_->restoreUserActivityState({{QStringLiteral("url"), a2_->objectID().uriString()}});
  // Restoring the activity clears the filter to 0 so that the hidden article can be listed, and
  // the menu shows All Articles checked.
  EXPECT_EQ(Settings::shared().defaultFilterModus(), 0);
  EXPECT_TRUE(window_->menuAction(QStringLiteral("View"), QStringLiteral("All Articles"))->isChecked());
  // The reveal is delayed, so the clock is moved a second before waiting for it.
  advance(1000);
  ASSERT_TRUE(waitUntil([this] { return window_->articlePane()->currentItem() == a2_; }));
  EXPECT_EQ(window_->articleListPane()->currentSelectedItem(), a2_);

  // A widget link to an unread article of another feed reveals it at once.
  window_->openItem(b1_->objectID().uriString());
  // The sources pane switches feeds at once; only the article itself follows after the delay.
  EXPECT_EQ(window_->sourcesPane()->selectedObject(), tides_);
  advance(1000);
  ASSERT_TRUE(waitUntil([this] { return window_->articlePane()->currentItem() == b1_; }));

  // A search-index entry that is not an object URI still opens its article.
  window_->openItem(QStringLiteral("search-index-entry-a2"));
  advance(1000);
  ASSERT_TRUE(waitUntil([this] { return window_->articlePane()->currentItem() == a2_; }));

  // Stale or foreign addresses open nothing.
  window_->openItem(QStringLiteral("x-coredata://nothing/Item/p999999"));
  window_->openItem(QStringLiteral("javascript:alert(1)"));
  EXPECT_EQ(window_->articlePane()->currentItem(), a2_);
}

TEST_F(WindowControllerTest, searchTextFiltersTheList) {
  ASSERT_TRUE(window_->sourcesPane()->selectSource(harbour_));
  EXPECT_EQ(window_->articleListPane()->rowCount(), 3);
  // The match ignores case: "LIGHTHOUSE" keeps only "Lighthouse open day" of the three rows.
  window_->searchField()->setText(QStringLiteral("LIGHTHOUSE"));
  EXPECT_EQ(window_->articleListPane()->rowCount(), 1);
  window_->searchField()->clear();
  EXPECT_EQ(window_->articleListPane()->rowCount(), 3);
}

TEST_F(WindowControllerTest, leftAndRightMoveTheFocusBetweenPanes) {
  selectArticle(harbour_, a1_);
  // With this default set, Right only moves the focus and does not open the article's web page.
  UserDefaults::standard().setBool(true, QStringLiteral("defaultDoNotOpenArticleWithRightArrow"));
  QWidget* list = window_->articleListPane()->focusTarget();
  list->setFocus();
  ASSERT_TRUE(waitUntil([list] { return list->hasFocus(); }));

  // Right from the list focuses the article and collapses the sidebar, and the menu item's title
  // flips to match.
  QTest::keyClick(list, Qt::Key_Right);
  EXPECT_TRUE(window_->articlePane()->focusTarget()->hasFocus());
  EXPECT_TRUE(window_->sidebarCollapsed());
  EXPECT_EQ(window_->menuAction(QStringLiteral("View"), QStringLiteral("Sidebar"))->text(),
            QStringLiteral("Show Sidebar"));

  list->setFocus();
  // Left from the list expands the sidebar again and focuses the sources pane.
  QTest::keyClick(list, Qt::Key_Left);
  EXPECT_FALSE(window_->sidebarCollapsed());
  EXPECT_TRUE(window_->sourcesPane()->focusTarget()->hasFocus());
  EXPECT_EQ(window_->menuAction(QStringLiteral("View"), QStringLiteral("Sidebar"))->text(),
            QStringLiteral("Hide Sidebar"));
  UserDefaults::standard().removeObjectForKey(QStringLiteral("defaultDoNotOpenArticleWithRightArrow"));
}

TEST_F(WindowControllerTest, rightArrowOpensTheWebPageUnlessTheReaderViewIsShown) {
  selectArticle(harbour_, a1_);
  auto* article = static_cast<PlaceholderArticlePane*>(window_->articlePane());
  QWidget* list = window_->articleListPane()->focusTarget();
  // The reader view absorbs the web-page open; the feed article shows one more page per Right
  // press.
  for (bool reader : {true, false}) {
    SCOPED_TRACE(reader ? "reader view" : "feed article");
    window_->toggleArticleReader(reader);
    // Right collapses the sidebar, so it is expanded again before each pass.
    if (window_->sidebarCollapsed()) window_->toggleSidebar();
    const int before = article->websitesShown();
    list->setFocus();
    ASSERT_TRUE(waitUntil([list] { return list->hasFocus(); }));
    QTest::keyClick(list, Qt::Key_Right);
    EXPECT_TRUE(article->focusTarget()->hasFocus());
    EXPECT_EQ(article->websitesShown() - before, reader ? 0 : 1);
  }
}

TEST_F(WindowControllerTest, comingBackOnlineChecksTheAccountOnceAndFetchesTheCloudsChanges) {
  ApplicationHooks& hooks = ApplicationHooks::shared();
  // The application hooks are copied here and put back at the end, because the test overwrites two
  // of them.
  const ApplicationHooks saved = hooks;
  int checks = 0;
  int quickSyncs = 0;
  // A check without zones adds 100, so any such call breaks the expected count of 1.
  hooks.checkCloudAccountStatus = [&checks](bool checkZones) { checks += checkZones ? 1 : 100; };
  hooks.performQuickSync = [&quickSyncs] { ++quickSyncs; };
  UserDefaults& defaults = UserDefaults::standard();
  // Automatic refresh off, nothing at start: only the cloud has something to bring.
  defaults.setInteger(0, QStringLiteral("defaultRefreshInterval"));
  defaults.setBool(false, QStringLiteral("defaultRefreshOnStart"));
  struct Case {
    const char* name;
    bool cloudSync;
    std::vector<bool> reports;
    int checks;
    int quickSyncs;
  };
  // Only a change from offline to online triggers the work: a second online report adds nothing,
  // and with sync off nothing runs at all.
  const Case cases[] = {
      {"back online with sync on", true, {false, true}, 1, 1},
      {"a repeated report of the network", true, {false, true, true}, 1, 1},
      {"back online with sync off", false, {false, true}, 0, 0},
      {"still offline", true, {false}, 0, 0},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    // The cases share one window, and each starts with an offline report so that the next online
    // report is a change.
    checks = quickSyncs = 0;
    defaults.setBool(each.cloudSync, QStringLiteral("defaultUseCloudKit"));
    for (bool connected : each.reports) window_->connectionChanged(connected);
    // The second pass runs work that the first pass queued.
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(checks, each.checks);
    EXPECT_EQ(quickSyncs, each.quickSyncs);
  }
  // Going offline first means the wake-up that follows has no network to sync over.
  window_->connectionChanged(false);
  window_->didWakeUp();
  QApplication::processEvents();
  EXPECT_EQ(quickSyncs, 0) << "waking while offline does nothing";
  for (const char* key : {"defaultRefreshInterval", "defaultRefreshOnStart", "defaultUseCloudKit"})
    defaults.removeObjectForKey(QLatin1String(key));
  hooks = saved;
}

TEST_F(WindowControllerTest, anArticleNotHereYetIsDownloadedWithItsFeedAndShownTwoSecondsLater) {
  test::LoopbackHttpServer server;
  // The publication date is now, so the downloaded item counts as recent.
  const QDateTime now = QDateTime::currentDateTimeUtc();
  const QByteArray rss =
      "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Harbour Log</title>"
      "<item><guid>arrived-later</guid><title>Storm surge "
      "tonight</title><link>https://example.org/surge</link>"
      "<pubDate>" +
      now.toString(Qt::RFC2822Date).toUtf8() +
      "</pubDate><description>Water</description></item>"
      "</channel></rss>";
  server.setReply(QStringLiteral("/harbour.xml"), {200, {{"Content-Type", "application/rss+xml"}}, rss});
  // The feed's address points to the loopback server, so fetching it reads the reply set above.
  harbour_->setUrl(server.url(QStringLiteral("/harbour.xml")).toString());
  ASSERT_FALSE(view().save());

  // The article is named by its feed's guid and its own guid; it is not in the store yet, so its
  // feed is downloaded.
  window_->openItem(*harbour_->guid(), QStringLiteral("arrived-later"));
  ASSERT_TRUE(waitUntil([&] { return !server.requests(QStringLiteral("/harbour.xml")).isEmpty(); }));
  auto arrived = [&] {
    FetchRequest request(Item::entity(), Predicate::fromFormat(QStringLiteral("guid == %@"),
                                                               {QStringLiteral("arrived-later")}));
    return view().count(request) == 1;
  };
  // The events run inside the wait because the downloaded item reaches the store through the event
  // loop.
  ASSERT_TRUE(waitUntil([&] {
    QApplication::processEvents();
    return arrived();
  }));
  QApplication::processEvents();
  // Right after it arrives, the article is not shown yet.
  EXPECT_NE(
      window_->articlePane()->currentItem() ? *window_->articlePane()->currentItem()->guid() : QString(),
      QStringLiteral("arrived-later"));
  // Each try moves the test clock two seconds, the delay after which the new article shows.
  ASSERT_TRUE(waitUntil([&] {
    advance(2000);
    Item* shown = window_->articlePane()->currentItem();
    return shown && shown->guid() == QStringLiteral("arrived-later");
  }));
  // The shown article is also selected in the list.
  EXPECT_EQ(window_->articleListPane()->currentSelectedItem(), window_->articlePane()->currentItem());
}

TEST_F(WindowControllerTest, floatingWindowsAreReusedPerArticleAndForgottenWhenClosed) {
  QList<QVariant> closed;
  // The observer records the object of every closed notification; it is removed at the end because
  // it captures a local list by reference.
  const auto token = NotificationCenter::defaultCenter().addObserver(
      FloatWindowController::closedNotification, QVariant(),
      [&closed](const Notification& note) { closed << note.object(); });
  FloatWindowController* first = window_->openFloatingItem(a1_, false);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->windowTitle(), QStringLiteral("Spring tide warning"));
  // Asking again for the same article returns the existing window rather than a new one.
  EXPECT_EQ(window_->openFloatingItem(a1_, false), first);
  FloatWindowController* second = window_->openFloatingItem(a3_, false);
  EXPECT_NE(second, first);
  EXPECT_EQ(window_->floatWindowControllers().size(), 2u);

  first->close();
  // The notification arrives during close(), while the controller list shrinks only later, hence
  // the wait on the size.
  ASSERT_EQ(closed.size(), 1);
  EXPECT_EQ(closed.first().value<ObjectID>(), a1_->objectID());
  ASSERT_TRUE(waitUntil([this] { return window_->floatWindowControllers().size() == 1u; }));
  EXPECT_EQ(window_->floatWindowControllers().front(), second);
  NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(WindowControllerTest, themesSwitchLiveIncludingDark) {
  // A window lightness above 128 is taken as light and below 128 as dark.
  const auto lightness = [](const QWidget* widget) {
    return widget->palette().color(QPalette::Window).lightness();
  };
  // A sheet open while the theme changes, and the settings window and an alert opened after it, follow the
  // window.
  QDialog sheet(window_.get());
  // The sheet is open before the theme changes, while the settings window and the alert are opened
  // only after it.
  sheet.open();
  EXPECT_GT(lightness(window_.get()), 128);
  Settings::shared().setDefaultTheme(1);
  ASSERT_TRUE(waitUntil([&] { return lightness(window_.get()) < 128; }));
  EXPECT_TRUE(window_->darkAppearance());
  EXPECT_LT(lightness(&sheet), 128);
  // The settings window has no parent, yet it follows the theme as well.
  QWidget settingsWindow;
  settingsWindow.show();
  QMessageBox alert(window_.get());
  alert.open();
  EXPECT_LT(lightness(&settingsWindow), 128);
  EXPECT_LT(lightness(&alert), 128);
  alert.close();
  window_->toggleTheme();  // 1 → 3: light window, dark sidebar
  ASSERT_TRUE(waitUntil([&] { return lightness(window_.get()) > 128; }));
  EXPECT_GT(lightness(&sheet), 128);
  EXPECT_GT(lightness(&settingsWindow), 128);
  EXPECT_EQ(Settings::shared().defaultTheme(), 3);
  // The default theme is set back so that later tests start light.
  Settings::shared().setDefaultTheme(0);
}

TEST_F(WindowControllerTest, theSyncStatusFollowsARefreshFromStartToEnd) {
  window_->syncStarted();
  // The status line is found by object name inside the article list, and its text is read as a
  // property so the test does not depend on the widget's type.
  QWidget* status = window_->articleListPane()->findChild<QWidget*>(QStringLiteral("statusBarLabel"));
  ASSERT_TRUE(status);
  ASSERT_TRUE(waitUntil([status] { return status->isVisible(); }));
  EXPECT_EQ(status->property("text").toString(), QStringLiteral("Starting new sync session…"));
  // The posted text replaces the start message while a sync runs.
  SyncManager::shared().setSyncing(true);
  NotificationCenter::defaultCenter().post(SyncManager::syncStatusUpdateNotification,
                                           QStringLiteral("Downloading feeds…"));
  ASSERT_TRUE(waitUntil(
      [status] { return status->property("text").toString() == QStringLiteral("Downloading feeds…"); }));
  SyncManager::shared().setSyncing(false);
  // Ending the sync hides the status line.
  window_->syncEnded(true);
  ASSERT_TRUE(waitUntil([status] { return !status->isVisible(); }));
}

TEST_F(WindowControllerTest, syncAlertsAppearWindowModalOneAtATimeWithTheSafeDefault) {
  Settings::shared().setDefaultUseCloudKit(true);
  // Learning that the cloud container was deleted turns cloud sync off at once, before any alert
  // is answered.
  NotificationCenter::defaultCenter().post(SyncManager::userDeletedCloudContainer,
                                           QDateTime(QDate(2026, 12, 1), QTime(8, 0)));
  EXPECT_FALSE(Settings::shared().defaultUseCloudKit());
  ASSERT_TRUE(waitUntil([this] { return window_->sheets().currentSheet() != nullptr; }));
  auto* deleted = qobject_cast<QMessageBox*>(window_->sheets().currentSheet());
  ASSERT_TRUE(deleted);
  EXPECT_EQ(deleted->windowModality(), Qt::WindowModal);
  EXPECT_EQ(deleted->text(), QStringLiteral("Tidewell data has been reset in the sync database"));
  ASSERT_EQ(deleted->buttons().size(), 2);
  // The second button is found by its object name; Enter goes to the other one.
  EXPECT_TRUE(deleted->findChild<QPushButton*>(QStringLiteral("clearLocalDatabase")));
  // Enter keeps the local articles.
  EXPECT_EQ(deleted->defaultButton()->text(), QStringLiteral("Disable Syncing"));

  // A restore report while the dialog is up is dropped; the quota warning waits its turn.
  Settings::shared().setDefaultUseCloudKit(true);
  NotificationCenter::defaultCenter().post(QStringLiteral("databaseRestoreCompleted"));
  NotificationCenter::defaultCenter().post(SyncManager::quotaExceededNotification);
  QApplication::processEvents();
  QApplication::processEvents();
  // The deleted-container alert is still current: the quota alert has not replaced it.
  EXPECT_EQ(window_->sheets().currentSheet(), deleted);

  // Answering the first alert brings up the waiting quota alert.
  deleted->defaultButton()->click();
  ASSERT_TRUE(waitUntil([this, deleted] {
    auto* next = qobject_cast<QMessageBox*>(window_->sheets().currentSheet());
    return next && next != deleted;
  }));
  auto* quota = qobject_cast<QMessageBox*>(window_->sheets().currentSheet());
  EXPECT_EQ(quota->text(), QStringLiteral("The sync database is full"));
  // The quota alert shows without the purge being marked as confirmed.
  EXPECT_FALSE(UserDefaults::standard().boolForKey(QStringLiteral("syncChannelZonePurgeConfirmed")));
  quota->accept();
  ASSERT_TRUE(waitUntil([this] { return window_->sheets().currentSheet() == nullptr; }));
}

TEST_F(WindowControllerTest, anUnusableSyncDatabaseAsksOnceToSignInWithoutNamingAMacService) {
  // Every account check that finds none posts the warning: the sheet shows once.
  for (int check = 0; check < 3; ++check)
    NotificationCenter::defaultCenter().post(QStringLiteral("showCloudKitWarning"));
  ASSERT_TRUE(waitUntil([this] { return window_->sheets().currentSheet() != nullptr; }));
  auto* warning = qobject_cast<QMessageBox*>(window_->sheets().currentSheet());
  ASSERT_TRUE(warning);
  EXPECT_EQ(warning->objectName(), QStringLiteral("syncSignInAlert"));
  EXPECT_EQ(warning->windowModality(), Qt::WindowModal);
  EXPECT_EQ(warning->text(), QStringLiteral("Sign in to the sync database"));
  EXPECT_TRUE(warning->informativeText().contains(QStringLiteral("choose Syncing")));
  // The text tells the user where to turn syncing on without naming a platform-specific service.
  EXPECT_FALSE(warning->informativeText().contains(QStringLiteral("iCloud")));
  warning->defaultButton()->click();
  ASSERT_TRUE(waitUntil([this] { return window_->sheets().currentSheet() == nullptr; }));
  // After the one sheet closes and the events run, no further sheet appears, so the other two
  // warnings were dropped and not queued.
  QApplication::processEvents();
  EXPECT_EQ(window_->sheets().currentSheet(), nullptr) << "the repeated warnings were dropped";
}

TEST_F(WindowControllerTest, menusAreValidatedAgainstTheShownArticle) {
  selectArticle(harbour_, a2_);
  QMenu* item = window_->findChild<QMenu*>(QStringLiteral("Item"));
  ASSERT_TRUE(item);
  // Emitting aboutToShow runs the same validation that opening the menu does.
  emit item->aboutToShow();
  // Titled during validation, not a second later.
  EXPECT_EQ(window_->menuAction(QStringLiteral("Item"), QStringLiteral("Mark as Read"))->text(),
            QStringLiteral("Mark as Unread"));
  EXPECT_TRUE(window_->menuAction(QStringLiteral("Item"), QStringLiteral("Copy Link"))->isEnabled());
  // The feed selection command is hidden while the split view shows the article.
  EXPECT_FALSE(window_->menuAction(QStringLiteral("Item"), QStringLiteral("SelectFeed"))->isVisible());

  window_->openCollectionView();
  emit item->aboutToShow();
  // In the timeline, with no article selected in the grid, the read toggle is off.
  EXPECT_FALSE(window_->menuAction(QStringLiteral("Item"), QStringLiteral("Mark as Read"))->isEnabled());
}

TEST_F(WindowControllerTest, sharingNeedsSomethingToShareAndStartsBrowsersWithoutAShell) {
  // A browser whose desktop entry runs a script that records its arguments.
  const QString applications = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications");
  QDir().mkpath(applications);
  const QString script = test::makeTempFolder() + QStringLiteral("/browser.sh");
  const QString record = script + QStringLiteral(".args");
  QFile scriptFile(script);
  ASSERT_TRUE(scriptFile.open(QIODevice::WriteOnly));
  // The script writes each argument it receives on its own line, so the line count equals the
  // argument count.
  scriptFile.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\n").arg(record).toUtf8());
  scriptFile.close();
  scriptFile.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QFile entry(applications + QStringLiteral("/firefox.desktop"));
  ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
  entry.write(
      QStringLiteral("[Desktop Entry]\nType=Application\nName=Firefox\nExec=%1 %u\n").arg(script).toUtf8());
  entry.close();
  // The sharing integrations list the destinations; the window performs them.
  WindowHooks::shared().shareDestinations = [] {
    ShareDestination copy;
    copy.kind = ShareDestination::Kind::CopyLink;
    copy.identifier = QStringLiteral("CopyLink");
    copy.title = QStringLiteral("Copy Link");
    ShareDestination browser;
    browser.kind = ShareDestination::Kind::Browser;
    browser.identifier = QStringLiteral("org.mozilla.firefox");
    browser.title = QStringLiteral("Open in Firefox");
    browser.desktopId = QStringLiteral("firefox.desktop");
    return std::vector<ShareDestination>{copy, browser};
  };
  // The menu is built from the destinations, with each action named by the destination's
  // identifier.
  window_->updateShareMenu();

  QAction* browser = nullptr;
  QAction* copy = nullptr;
  for (QAction* action : window_->shareMenu()->actions()) {
    if (action->objectName() == QLatin1String("org.mozilla.firefox")) browser = action;
    if (action->objectName() == QLatin1String("CopyLink")) copy = action;
  }
  ASSERT_TRUE(browser);
  ASSERT_TRUE(copy);

  // Nothing selected: nothing to share, the controls are off.
  emit window_->shareMenu()->aboutToShow();
  EXPECT_FALSE(copy->isEnabled());
  // A marker text shows whether the disabled copy changed the clipboard.
  QApplication::clipboard()->setText(QStringLiteral("unchanged"));
  copy->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("unchanged"));

  // The link holds shell syntax; it must reach the browser as text and not be run as a command.
  a1_->setLink(QStringLiteral("https://example.org/a;b$(touch pwned)"));
  ASSERT_FALSE(view().save());
  selectArticle(harbour_, a1_);
  emit window_->shareMenu()->aboutToShow();
  EXPECT_TRUE(copy->isEnabled());
  copy->trigger();
  // Only the part before the shell syntax is compared, so the test does not depend on how the rest
  // is encoded.
  EXPECT_TRUE(QApplication::clipboard()->text().startsWith(QStringLiteral("https://example.org/a;b")));
  browser->trigger();
  ASSERT_TRUE(waitUntil([&record] { return QFile::exists(record); }));
  QFile arguments(record);
  // The record file can exist before the script has written it, so the wait is for it to have
  // content.
  ASSERT_TRUE(waitUntil([&arguments] {
    arguments.open(QIODevice::ReadOnly);
    const bool complete = arguments.size() > 0;
    arguments.close();
    return complete;
  }));
  ASSERT_TRUE(arguments.open(QIODevice::ReadOnly));
  const QStringList received = QString::fromUtf8(arguments.readAll()).trimmed().split(QLatin1Char('\n'));
  // A single line means the link arrived as one argument and was not split.
  ASSERT_EQ(received.size(), 1);
  EXPECT_TRUE(received.first().startsWith(QStringLiteral("https://example.org/a;b")));
  // No file created by the command substitution means no shell ran the link.
  EXPECT_FALSE(QFile::exists(QDir::currentPath() + QStringLiteral("/pwned")));
}

TEST_F(WindowControllerTest, losingFocusQueuesOneWidgetExportAtATime) {
  int exports = 0;
  WindowHooks::shared().widgetExport = [&exports] { ++exports; };
  OperationQueue& queue = SyncManager::shared().serviceQueue();
  // Suspending the queue keeps its operations pending, so they can be counted.
  queue.setSuspended(true);
  const int before = queue.operationCount();
  QWidget other;
  other.show();
  // Three losses of focus in a row queue only one export between them.
  for (int focusLoss = 0; focusLoss < 3; ++focusLoss) {
    QApplication::setActiveWindow(&other);
    QApplication::processEvents();
    QApplication::setActiveWindow(window_.get());
    QApplication::processEvents();
  }
  EXPECT_EQ(queue.operationCount(), before + 1);
  queue.setSuspended(false);
  queue.waitUntilAllOperationsAreFinished();
  // Once the queue resumes, the single export runs once.
  EXPECT_EQ(exports, 1);
}

}  // namespace
}  // namespace tidewell

namespace tidewell {
namespace {

TEST_F(WindowControllerTest, floatingWindowsBecomeTabsOfTheFirstWithUseTabs) {
  UserDefaults::standard().setBool(true, QStringLiteral("defaultUseTabs"));
  FloatWindowController* first = window_->openFloatingItem(a1_, false);
  FloatWindowController* second = window_->openFloatingItem(a3_, false);
  ASSERT_TRUE(first && second);
  // Both controllers sit in one tab container, which is not the first controller itself.
  EXPECT_EQ(first->window(), second->window());
  EXPECT_NE(first->window(), first);
  // With tabs on, an article that is already open still reuses its controller.
  EXPECT_EQ(window_->openFloatingItem(a1_, false), first);
  second->close();
  ASSERT_TRUE(waitUntil([this] { return window_->floatWindowControllers().size() == 1u; }));
  UserDefaults::standard().removeObjectForKey(QStringLiteral("defaultUseTabs"));
}

TEST_F(WindowControllerTest, escapeLeavesAnArticleOpenedFromTheTimeline) {
  ASSERT_TRUE(window_->sourcesPane()->selectSource(harbour_));
  window_->openCollectionView();
  // An article opened from the timeline shows alone, and Escape returns to the timeline rather
  // than to the split view.
  window_->openArticleAlone(a1_);
  EXPECT_EQ(window_->content(), WindowContent::ArticleAlone);
  EXPECT_EQ(window_->visibleDetailViewController()->currentItem(), a1_);
  QTest::keyClick(window_.get(), Qt::Key_Escape);
  EXPECT_EQ(window_->content(), WindowContent::Timeline);
}

}  // namespace
}  // namespace tidewell

namespace tidewell {
namespace {

TEST_F(WindowControllerTest, theFontMenuChoosesFontsAndResetsTypography) {
  UserDefaults& defaults = UserDefaults::standard();
  // Choosing this serif body font also stores a matching sans title font.
  window_->handleFontSelection(QStringLiteral("Noto Serif"));
  EXPECT_EQ(Settings::shared().defaultFontName(), QStringLiteral("Noto Serif"));
  EXPECT_EQ(defaults.objectForKey(QStringLiteral("defaultTitleFontName")).toString(),
            QStringLiteral("Noto Sans"));
  // A different serif body font stores a different title font value.
  window_->handleFontSelection(QStringLiteral("DejaVu Serif"));
  EXPECT_EQ(defaults.objectForKey(QStringLiteral("defaultTitleFontName")).toString(),
            QStringLiteral("-apple-system"));
  // With a sans body font, the title font is cleared to an empty value.
  window_->handleFontSelection(QStringLiteral("Noto Sans"));
  EXPECT_EQ(defaults.objectForKey(QStringLiteral("defaultTitleFontName")).toString(), QString());
  // An unknown font is ignored, so the body font chosen before it stays.
  window_->handleFontSelection(QStringLiteral("No Such Font"));
  EXPECT_EQ(Settings::shared().defaultFontName(), QStringLiteral("Noto Sans"));

  Settings::shared().setDefaultFontSize(20);
  defaults.setDouble(1.4, QStringLiteral("defaultTitleFontFactor"));
  // Reset writes fixed values for body name, size 12, line height 15 and weight 300, and title
  // weight 700, and it removes the title size factor.
  window_->handleFontSelection(QStringLiteral("Reset"));
  EXPECT_EQ(Settings::shared().defaultFontName(), QStringLiteral("San Francisco"));
  EXPECT_EQ(Settings::shared().defaultFontSize(), 12);
  EXPECT_EQ(Settings::shared().defaultFontLineHeight(), 15);
  EXPECT_EQ(Settings::shared().defaultFontWeight(), 300);
  EXPECT_EQ(defaults.integerForKey(QStringLiteral("defaultTitleFontWeight")), 700);
  EXPECT_FALSE(defaults.objectForKey(QStringLiteral("defaultTitleFontFactor")).isValid());

  QMenu* view = window_->findChild<QMenu*>(QStringLiteral("View"));
  // Validating the View menu checks the entry of the current font and unchecks the others.
  emit view->aboutToShow();
  EXPECT_TRUE(window_->menuAction(QStringLiteral("Font"), QStringLiteral("Font San Francisco"))->isChecked());
  EXPECT_FALSE(window_->menuAction(QStringLiteral("Font"), QStringLiteral("Font Noto Serif"))->isChecked());
}

TEST_F(WindowControllerTest, theItemMenuTogglesTheArticlesStateInTheStore) {
  selectArticle(harbour_, a1_);
  window_->menuAction(QStringLiteral("Item"), QStringLiteral("Mark as Favorite"))->trigger();
  EXPECT_TRUE(a1_->starred().has_value());
  window_->menuAction(QStringLiteral("Item"), QStringLiteral("Mark as Read"))->trigger();
  EXPECT_TRUE(a1_->read().has_value());
  // Both toggles save the store, so no changes are left pending.
  EXPECT_FALSE(view().hasChanges());
}

// This test builds its own window without the fixture, so it sets up and resets the hooks itself.
TEST(WindowFrameTest, aFrameOffEveryScreenOrDamagedIsPutBackOnTheScreen) {
  WindowHooks::shared().isConnected = [] { return true; };
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // The saved frames cover one far off every screen, one that cannot be parsed and one with a
  // negative width.
  for (const char* saved : {"40000 30000 900 700", "garbage", "10 10 -4 0"}) {
    SCOPED_TRACE(saved);
    UserDefaults::standard().setObject(QString::fromLatin1(saved),
                                       QStringLiteral("NSWindow Frame Main App Window"));
    // A damaged split view frame is stored too, so the window must also cope with that while
    // loading.
    UserDefaults::standard().setObject(QStringLiteral("5 x"),
                                       QStringLiteral("NSSplitView Subview Frames Main Split View"));
    WindowController window;
    // Whatever was stored, the window overlaps the primary screen and is no wider than it.
    EXPECT_TRUE(screen.intersects(window.geometry()));
    EXPECT_LE(window.width(), screen.width());
  }
  UserDefaults::standard().removeObjectForKey(QStringLiteral("NSWindow Frame Main App Window"));
  WindowHooks::shared() = WindowHooks();
}

}  // namespace
}  // namespace tidewell

namespace tidewell {
namespace {

TEST_F(WindowControllerTest, aSnapshotRestoreShowsItsProgressSheetFromStartToEnd) {
  FloatWindowController* floating = window_->openFloatingItem(a1_, false);
  // The QPointer shows when the restore has destroyed the floating window.
  QPointer<FloatWindowController> watch(floating);
  selectArticle(harbour_, a1_);
  NotificationCenter& center = NotificationCenter::defaultCenter();
  center.post(QStringLiteral("snapshotRestoreStart"));
  ASSERT_TRUE(waitUntil([this] { return window_->sheets().currentSheet() != nullptr; }));
  QDialog* progress = window_->sheets().currentSheet();
  EXPECT_EQ(progress->objectName(), QStringLiteral("progressSheet"));
  // The start of a restore clears the shown article and closes floating windows.
  EXPECT_EQ(window_->articlePane()->currentItem(), nullptr);
  ASSERT_TRUE(waitUntil([&watch] { return watch.isNull(); }));
  center.post(QStringLiteral("snapshotRestoreProgress"), QStringLiteral("Restoring 42 %…"));
  // A progress report that is not text leaves the label as it was.
  center.post(QStringLiteral("snapshotRestoreProgress"), 17);  // not a text: ignored
  ASSERT_TRUE(waitUntil([progress] {
    const auto labels = progress->findChildren<QLabel*>();
    return !labels.isEmpty() && labels.first()->text() == QStringLiteral("Restoring 42 %…");
  }));
  center.post(QStringLiteral("snapshotRestoreCompleted"));
  ASSERT_TRUE(waitUntil([this] { return window_->sheets().currentSheet() == nullptr; }));
}

}  // namespace
}  // namespace tidewell

namespace tidewell {
namespace {

// Opens a menu of the menu bar as a click does, and closes it again.
void openMenu(WindowController& window, const char* identifier) {
  QMenu* menu = window.findChild<QMenu*>(QLatin1String(identifier));
  ASSERT_NE(menu, nullptr);
  // The menu pops up near the window's corner, and the helper waits until it is visible before
  // closing it.
  menu->popup(window.mapToGlobal(QPoint(20, 20)));
  ASSERT_TRUE(waitUntil([menu] { return menu->isVisible(); }));
  menu->close();
}

TEST_F(WindowControllerTest, applicationCommandsWorkInEveryViewAndWindowCommandsFollowTheView) {
  // Quitting here ends nothing: without a network nothing waits, and the end is a no-op.
  installApplicationHooks();
  AppDelegate& delegate = AppDelegate::shared();
  // With no connectivity and a no-op terminator, quitting only emits willQuit and ends nothing.
  delegate.setConnectivity([] { return false; });
  delegate.setTerminator([] {});
  // willQuit is counted so that each Ctrl+Q can be checked once per view.
  QSignalSpy quits(&delegate, &AppDelegate::willQuit);
  selectArticle(harbour_, a1_);

  QPointer<FloatWindowController> floating;
  struct ViewCase {
    const char* view;
    std::function<void()> show;
    bool find;  // a window command: the pane shown decides
  };
  const std::vector<ViewCase> views{
      {"split view", [&] { window_->openSplitView(); }, true},
      {"article alone",
       [&] {
         window_->openCollectionView();
         window_->openArticleAlone(a1_);
       },
       false},
      {"timeline", [&] { window_->openCollectionView(); }, true},
      {"pictures", [&] { window_->openImageView(a3_); }, false},
      {"video", [&] { window_->openVideoView(a3_, {QUrl("https://example.org/v.mp4")}, {}); }, false},
      {"floating window",
       [&] {
         window_->openSplitView();
         floating = window_->openFloatingItem(a1_, false);
         // The floating window is made active so that its menus and keys are the ones tested.
         QApplication::setActiveWindow(floating);
       },
       true},
  };
  for (const ViewCase& each : views) {
    SCOPED_TRACE(each.view);
    each.show();
    openMenu(*window_, "File");
    // The application commands are enabled in every view; only Find depends on the view shown.
    for (const char* command : {"Quit", "Settings", "Sync"})
      EXPECT_TRUE(window_->menuAction(QStringLiteral("File"), QLatin1String(command))->isEnabled())
          << command;
    for (const char* command : {"Help", "Shortcuts", "What's New", "About"})
      EXPECT_TRUE(window_->menuAction(QStringLiteral("Help"), QLatin1String(command))->isEnabled())
          << command;
    EXPECT_EQ(window_->menuAction(QStringLiteral("File"), QStringLiteral("Find"))->isEnabled(), each.find);
    // The QPointer is set only by the last case, so every earlier case quits from the main window.
    QWidget* active = floating ? static_cast<QWidget*>(floating.data()) : window_.get();
    QApplication::setActiveWindow(active);
    const qsizetype before = quits.count();
    QTest::keyClick(active, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits.count(), before + 1);
  }
  // The floating window opened by the last case is closed and the main window made active again.
  floating->close();
  QApplication::setActiveWindow(window_.get());

  // A menu opened over the pictures leaves the article commands off there; back
  // in the split view their shortcuts work again without a menu being opened.
  window_->openImageView(a3_);
  openMenu(*window_, "Item");
  QAction* markRead = window_->menuAction(QStringLiteral("Item"), QStringLiteral("Mark as Read"));
  EXPECT_FALSE(markRead->isEnabled());
  window_->openSplitView();
  // Commands turn back on after the pictures close without a menu being opened, so the test waits
  // for it.
  ASSERT_TRUE(waitUntil([markRead] { return markRead->isEnabled(); }));
  ASSERT_EQ(window_->articleListPane()->actionItem(), a1_);
  // a1_ was unread, so Ctrl+U marks it read through the list's action item.
  QTest::keyClick(window_.get(), Qt::Key_U, Qt::ControlModifier);
  EXPECT_TRUE(a1_->read().has_value());

  // Sync answers its shortcut from the timeline too (offline it only says so).
  WindowHooks::shared().isConnected = [] { return false; };
  window_->openCollectionView();
  // Opening the Item menu in the timeline must not keep Sync from answering its shortcut.
  openMenu(*window_, "Item");
  QSignalSpy syncs(window_->menuAction(QStringLiteral("File"), QStringLiteral("Sync")), &QAction::triggered);
  QTest::keyClick(window_.get(), Qt::Key_R, Qt::ControlModifier);
  EXPECT_EQ(syncs.count(), 1);
}

TEST_F(WindowControllerTest, anArticleSelectedInTheTimelineDrivesTheArticleControls) {
  // The star and poster make a1_ the article whose star button is checked and whose slideshow is
  // available.
  a1_->setStarred(QDateTime(QDate(2026, 12, 11), QTime(8, 0)));
  a1_->setPoster(QStringLiteral("https://example.org/pictures/1.jpg"));
  ASSERT_FALSE(view().save());
  ASSERT_TRUE(window_->sourcesPane()->selectSource(harbour_));
  window_->openCollectionView();

  auto* grid = window_->timelinePane()->findChild<QListWidget*>(QStringLiteral("collectionView"));
  ASSERT_NE(grid, nullptr);
  int row = -1;
  // Grid rows are matched by title, because the row order is not assumed.
  for (int index = 0; index < grid->count(); ++index)
    if (grid->item(index)->text() == QStringLiteral("Spring tide warning")) row = index;
  ASSERT_GE(row, 0);
  grid->setCurrentRow(row);
  ASSERT_EQ(window_->timelinePane()->selectedItem(), a1_);
  EXPECT_TRUE(window_->toolbarAction(QStringLiteral("Star"))->isEnabled());
  EXPECT_TRUE(window_->toolbarAction(QStringLiteral("Star"))->isChecked());
  EXPECT_TRUE(window_->toolbarAction(QStringLiteral("Reader"))->isEnabled());
  EXPECT_TRUE(window_->toolbarAction(QStringLiteral("Slideshow"))->isEnabled());
  QAction* viewReader = window_->menuAction(QStringLiteral("Item"), QStringLiteral("View Reader"));
  // The menu item turns on after deferred validation, hence the wait.
  ASSERT_TRUE(waitUntil([viewReader] { return viewReader->isEnabled(); }));

  // The star follows the article; an article without pictures has no pictures button.
  for (int index = 0; index < grid->count(); ++index)
    if (grid->item(index)->text() == QStringLiteral("Lighthouse open day")) grid->setCurrentRow(index);
  ASSERT_EQ(window_->timelinePane()->selectedItem(), a3_);
  EXPECT_FALSE(window_->toolbarAction(QStringLiteral("Star"))->isChecked());
  // a3_ has no poster, so the slideshow is off, and it is not starred.
  EXPECT_FALSE(window_->toolbarAction(QStringLiteral("Slideshow"))->isEnabled());

  // The reader opens the article alone; Escape, wherever the focus is, goes back to the grid.
  viewReader->trigger();
  ASSERT_EQ(window_->content(), WindowContent::ArticleAlone);
  EXPECT_EQ(window_->articleAlonePane()->currentItem(), a3_);
  QWidget* focused = window_->articleAlonePane()->focusTarget();
  // The key goes to the focused pane, not to the window, to show that Escape works from there.
  QTest::keyClick(focused, Qt::Key_Escape);
  EXPECT_EQ(window_->content(), WindowContent::Timeline);
}

TEST_F(WindowControllerTest, viewOptionsOpenFromTheMenuTheSidebarAndALongPressOnTheReaderButton) {
  std::vector<ManagedObject*> opened;
  // The hook checks that the options open for the main window and records each feed.
  WindowHooks::shared().showViewOptions = [this, &opened](ManagedObject* feed, QWidget* window) {
    EXPECT_EQ(window, window_.get());
    opened.push_back(feed);
  };
  selectArticle(tides_, b1_);
  QAction* viewOptions = window_->menuAction(QStringLiteral("Subscription"), QStringLiteral("View Options"));
  ASSERT_TRUE(waitUntil([viewOptions] { return viewOptions->isEnabled(); }));
  viewOptions->trigger();
  ASSERT_EQ(opened, std::vector<ManagedObject*>{tides_});

  // The sidebar asks for a feed's options through a signal and names the feed itself.
  emit window_->sourcesPane()->viewOptionsRequested(harbour_);
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened.back(), harbour_);

  // Held down, the reader button opens the shown article's feed's options and
  // does not also switch the view; a click only switches it.
  QAction* reader = window_->toolbarAction(QStringLiteral("Reader"));
  QWidget* button = window_->findChild<QToolBar*>(QStringLiteral("toolbar"))->widgetForAction(reader);
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(button->isEnabled());
  QTest::mousePress(button, Qt::LeftButton);
  // At 499 ms the press is still short, and nothing opens.
  advance(499);
  QApplication::processEvents();
  EXPECT_EQ(opened.size(), 2u);
  // One more millisecond reaches 500 ms, and the options open for tides_, the feed of the shown
  // article b1_.
  advance(1);
  ASSERT_TRUE(waitUntil([&opened] { return opened.size() == 3u; }));
  EXPECT_EQ(opened.back(), tides_);
  QTest::mouseRelease(button, Qt::LeftButton);
  // Releasing after a long press does not also toggle the reader.
  EXPECT_FALSE(reader->isChecked());
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_TRUE(reader->isChecked());
  // A plain click followed by a second of waiting opens no options.
  advance(1000);
  QApplication::processEvents();
  EXPECT_EQ(opened.size(), 3u);
}

TEST_F(WindowControllerTest, aFloatingWindowsMenusActOnItsOwnArticleAndShowTheApplicationsOwnActions) {
  selectArticle(harbour_, a1_);
  FloatWindowController* floating = window_->openFloatingItem(a3_, false);
  ASSERT_TRUE(floating);
  QApplication::setActiveWindow(floating);
  // One action per application command in the whole program: a second one would
  // make its shortcut ambiguous.
  for (const char* command : {"Quit", "Settings", "Sync"})
    EXPECT_EQ(floating->menuAction(QStringLiteral("File"), QLatin1String(command)),
              window_->menuAction(QStringLiteral("File"), QLatin1String(command)))
        << command;
  QAction* star = floating->menuAction(QStringLiteral("Item"), QStringLiteral("Mark as Favorite"));
  ASSERT_TRUE(star);
  EXPECT_TRUE(star->isEnabled());
  const bool listArticleStarred = a1_->starred().has_value();
  const bool floatingArticleStarred = a3_->starred().has_value();

  // Ctrl+D toggles the star of a3_, the floating window's article, and not of a1_, the article in
  // the main list.
  QTest::keyClick(floating, Qt::Key_D, Qt::ControlModifier);
  EXPECT_NE(a3_->starred().has_value(), floatingArticleStarred);
  EXPECT_EQ(a1_->starred().has_value(), listArticleStarred) << "the main window's list article changed";
  // The title is updated by validation, so it is run before the text is read.
  floating->validateMenus();
  EXPECT_EQ(star->text(), a3_->starred() ? "Mark as Unfavorite" : "Mark as Favorite");
  floating->close();
  QApplication::setActiveWindow(window_.get());
}

}  // namespace
}  // namespace tidewell
