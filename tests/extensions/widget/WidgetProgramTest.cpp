/*
 * Runs the desktop widget program end to end. A test store gets smart lists, a folder and two
 * feeds, and the application's WidgetOperation export writes widget files from it on a background
 * queue. A WidgetHost then shows windows that read those files. The tests check the configuration
 * dialog, the saved registry, thumbnails, reloads after later exports and window modes. They also
 * check that a click travels through the desktop URL handler into a listening SingleInstance.
 * fillStore has to come before runExport, and TearDown drains the queue and the context so that no
 * export outlives the store.
 */
#include "app/SingleInstance.h"
#include "extensions/widget/ConfigureDialog.h"
#include "extensions/widget/ThumbnailLoader.h"
#include "extensions/widget/WidgetHost.h"
#include "extensions/widget/WidgetLinks.h"
#include "extensions/widget/WidgetRegistry.h"
#include "extensions/widget/WidgetWindow.h"
#include "integrations/WidgetOperation.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/runtime/OperationQueue.h"
#include "store/Category.h"
#include "store/Channel.h"
#include "store/Item.h"
#include "tests/extensions/widget/WidgetFilesFixture.h"
#include "tests/store/StoreTestStack.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/Wait.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QProcess>

namespace tidewell::test {
namespace {

using extension::WidgetConfiguration;
using extension::WidgetFamily;
using extension::WidgetHost;
using extension::WidgetWindow;

// A store with smart lists, a folder with a feed and a feed of its own, whose
// articles carry pictures served on loopback; the application's own export
// writes the widget files from it.
class WidgetProgramTest : public WidgetFilesFixture {
 protected:
  void SetUp() override {
    WidgetFilesFixture::SetUp();
    // The instance socket lives here, apart from any other test run's.
    runtime_ = makeTempFolder(QStringLiteral("runtime"));
    // The XDG base directory rules want the runtime folder to be accessible by its owner only, and
    // Qt warns about one that is not.
    QFile::setPermissions(runtime_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime_.toUtf8());
    store_ = std::make_unique<StoreTestStack>();
    context_ = store_->stack->backgroundManagedObjectContext();
    // Removing the stamp means each test's first export starts without one left by an earlier
    // test.
    UserDefaults::standard().removeObjectForKey(WidgetOperation::lastWidgetUpdateKey());
    UserDefaults::standard().setObject(qint64(0), QStringLiteral("defaultFilterModus"));
    // Every poster in the store points at this one 400x300 PNG. Thumbnails can therefore be
    // checked by their scaled widths: 88 in a large list row and 288 in the small tile.
    server_.setReply("/picture.png",
                     {200, {{"Content-Type", "image/png"}}, tidewell::test::pngPicture(400, 300)});
  }

  void TearDown() override {
    // The queue is drained first and an empty block is then run on the context. This way no
    // export, and no work already queued on the context, is still running when the store stack
    // goes away with the fixture.
    queue_.waitUntilAllOperationsAreFinished();
    context_->performAndWait([] {});
  }

  void fillStore() {
    context_->performAndWait([&] {
      // Positions 3, 2 and 1 go to the three smart lists in order. The dialog later lists them
      // under Filters by ascending position: Favorites, Unread Items, Latest.
      int position = 3;
      for (const QString list : {"Latest Zivi", "Unread Items", "Favorites"}) {
        auto* channel = context_->insertNewObject<Channel>(Channel::entity());
        channel->setSystem(true);
        channel->setGuid(list);
        channel->setTitle(list);
        channel->setPosition(position--);
      }
      auto* folder = context_->insertNewObject<Category>(Category::entity());
      folder->setGuid("folder-1");
      folder->setTitle("News");
      folder->setSystem(false);
      // Harbour sits in the News folder. Weather has no folder and appears only among the feeds.
      harbour_ = addFeed("feed-h", "Harbour");
      harbour_->setChannelCategory(folder);
      auto* weather = addFeed("feed-w", "Weather");
      // Harbour gets six articles, 10 to 60 minutes old, named Harbour 0 (newest) to Harbour 5.
      // Only the even ones (0, 2, 4) carry a poster, which is why item 0 gets an image and item 1
      // does not.
      for (int n = 0; n < 6; ++n)
        addArticle(harbour_, QString("Harbour %1").arg(n), -600 * (n + 1), n % 2 == 0);
      // Weather's single article is five minutes old, newer than every Harbour article.
      addArticle(weather, "Weather 0", -300, false);
      EXPECT_FALSE(context_->save());
    });
  }

