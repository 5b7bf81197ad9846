// An article that is a video of the video service: its reader button plays it
// in the window's video view, which is stopped whenever the window leaves it.
#include "platform/runtime/TestClock.h"
#include "store/Category.h"
#include "store/Channel.h"
#include "store/CoreDataStackManager.h"
#include "store/Item.h"
#include "tests/support/Wait.h"
#include "tests/support/panes/PlaceholderMediaViewer.h"
#include "tests/support/panes/PlaceholderPanes.h"
#include "window/ArticlePane.h"
#include "window/FloatWindowController.h"
#include "window/SourcesPane.h"
#include "window/WindowController.h"
#include "window/WindowHooks.h"

#include <QAction>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace tidewell {
namespace {

// Each test gets one folder holding one feed with two items in the shared store: video_ links to
// the video service and story_ to an ordinary page. TearDown deletes all four again, because the
// store outlives the test.
class VideoViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ManagedObjectContext& context = view();
    folder_ = context.insertNewObject<Category>(Category::entity());
    folder_->setGuid(QStringLiteral("video-folder"));
    folder_->setTitle(QStringLiteral("Films"));
    folder_->setSystem(false);
    folder_->setPosition(7);
    feed_ = context.insertNewObject<Channel>(Channel::entity());
    feed_->setGuid(QStringLiteral("https://video.example/feed"));
    feed_->setTitle(QStringLiteral("Harbour Films"));
    feed_->setType(QStringLiteral("rss"));
    feed_->setSystem(false);
    feed_->setSync(0);
    feed_->setPosition(1);
    feed_->setChannelCategory(folder_);
    video_ = addItem("video-item", "Tugboats at work", "https://www.youtube.com/watch?v=abcdefghijk");
    story_ = addItem("story-item", "The harbour master", "https://video.example/story");
    // A false result from save() is the passing case in this fixture, here and in TearDown.
    ASSERT_FALSE(context.save());
    // Resetting the shared hooks first stops hooks set by an earlier test from leaking in; only
    // isConnected is then set, so every network check reports a connection.
    WindowHooks::shared() = WindowHooks();
    WindowHooks::shared().isConnected = [] { return true; };
    // The placeholder panes make videoPane() a PlaceholderMediaViewer, which the tests cast to and
    // read item and stop counts from.
    test::installPlaceholderPanes();
  }

  // The hooks are reset and the objects deleted before the store is saved; the final processEvents
  // runs queued work before the next test starts.
  void TearDown() override {
    WindowHooks::shared() = WindowHooks();
    for (ManagedObject* object : std::initializer_list<ManagedObject*>{video_, story_, feed_, folder_})
      view().deleteObject(object);
    EXPECT_FALSE(view().save());
    QApplication::processEvents();
  }

  static ManagedObjectContext& view() { return *CoreDataStackManager::shared().managedObjectContext(); }

  // The item is attached to feed_, so this must run only after feed_ is built, as in SetUp.
  Item* addItem(const char* guid, const char* title, const char* link) {
    auto* item = view().insertNewObject<Item>(Item::entity());
    item->setGuid(QLatin1String(guid));
    item->setTitle(QLatin1String(title));
    item->setLink(QLatin1String(link));
    item->setSync(0);
    item->setDate(QDateTime(QDate(2026, 12, 2), QTime(9, 0)));
    item->setItemChannel(feed_);
    return item;
  }

  TestClock clock_;
  Category* folder_ = nullptr;
  Channel* feed_ = nullptr;
  Item* video_ = nullptr;
  Item* story_ = nullptr;
};

TEST_F(VideoViewTest, TheReaderButtonOfAVideoArticlePlaysItAndLeavingTheVideoStopsIt) {
  WindowController window(clock_);
  window.resize(1100, 700);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_TRUE(window.sourcesPane()->selectSource(feed_));
  window.revealItem(video_);
  ASSERT_EQ(window.articlePane()->currentItem(), video_);

  QAction* reader = window.toolbarAction(QStringLiteral("Reader"));
  ASSERT_TRUE(reader->isEnabled());
  // On a video article the reader button switches the window content to Video and leaves the
  // button unchecked, unlike an ordinary article at the end of this test.
  reader->trigger();
  ASSERT_EQ(window.content(), WindowContent::Video);
  EXPECT_FALSE(reader->isChecked());
  auto* viewer = qobject_cast<PlaceholderMediaViewer*>(window.videoPane());
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(viewer->item(), video_);
  // Starting playback does not count as a stop; only leaving the Video content does.
  EXPECT_EQ(viewer->stops(), 0);

  // Done, Escape or the timeline: whatever takes the video's place stops it.
  window.toolbarAction(QStringLiteral("Done"))->trigger();
  EXPECT_EQ(window.content(), WindowContent::SplitView);
  EXPECT_GT(viewer->stops(), 0);
  reader->trigger();
  ASSERT_EQ(window.content(), WindowContent::Video);
  // Stops accumulate on the one viewer, so each exit is checked against the count taken just
  // before it.
  int stops = viewer->stops();
  emit viewer->closeRequested();  // Escape inside the player
  EXPECT_EQ(window.content(), WindowContent::SplitView);
  EXPECT_GT(viewer->stops(), stops);
  // Playback is reopened before each exit so that every way out leaves from the Video content.
  reader->trigger();
  stops = viewer->stops();
  window.openCollectionView();
  EXPECT_GT(viewer->stops(), stops);

  // An ordinary article keeps its reader button for the reader view.
  window.openSplitView();
  window.revealItem(story_);
  ASSERT_EQ(window.articlePane()->currentItem(), story_);
  reader->trigger();
  EXPECT_EQ(window.content(), WindowContent::SplitView);
  EXPECT_TRUE(reader->isChecked());
}

TEST_F(VideoViewTest, AFloatingWindowPlaysItsVideoArticleUntilDone) {
  // The QPointer turns null once the floating window is destroyed, which the wait after close
  // relies on.
  QPointer<FloatWindowController> floating(new FloatWindowController);
  floating->configure(video_);
  floating->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(floating));
  // The article toolbar is recorded here so the test can check that Done restores exactly this
  // layout.
  const QStringList articleToolbar = floating->toolbarIdentifiers();

  floating->toolbarAction(QStringLiteral("Reader"))->trigger();
  ASSERT_TRUE(floating->showsVideo());
  auto* viewer = qobject_cast<PlaceholderMediaViewer*>(floating->videoPane());
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(viewer->item(), video_);
  // While it plays, the floating window swaps to the floating video layout rather than the main
  // window's.
  EXPECT_EQ(floating->toolbarIdentifiers(), ToolbarLayout::floatingIdentifiers(WindowContent::Video));

  floating->toolbarAction(QStringLiteral("Done"))->trigger();
  EXPECT_FALSE(floating->showsVideo());
  EXPECT_GT(viewer->stops(), 0);
  EXPECT_EQ(floating->toolbarIdentifiers(), articleToolbar);
  EXPECT_TRUE(floating->articlePane()->isVisible());
  floating->close();
  EXPECT_TRUE(test::waitUntil([&] { return floating.isNull(); }));
}

}  // namespace
}  // namespace tidewell
