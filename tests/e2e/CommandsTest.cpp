// The application's commands in every view the window shows: Quit, Settings
// and Sync stay enabled, and Ctrl+Q quits even after a menu has been opened and
// closed there. One process per view, since Ctrl+Q ends the program.
#include "tests/e2e/support/FeedFixtures.h"
#include "tests/e2e/support/MainWindowParts.h"
#include "tests/e2e/support/MediaFeed.h"
#include "tests/e2e/support/Program.h"
#include "tests/e2e/support/UserInput.h"

#include "app/AppDelegate.h"
#include "timeline/TimelineCollectionView.h"
#include "window/WindowController.h"

#include <gtest/gtest.h>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>

namespace tidewell::e2e {
namespace {

// The six views the test runs in, each in a process of its own.
enum class View { SplitView, ArticleAlone, Timeline, Pictures, Video, FloatingWindow };

// Gives the text for failure messages and the suffix of each test's name.
std::string nameOf(View view) {
  switch (view) {
    case View::SplitView:
      return "SplitView";
    case View::ArticleAlone:
      return "ArticleAlone";
    case View::Timeline:
      return "Timeline";
    case View::Pictures:
      return "Pictures";
    case View::Video:
      return "Video";
    case View::FloatingWindow:
      return "FloatingWindow";
  }
  return "?";
}

// The content the main window must report once the view is open. A floating window is a window of
// its own, so for it the main window is expected to stay in SplitView.
WindowContent contentOf(View view) {
  switch (view) {
    case View::ArticleAlone:
      return WindowContent::ArticleAlone;
    case View::Timeline:
      return WindowContent::Timeline;
    case View::Pictures:
      return WindowContent::Pictures;
    case View::Video:
      return WindowContent::Video;
    case View::SplitView:
    case View::FloatingWindow:
      break;
  }
  return WindowContent::SplitView;
}

class Commands : public ::testing::TestWithParam<View> {
 protected:
  // Subscribes to the media feed and selects the article the view needs.
  void SetUp() override {
    // Fills feeds_, media_ and parts_. A fatal failure inside stops SetUp.
    ASSERT_NO_FATAL_FAILURE(MediaFeed::showInProgram(feeds_, media_, parts_));
    // The result is null when the main window is not a WindowController, and the ASSERT then stops
    // the test.
    window_ = qobject_cast<WindowController*>(parts_.window);
    ASSERT_NE(window_, nullptr);
  }

  void selectArticle(const QString& title) {
    // Clicks the row that holds the title, then waits until that row is the current one; the
    // failure message shows what was selected instead.
    clickRow(parts_.articleList, findRow(parts_.articleList->model(), title));
    ASSERT_TRUE(test::waitUntil([&] {
      return parts_.articleList->currentIndex().data().toString() == title;
    })) << parts_.articleList->currentIndex().data().toString().toStdString();
  }

  bool waitForContent(WindowContent content) {
    return test::waitUntil([&] { return window_->content() == content; });
  }

  // Opens the view a person opens, and answers the window that then holds the keys.
  QWidget* openView(View view) {
    switch (view) {
      case View::SplitView:
        selectArticle(media_.plainArticle);
        return parts_.window;
      case View::Timeline:
        pressKey(parts_.window, Qt::Key_T, Qt::ControlModifier);
        return parts_.window;
      case View::ArticleAlone: {
        pressKey(parts_.window, Qt::Key_T, Qt::ControlModifier);
        // The ArticleAlone view is reached through the timeline. Answering null when it never
        // shows lets the test report it.
        auto* cells = waitForWidget<TimelineCollectionView>(QStringLiteral("collectionView"));
        if (!cells || !test::waitUntil([cells] { return cells->numberOfSections() > 0; })) return nullptr;
        // The arrow picks the first picture, Space opens its article.
        pressKey(cells, Qt::Key_Right);
        // The test waits for the selection before pressing Space, so that Space has a picture to
        // open.
        if (!test::waitUntil([cells] { return cells->selection().has_value(); })) return nullptr;
        pressKey(cells, Qt::Key_Space);
        return parts_.window;
      }
      case View::Pictures:
        selectArticle(media_.picturesArticle);
        clickToolbarButton(parts_.window, QStringLiteral("Slideshow"));
        return parts_.window;
      case View::Video:
        selectArticle(media_.videoArticle);
        clickToolbarButton(parts_.window, QStringLiteral("Reader"));
        return parts_.window;
      case View::FloatingWindow: {
        selectArticle(media_.plainArticle);
        chooseMenuItem(parts_.window, QStringLiteral("Item"), QStringLiteral("Float"));
        // The floating window holds the keys here, so it is answered in place of the main window;
        // it is null if it never shows.
        return waitForWidget<QWidget>(QStringLiteral("floatWindow"));
      }
    }
    // Reached only for a value outside the enum.
    return nullptr;
  }

  FeedFixtures feeds_;
  MediaFeed media_;
  MainWindowParts parts_;
  WindowController* window_ = nullptr;
};

TEST_P(Commands, ApplicationCommandsStayEnabledAndCtrlQQuitsAfterAMenuWasOpened) {
  const View view = GetParam();
  QWidget* shown = openView(view);
  ASSERT_NE(shown, nullptr) << nameOf(view) << " never showed; " << describeWindows();
  ASSERT_TRUE(waitForContent(contentOf(view))) << nameOf(view) << " never showed";

  // The Item menu is opened and closed first, so the checks that follow see the state a closed
  // menu leaves behind.
  ASSERT_TRUE(openAndCloseMenu(parts_.window, QStringLiteral("Item")));
  QMenu* file = parts_.window->menuBar()->findChild<QMenu*>(QStringLiteral("File"));
  ASSERT_NE(file, nullptr);
  for (const char* command : {"Quit", "Settings", "Sync"}) {
    QAction* action = nullptr;
    // If more than one action has the name, the last one found is checked.
    for (QAction* candidate : file->actions())
      if (candidate->objectName() == QLatin1String(command)) action = candidate;
    ASSERT_NE(action, nullptr) << command;
    EXPECT_TRUE(action->isEnabled()) << command << " is disabled in " << nameOf(view);
  }

  // The spy exists before Ctrl+Q is pressed, so the willQuit signal cannot be missed.
  QSignalSpy quitting(&AppDelegate::shared(), &AppDelegate::willQuit);
  // The keys go to the focus widget when it sits in the shown view's window, as a person's typing
  // would; otherwise they go to the shown window itself.
  QWidget* keys = QApplication::focusWidget() && QApplication::focusWidget()->window() == shown->window()
                      ? QApplication::focusWidget()
                      : shown;
  pressKey(keys, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_TRUE(test::waitUntil([&] { return quitting.count() > 0; }))
      << "Ctrl+Q did not quit from " << nameOf(view) << "; the keys went to "
      << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
}

// One test per view, named by nameOf, for example
// EveryView/Commands.ApplicationCommandsStayEnabledAndCtrlQQuitsAfterAMenuWasOpened/Timeline.
INSTANTIATE_TEST_SUITE_P(EveryView, Commands,
                         ::testing::Values(View::SplitView, View::ArticleAlone, View::Timeline,
                                           View::Pictures, View::Video, View::FloatingWindow),
                         [](const ::testing::TestParamInfo<View>& info) { return nameOf(info.param); });

}  // namespace
}  // namespace tidewell::e2e