  Channel* addFeed(const QString& guid, const QString& title) {
    auto* feed = context_->insertNewObject<Channel>(Channel::entity());
    feed->setSystem(false);
    feed->setGuid(guid);
    feed->setTitle(title);
    return feed;
  }

  void addArticle(Channel* feed, const QString& title, int secondsFromNow, bool withPicture) {
    auto* item = context_->insertNewObject<Item>(Item::entity());
    const QDateTime date = QDateTime::currentDateTimeUtc().addSecs(secondsFromNow);
    item->setTitle(title);
    item->setDate(date);
    item->setCreated(date);
    item->setItemChannel(feed);
    item->setSync(0);
    // Only the address is stored; the picture bytes come from the loopback reply set in SetUp.
    if (withPicture) item->setPoster(server_.url("/picture.png").toString());
  }

  void runExport() {
    // Each export is a new operation on the store's background context. The call blocks until it
    // finishes, so later expectations see the files it wrote.
    auto operation = std::make_shared<WidgetOperation>();
    operation->setManagedObjectContext(store_->stack->backgroundContextReference());
    queue_.addOperation(operation);
    ASSERT_TRUE(waitUntil([&] { return operation->isFinished(); }));
  }

  static QStringList titles(const WidgetWindow* window) {
    QStringList result;
    // An entry not loaded yet counts as no titles, so waits on a count keep polling instead of
    // touching a null entry.
    if (window->entry())
      for (const auto& item : window->entry()->container.items) result << item.title;
    return result;
  }

