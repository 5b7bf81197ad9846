// The picture viewer as the windows show it: the Pictures button of the main
// window and of a floating article window, over pictures served on loopback.
#include "reader/ImagePageController.h"
#include "reader/ImageViewController.h"
#include "reader/PictureScrubber.h"

#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/runtime/TestClock.h"
#include "store/Category.h"
#include "store/Channel.h"
#include "store/CoreDataStackManager.h"
#include "store/Item.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestPictures.h"
#include "tests/support/Wait.h"
#include "tests/support/panes/PlaceholderPanes.h"
#include "window/ArticlePane.h"
#include "window/FloatWindowController.h"
#include "window/PaneFactory.h"
#include "window/SourcesPane.h"
#include "window/WindowController.h"
#include "window/WindowHooks.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QWidgetAction>

#include <gtest/gtest.h>

#include <cstdlib>

namespace tidewell {
namespace {

using test::waitUntil;

class PictureViewerWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& [path, colour] : {std::pair("/harbour.png", Qt::blue), std::pair("/quay.png", Qt::red),
                                       std::pair("/beacon.png", Qt::green)})
      server_.setReply(QString::fromLatin1(path), {200, {}, test::pngPicture(60, 40, colour)});
    ManagedObjectContext& context = view();
    folder_ = context.insertNewObject<Category>(Category::entity());
    folder_->setGuid(QStringLiteral("viewer-folder"));
    folder_->setTitle(QStringLiteral("Coast"));
    folder_->setSystem(false);
    folder_->setPosition(1);
    feed_ = context.insertNewObject<Channel>(Channel::entity());
    feed_->setGuid(QStringLiteral("https://viewer.example/feed"));
    feed_->setTitle(QStringLiteral("Harbour Pictures"));
    feed_->setType(QStringLiteral("rss"));
    feed_->setSystem(false);
    feed_->setSync(0);
    feed_->setPosition(1);
    feed_->setChannelCategory(folder_);
    item_ = context.insertNewObject<Item>(Item::entity());
    item_->setGuid(QStringLiteral("viewer-item"));
    item_->setTitle(QStringLiteral("Boats in the harbour"));
    item_->setLink(server_.url(QStringLiteral("/story")).toString());
    item_->setSync(0);
    item_->setDate(QDateTime(QDate(2026, 12, 1), QTime(9, 0)));
    item_->setItemChannel(feed_);
    QString content;
    for (const QString& picture : pictures())
      content += QStringLiteral("<p><img src=\"") + picture + QStringLiteral("\"></p>");
    item_->setContent(content);
    ASSERT_FALSE(context.save());

    WindowHooks::shared() = WindowHooks();
    WindowHooks::shared().isConnected = [] { return true; };
    PaneFactory::shared().pictures = [](QWidget* parent) -> MediaViewerPane* {
      return new ImagePageController(parent);
    };
    test::installPlaceholderPanes();
  }

  void TearDown() override {
    PaneFactory::shared().pictures = nullptr;
    WindowHooks::shared() = WindowHooks();
    for (ManagedObject* object : {static_cast<ManagedObject*>(item_), static_cast<ManagedObject*>(feed_),
                                  static_cast<ManagedObject*>(folder_)})
      view().deleteObject(object);
    EXPECT_FALSE(view().save());
    QApplication::processEvents();
  }

  static ManagedObjectContext& view() { return *CoreDataStackManager::shared().managedObjectContext(); }

  QStringList pictures() const {
    return {server_.url(QStringLiteral("/harbour.png")).toString(),
            server_.url(QStringLiteral("/quay.png")).toString(),
            server_.url(QStringLiteral("/beacon.png")).toString()};
  }

  // The address of the picture the viewer shows, once it has arrived.
  static QString shownPicture(ImagePageController* viewer) {
    auto* page = qobject_cast<ImageViewController*>(viewer->currentPage());
    if (!page || !waitUntil([page] { return page->showsPicture(); })) return {};
    return page->address();
  }

  static void clickStrip(ImagePageController* viewer, int index) {
    PictureScrubber* strip = viewer->scrubber();
    QTest::mouseClick(strip->viewport(), Qt::LeftButton, {},
                      strip->visualItemRect(strip->item(index)).center());
  }

  test::LoopbackHttpServer server_;
  TestClock clock_;
  Category* folder_ = nullptr;
  Channel* feed_ = nullptr;
  Item* item_ = nullptr;
};

TEST_F(PictureViewerWindowTest, ThePicturesButtonPagesThroughTheArticlesPicturesAndEscapeGoesBack) {
  WindowController window(clock_);
  window.resize(1100, 700);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_TRUE(window.sourcesPane()->selectSource(feed_));
  window.revealItem(item_);
  ASSERT_EQ(window.articlePane()->currentItem(), item_);

  QAction* button = window.toolbarAction(QStringLiteral("Slideshow"));
  ASSERT_TRUE(button->isEnabled());
  button->trigger();
  ASSERT_EQ(window.content(), WindowContent::Pictures);
  auto* viewer = qobject_cast<ImagePageController*>(window.picturesPane());
  ASSERT_NE(viewer, nullptr);
  ASSERT_TRUE(viewer->isVisible());
  EXPECT_EQ(viewer->item(), item_);
  EXPECT_EQ(viewer->pages(), pictures());
  EXPECT_EQ(viewer->scrubber()->count(), 3);
  EXPECT_EQ(shownPicture(viewer), pictures().at(0));

  auto* previous = viewer->findChild<QPushButton*>(QStringLiteral("previousPicture"));
  auto* next = viewer->findChild<QPushButton*>(QStringLiteral("nextPicture"));
  ASSERT_TRUE(previous && next);
  EXPECT_FALSE(previous->isEnabled());
  QTest::mouseClick(next, Qt::LeftButton);
  EXPECT_EQ(shownPicture(viewer), pictures().at(1));
  EXPECT_EQ(viewer->scrubber()->currentRow(), 1);
  QTest::keyClick(viewer, Qt::Key_Right);
  EXPECT_EQ(shownPicture(viewer), pictures().at(2));
  EXPECT_FALSE(next->isEnabled());
  QTest::mouseClick(previous, Qt::LeftButton);
  EXPECT_EQ(shownPicture(viewer), pictures().at(1));

  // The thumbnail strip under the picture chooses a page too.
  clickStrip(viewer, 0);
  EXPECT_EQ(viewer->selectedIndex(), 0);
  EXPECT_EQ(shownPicture(viewer), pictures().at(0));
  clickStrip(viewer, 2);
  EXPECT_EQ(shownPicture(viewer), pictures().at(2));

  QTest::keyClick(viewer, Qt::Key_Escape);
  EXPECT_EQ(window.content(), WindowContent::SplitView);
  EXPECT_EQ(window.articlePane()->currentItem(), item_);

  // Opened again, the viewer starts over on the first picture; Done goes back too.
  button->trigger();
  ASSERT_EQ(window.content(), WindowContent::Pictures);
  EXPECT_EQ(window.picturesPane(), viewer);
  EXPECT_EQ(shownPicture(viewer), pictures().at(0));
  window.toolbarAction(QStringLiteral("Done"))->trigger();
  EXPECT_EQ(window.content(), WindowContent::SplitView);
}