  // The desktop's URL handler (xdg-open) sends the widget's addresses to the
  // built tidewell program, which hands them to the running instance.
  void registerTidewellAsHandler() {
    // Clearing the desktop variables sends xdg-open down its generic path. That path honours the
    // desktop entry and mimeapps.list written below rather than a desktop environment's own
    // opener.
    for (const char* variable :
         {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"})
      qunsetenv(variable);
    // Desktop entries are looked up for the user under $XDG_DATA_HOME/applications.
    const QString applications = qEnvironmentVariable("XDG_DATA_HOME") + "/applications";
    QDir().mkpath(applications);
    QFile entry(applications + "/tidewell-under-test.desktop");
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    // TIDEWELL_PROGRAM is joined to the literal at compile time. %u passes the clicked address as
    // the single argument, and both widget schemes are declared so either kind of link reaches the
    // program.
    entry.write(
        "[Desktop Entry]\nType=Application\nName=Tidewell\nExec=" TIDEWELL_PROGRAM
        " %u\n"
        "MimeType=x-scheme-handler/widget-item-tidewell;x-scheme-handler/widget-container-tidewell;\n");
    entry.close();
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    QDir().mkpath(config);
    QFile defaults(config + "/mimeapps.list");
    ASSERT_TRUE(defaults.open(QIODevice::WriteOnly));
    // Making the entry the default for both schemes lets xdg-open pick it without asking.
    defaults.write(
        "[Default Applications]\nx-scheme-handler/widget-item-tidewell=tidewell-under-test.desktop\n"
        "x-scheme-handler/widget-container-tidewell=tidewell-under-test.desktop\n");
  }

  static void click(QWidget* widget, const QPointF& point) {
    // Press and release share one local and one global position, so the widget sees a complete
    // left click at that point.
    const QPointF global = widget->mapToGlobal(point);
    QMouseEvent press(QEvent::MouseButtonPress, point, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // sendEvent delivers synchronously and bypasses the window system, so the release is handled
    // after the press and before click returns.
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, point, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
  }

  QString runtime_;
  LoopbackHttpServer server_;
  std::unique_ptr<StoreTestStack> store_;
  // Background context of store_, not owned. All store work goes through performAndWait on it.
  ManagedObjectContext* context_ = nullptr;
  // The Harbour feed, kept so a test can add articles to it later.
  Channel* harbour_ = nullptr;
  // Declared last, so it is destroyed first, before store_ and server_. TearDown has already
  // drained it by then.
  OperationQueue queue_;
};

TEST_F(WidgetProgramTest, ShowsTwoConfiguredWidgetsFollowsEachExportAndHandsClicksToTheApplication) {
  fillStore();
  // An export before any widget exists gives tidewell-intents something to list. Without it the
  // dialog offers only Latest, as the no-export test shows.
  runExport();

  // The first start asks for a widget, offering what tidewell-intents lists.
  WidgetHost host;
  host.setIntentsProgram(TIDEWELL_INTENTS_PROGRAM);
  host.start();
  ASSERT_TRUE(host.openDialog());
  extension::ConfigureDialog* dialog = host.openDialog();
  ASSERT_TRUE(waitUntil([&] { return dialog->hasSources(); }));
  // Empty strings separate the sections, and the headings Latest, Filters, Folders and Feeds
  // appear as titles too.
  EXPECT_EQ(dialog->sourceTitles(),
            (QStringList{"Latest", "", "Filters", "Favorites", "Unread Items", "Latest", "",
                         "Folders", "News", "", "Feeds", "Harbour", "Weather"}));
  dialog->chooseSource("feed-h");
  // Index 2 chooses the large family, as the check on the first window confirms.
  dialog->findChild<QComboBox*>("sizeBox")->setCurrentIndex(2);
  dialog->accept();
  ASSERT_EQ(host.windows().size(), 1u);
  // The second widget is added directly, skipping the dialog: the News folder, small, at 40,40.
  host.addWidget(WidgetConfiguration{{extension::Source{"folder-1", "News", extension::WidgetType::folder},
                                      extension::WidgetFont::rounded, true},
                                     WidgetFamily::systemSmall,
                                     QPoint(40, 40)});
  ASSERT_EQ(extension::WidgetRegistry::configurations().size(), 2u);
  WidgetWindow* large = host.windows()[0];
  WidgetWindow* small = host.windows()[1];
  EXPECT_EQ(large->configuration().family, WidgetFamily::systemLarge);
  // 364x382 is the large family's fixed size.
  EXPECT_EQ(large->size(), QSize(364, 382));
  // Nothing exported for them yet: the invitation to open the application.
  ASSERT_TRUE(waitUntil([&] { return large->entry() && large->entry()->container.unread == -1; }));

  // The export reads the two configurations and asks the widgets to reload.
  runExport();
  // The large Harbour widget shows five of six articles and the small News widget only the newest.
  // Weather's newer article is absent because Weather is not in the folder.
  ASSERT_TRUE(waitUntil([&] { return titles(large).size() == 5 && titles(small).size() == 1; }))
      << titles(large).join(", ").toStdString();
  EXPECT_EQ(titles(large), (QStringList{"Harbour 0", "Harbour 1", "Harbour 2", "Harbour 3", "Harbour 4"}));
  EXPECT_EQ(titles(small), QStringList{"Harbour 0"});
  // Thumbnails arrive after the titles, so the first image is waited for on its own.
  ASSERT_TRUE(waitUntil([&] { return large->entry()->container.items[0].image.has_value(); }));
  const auto& items = large->entry()->container.items;
  // The same 400x300 picture comes out 88 wide for a list row here and 288 wide for the small tile
  // below.
  EXPECT_EQ(extension::ThumbnailLoader::decode(*items[0].image).width(), 88);
  EXPECT_FALSE(items[1].image) << "an article without a picture stays without one";
  ASSERT_TRUE(small->entry()->container.items[0].image);
  EXPECT_EQ(extension::ThumbnailLoader::decode(*small->entry()->container.items[0].image).width(), 288);
  // grab paints the window into a pixmap, showing that the loaded entry can be drawn.
  EXPECT_FALSE(large->grab().toImage().isNull());

  // A newer article reaches the widgets through the next export's reload stamp.
  context_->performAndWait([&] {
    // An offset of 0 makes this article newer than every Harbour article, so after the next export
    // it must head both widgets.
    addArticle(harbour_, "High water tonight", 0, false);
    EXPECT_FALSE(context_->save());
  });
  runExport();
  ASSERT_TRUE(waitUntil([&] {
    return !titles(large).isEmpty() && titles(large).first() == "High water tonight";
  })) << titles(large).join(", ").toStdString();
  ASSERT_TRUE(waitUntil([&] { return titles(small) == QStringList{"High water tonight"}; }));

  // Moving, resizing and removing a widget are kept for the next start and the next export.
  small->move(120, 140);
  // Moves are saved without blocking, hence the wait. Index 1 is the small widget because the
  // saved list keeps the order in which widgets were added.
  ASSERT_TRUE(waitUntil([] {
    const auto saved = extension::WidgetRegistry::configurations();
    return saved.size() == 2 && saved[1].position == QPoint(120, 140);
  }));
  // Medium is 364x170 and shows two rows, the folder's two newest articles.
  emit small->familyRequested(WidgetFamily::systemMedium);
  EXPECT_EQ(small->size(), QSize(364, 170));
  ASSERT_TRUE(waitUntil([&] { return titles(small).size() == 2; }));
  EXPECT_EQ(extension::WidgetRegistry::configurations()[1].family, WidgetFamily::systemMedium);
  // Removing the large widget leaves only the News widget, both among the windows and in the saved
  // list.
  emit large->removeRequested();
  ASSERT_EQ(host.windows().size(), 1u);
  const auto remaining = extension::WidgetRegistry::configurations();
  ASSERT_EQ(remaining.size(), 1u);
  EXPECT_EQ(remaining[0].intent.configuredIdentifier(), "folder-1");
}

// Under Wayland: ordinary windows that keep the size the user gives them, not a place.
TEST_F(WidgetProgramTest, OrdinaryWindowsKeepTheirSizeAndTheDialogSaysWhy) {
  WidgetHost host;
  host.setIntentsProgram(TIDEWELL_INTENTS_PROGRAM);
  host.setWindowMode(WidgetWindow::Mode::Ordinary);
  // An empty intent, so no source is configured.
  host.addWidget(WidgetConfiguration{{}, WidgetFamily::systemSmall, QPoint(40, 40)});
  WidgetWindow* window = host.windows().at(0);
  EXPECT_EQ(window->windowType(), Qt::Window);
  EXPECT_FALSE(window->windowFlags() & (Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint));
  // The small family's 170x170 is the least the user may shrink the window to.
  EXPECT_EQ(window->minimumSize(), QSize(170, 170));
  // 230x200 matches no family size, so the wait below can only pass if the user's own size was
  // saved.
  window->resize(230, 200);
  ASSERT_TRUE(waitUntil([] {
    const auto saved = extension::WidgetRegistry::configurations();
    return saved.size() == 1 && saved[0].windowSize == QSize(230, 200);
  }));
  // A window built from the saved configuration takes its saved size back, as it would at the next
  // start.
  WidgetWindow reopened(extension::WidgetRegistry::configurations()[0], WidgetWindow::Mode::Ordinary);
  EXPECT_EQ(reopened.size(), QSize(230, 200));
  // Another size family starts from its own size.
  emit window->familyRequested(WidgetFamily::systemMedium);
  // After a family change the window takes that family's size, 364x170, instead of keeping
  // 230x200.
  EXPECT_TRUE(waitUntil([window] { return window->size() == QSize(364, 170); }))
      << window->width() << "x" << window->height();

  emit window->configureRequested();
  ASSERT_TRUE(host.openDialog());
  // isVisibleTo is checked against the dialog itself, so the note counts as shown even if the
  // dialog is not on screen.
  EXPECT_TRUE(host.openDialog()->findChild<QLabel*>("placementNote")->isVisibleTo(host.openDialog()));
  host.openDialog()->reject();
}

TEST_F(WidgetProgramTest, AClickHandsTheArticlesAddressToTheRunningApplication) {
  // Only a real display has the desktop's URL handler behind it; the test run starts one.
  if (QGuiApplication::platformName() != QLatin1String("xcb"))
    GTEST_SKIP() << "needs an X display (xvfb-run)";
  fillStore();
  // The configuration is written before the host starts, so the window comes from the registry
  // rather than from the dialog.
  ASSERT_TRUE(extension::WidgetRegistry::writeConfigurations(
      {{{extension::Source{"feed-h", "Harbour", extension::WidgetType::feed}, extension::WidgetFont::standard,
         false},
        WidgetFamily::systemMedium,
        QPoint(20, 20)}}));
  WidgetHost host;
  host.start();
  ASSERT_EQ(host.windows().size(), 1u);
  runExport();
  WidgetWindow* medium = host.windows()[0];
  // A medium widget shows two Harbour rows, Harbour 0 and Harbour 1.
  ASSERT_TRUE(waitUntil([&] { return titles(medium).size() == 2; }));

  registerTidewellAsHandler();
  QStringList received;
  // The socket path lies under this test's own runtime folder, so only the program launched by the
  // click can reach this listener.
  SingleInstance running(SingleInstance::defaultSocketPath());
  ASSERT_TRUE(running.listen([&](const QStringList& arguments) { received << arguments; }));
  // Item 1 is the second row, whose link the click should produce.
  const QUrl expected = extension::WidgetLinks::link(medium->entry()->container.items[1]);
  // The point is chosen inside the second row, the one for item 1.
  click(medium, QPointF(100, 130));
  ASSERT_TRUE(waitUntil([&] { return !received.isEmpty(); })) << "nothing reached the running instance";
  // Exactly one argument arrives, in fully encoded form, after passing through xdg-open and the
  // program.
  EXPECT_EQ(received, QStringList{expected.toString(QUrl::FullyEncoded)});
}

TEST_F(WidgetProgramTest, ConfiguringWithoutAnExportSaysToRunTidewellFirst) {
  WidgetHost host;
  host.setIntentsProgram(TIDEWELL_INTENTS_PROGRAM);
  host.start();
  ASSERT_TRUE(host.openDialog());
  ASSERT_TRUE(waitUntil([&] { return host.openDialog()->hasSources(); }));
  // No export has run, so the dialog asks for the application first and offers only Latest.
  EXPECT_EQ(host.openDialog()->message(), "Please run and configure Tidewell first");
  EXPECT_EQ(host.openDialog()->sourceTitles(), QStringList{"Latest"});
  host.setIntentsProgram(QDir::currentPath() + "/no-such-program");
  host.openDialog()->reject();
}

TEST_F(WidgetProgramTest, TheProgramRunsOncePerUserAndTakesNoArguments) {
  QProcess first;
  first.start(TIDEWELL_WIDGET_PROGRAM, {});
  ASSERT_TRUE(first.waitForStarted());
  // Waiting for the lock file means the second start cannot begin before the first has taken the
  // lock.
  ASSERT_TRUE(waitUntil([] { return QFile::exists(extension::WidgetRegistry::folder() + "/widget.lock"); }));
  QProcess second;
  second.start(TIDEWELL_WIDGET_PROGRAM, {});
  ASSERT_TRUE(waitForExit(second));
  // A second start is not an error: it exits with 0 and explains itself on standard error.
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(second.readAllStandardError().contains("already running"));
  EXPECT_EQ(first.state(), QProcess::Running);
  // The first instance is killed and awaited, so the runs below start with no instance running.
  first.kill();
  EXPECT_TRUE(waitForExit(first));
  for (const QStringList& arguments : {QStringList{"https://example.org/"}, QStringList{"--small"}}) {
    QProcess wrong;
    wrong.start(TIDEWELL_WIDGET_PROGRAM, arguments);
    ASSERT_TRUE(waitForExit(wrong));
    // Any argument, an address or an option alike, ends the program with exit code 64.
    EXPECT_EQ(wrong.exitCode(), 64) << arguments.join(' ').toStdString();
  }
}

}  // namespace
}  // namespace tidewell::test