TEST_F(PictureViewerWindowTest, AFeedsSlideshowShowsTheFeedsTitleAndOpensAPicturesArticleFromItsMenu) {
  WindowController window(clock_);
  window.resize(1100, 700);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QList<QUrl> links;
  for (const QString& picture : pictures()) links << QUrl(picture);
  const QList<ObjectID> ids(links.size(), item_->objectID());
  // The slideshow starts on the first picture whatever link it is given.
  window.openImageView(item_, links, pictures().at(2), ids, QStringLiteral("Harbour Pictures"));
  ASSERT_EQ(window.content(), WindowContent::Pictures);
  auto* viewer = qobject_cast<ImagePageController*>(window.picturesPane());
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(shownPicture(viewer), pictures().at(0));
  auto* title = qobject_cast<QWidgetAction*>(window.toolbarAction(QStringLiteral("Title")));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(qobject_cast<QLabel*>(title->defaultWidget())->text(), QStringLiteral("Harbour Pictures"));

  auto* page = qobject_cast<ImageViewController*>(viewer->currentPage());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->article(), std::optional<ObjectID>(item_->objectID()));
  QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, page->rect().center(),
                            page->mapToGlobal(page->rect().center()));
  QApplication::sendEvent(page, &menuKey);
  QAction* openArticle = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* menu = qobject_cast<QMenu*>(widget); menu && menu->isVisible())
        for (QAction* action : menu->actions())
          if (action->text() == QStringLiteral("Open Article")) openArticle = action;
    return openArticle != nullptr;
  }));
  openArticle->trigger();
  ASSERT_EQ(window.floatWindowControllers().size(), 1u);
  QPointer<FloatWindowController> floating(window.floatWindowControllers().front());
  EXPECT_EQ(floating->objectID(), item_->objectID());
  floating->close();
  EXPECT_TRUE(waitUntil([&] { return floating.isNull(); }));
}

TEST_F(PictureViewerWindowTest, TheFloatingWindowsPicturesButtonShowsItsArticlesPicturesUntilDone) {
  QPointer<FloatWindowController> floating(new FloatWindowController);
  floating->configure(item_);
  floating->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(floating));
  const QStringList articleToolbar = floating->toolbarIdentifiers();

  floating->toolbarAction(QStringLiteral("Slideshow"))->trigger();
  ASSERT_TRUE(floating->showsPictures());
  auto* viewer = qobject_cast<ImagePageController*>(floating->picturesPane());
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(floating->toolbarIdentifiers(), ToolbarLayout::floatingIdentifiers(WindowContent::Pictures));
  EXPECT_LT(floating->palette().color(QPalette::Window).lightness(), 128);  // dark whatever the theme
  EXPECT_EQ(shownPicture(viewer), pictures().at(0));
  QTest::keyClick(viewer, Qt::Key_Right);
  EXPECT_EQ(shownPicture(viewer), pictures().at(1));

  floating->toolbarAction(QStringLiteral("Done"))->trigger();
  EXPECT_FALSE(floating->showsPictures());
  EXPECT_TRUE(floating->articlePane()->isVisible());
  EXPECT_EQ(floating->toolbarIdentifiers(), articleToolbar);
  EXPECT_TRUE(floating->isVisible());

  // Escape inside the viewer leaves the pictures, not the window.
  floating->toolbarAction(QStringLiteral("Slideshow"))->trigger();
  ASSERT_TRUE(floating->showsPictures());
  QTest::keyClick(viewer, Qt::Key_Escape);
  EXPECT_FALSE(floating->showsPictures());
  EXPECT_TRUE(floating->isVisible());
  floating->close();
  EXPECT_TRUE(waitUntil([&] { return floating.isNull(); }));
}

// A picture of the main window showing an article's pictures, when
// TIDEWELL_SCREENSHOTS names a folder.
TEST_F(PictureViewerWindowTest, Pictures) {
  const char* folder = std::getenv("TIDEWELL_SCREENSHOTS");
  if (!folder || !*folder) GTEST_SKIP() << "TIDEWELL_SCREENSHOTS is not set";
  QDir().mkpath(QString::fromLocal8Bit(folder));
  WindowController window(clock_);
  window.resize(1000, 640);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_TRUE(window.sourcesPane()->selectSource(feed_));
  window.revealItem(item_);
  window.toolbarAction(QStringLiteral("Slideshow"))->trigger();
  auto* viewer = qobject_cast<ImagePageController*>(window.picturesPane());
  ASSERT_NE(viewer, nullptr);
  viewer->navigateForward();
  ASSERT_EQ(shownPicture(viewer), pictures().at(1));
  PictureScrubber* strip = viewer->scrubber();
  ASSERT_TRUE(waitUntil([strip] {
    for (int row = 0; row < strip->count(); ++row)
      if (strip->item(row)->icon().isNull()) return false;
    return true;
  }));
  EXPECT_TRUE(window.grab().save(QStringLiteral("%1/picture-viewer.png").arg(folder)));
}

}  // namespace
}  // namespace tidewell
