// One key, one binding: in every view of the main window and in a floating
// window no key is bound twice where both bindings answer (Qt would run
// neither), and Escape leaves an article the timeline opened.
#include "tests/e2e/support/FeedFixtures.h"
#include "tests/e2e/support/KeyBindings.h"
#include "tests/e2e/support/MainWindowParts.h"
#include "tests/e2e/support/MediaFeed.h"
#include "tests/e2e/support/Program.h"
#include "tests/e2e/support/UserInput.h"

#include "window/TimelinePane.h"
#include "window/WindowController.h"

#include <gtest/gtest.h>
#include <QMainWindow>

namespace tidewell::e2e {
namespace {

// Fixture: SetUp fills feeds_, media_ and parts_ through MediaFeed::showInProgram, and the helpers
// drive the window's views by clicks, menus and keys, then wait on the controller's content after
// each step.
class KeyBindings : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(MediaFeed::showInProgram(feeds_, media_, parts_));
    // The cast gives null when the window found is not a WindowController; every helper
    // dereferences window_, so the assertion stops the test first.
    window_ = qobject_cast<WindowController*>(parts_.window);
    ASSERT_NE(window_, nullptr);
  }

  void selectArticle(const QString& title) {
    // findRow finds the row by its title. The wait holds until the list's current index reads that
    // title, so later steps see the article selected; on failure, the message shows the title it
    // reached instead.
    clickRow(parts_.articleList, findRow(parts_.articleList->model(), title));
    ASSERT_TRUE(test::waitUntil([&] {
      return parts_.articleList->currentIndex().data().toString() == title;
    })) << parts_.articleList->currentIndex().data().toString().toStdString();
  }

  bool waitForContent(WindowContent content) const {
    // This polls rather than reading once, because the content switches only after the triggering
    // click or key has been handled. A false result means the content never arrived within the
    // wait's limit.
    return test::waitUntil([&] { return window_->content() == content; });
  }

  // The timeline, with an article selected in its grid.
  void openTimeline() {
    chooseMenuItem(parts_.window, QStringLiteral("View"), QStringLiteral("Timeline"));
    ASSERT_TRUE(waitForContent(WindowContent::Timeline)) << describeWindows();
    TimelinePane* timeline = window_->timelinePane();
    // Space on the timeline opens the selected item, so the key presses that follow need one
    // selected first.
    ASSERT_TRUE(test::waitUntil([&] { return timeline->selectedItem() != nullptr; }))
        << "the timeline selected no article";
  }

  // The web view that shows the article: the widget that takes its keys.
  QWidget* articlePage() const {
    // The loop keeps the last visible QWebEngineView that has a focus proxy. If none appears
    // before the wait ends, page stays null, and callers assert against that.
    QWidget* page = nullptr;
    test::waitUntil([&] {
      for (QWidget* view : parts_.window->findChildren<QWidget*>())
        if (view->inherits("QWebEngineView") && view->isVisible() && view->focusProxy())
          page = view->focusProxy();
      return page != nullptr;
    });
    return page;
  }

  FeedFixtures feeds_;
  MediaFeed media_;
  MainWindowParts parts_;
  WindowController* window_ = nullptr;
};

TEST_F(KeyBindings, EscapeLeavesAnArticleTheTimelineOpened) {
  ASSERT_NO_FATAL_FAILURE(openTimeline());
  TimelinePane* timeline = window_->timelinePane();
  // Plain Space and Shift-Space take the same steps: each opens the article alone, and Escape must
  // bring back the timeline before the next round starts.
  for (const auto& [key, modifiers] : {std::pair{Qt::Key_Space, Qt::KeyboardModifiers(Qt::NoModifier)},
                                       std::pair{Qt::Key_Space, Qt::KeyboardModifiers(Qt::ShiftModifier)}}) {
    pressKey(timeline->focusTarget(), key, modifiers);
    ASSERT_TRUE(waitForContent(WindowContent::ArticleAlone)) << "the timeline opened no article";
    QWidget* page = articlePage();
    ASSERT_NE(page, nullptr) << "the article shows no page";
    // Escape goes to the page's focus proxy, which takes the keys, and not to the timeline.
    pressKey(page, Qt::Key_Escape);
    EXPECT_TRUE(waitForContent(WindowContent::Timeline)) << "Escape did not leave the article";
  }
}

TEST_F(KeyBindings, EveryViewBindsEachKeyOnce) {
  // keysBoundTwice gives one entry per clash, and the joined list names them in the failure
  // message.
  auto expectEachKeyOnce = [](QWidget* window, const char* view) {
    const QStringList twice = keysBoundTwice(window);
    EXPECT_TRUE(twice.isEmpty()) << view << ": " << twice.join(QStringLiteral("; ")).toStdString();
  };

  ASSERT_NO_FATAL_FAILURE(selectArticle(media_.picturesArticle));
  // Waiting for the page means the check below runs with the web view in place.
  ASSERT_NE(articlePage(), nullptr);
  expectEachKeyOnce(parts_.window, "three panes");

  clickToolbarButton(parts_.window, QStringLiteral("Slideshow"));
  ASSERT_TRUE(waitForContent(WindowContent::Pictures)) << describeWindows();
  expectEachKeyOnce(parts_.window, "pictures");
  // Escape in the viewer returns to the split view, which is the state the next step starts from.
  pressKey(waitForWidget<QWidget>(QStringLiteral("picturesViewer")), Qt::Key_Escape);
  ASSERT_TRUE(waitForContent(WindowContent::SplitView));

  ASSERT_NO_FATAL_FAILURE(selectArticle(media_.videoArticle));
  clickToolbarButton(parts_.window, QStringLiteral("Reader"));
  ASSERT_TRUE(waitForContent(WindowContent::Video)) << describeWindows();
  expectEachKeyOnce(parts_.window, "video");
  pressKey(waitForWidget<QWidget>(QStringLiteral("videoView")), Qt::Key_Escape);
  ASSERT_TRUE(waitForContent(WindowContent::SplitView));

  ASSERT_NO_FATAL_FAILURE(selectArticle(media_.picturesArticle));
  // Float opens the selected pictures article in a window of its own. Both that window and the
  // main window beside it are checked.
  chooseMenuItem(parts_.window, QStringLiteral("Item"), QStringLiteral("Float"));
  auto* floating = waitForWidget<QMainWindow>(QStringLiteral("floatWindow"));
  ASSERT_NE(floating, nullptr) << describeWindows();
  expectEachKeyOnce(floating, "floating window");
  expectEachKeyOnce(parts_.window, "three panes beside a floating window");
  floating->close();
  // The floating window must be gone before the timeline step, so it plays no part in the later
  // checks.
  ASSERT_TRUE(waitUntilGone(QStringLiteral("floatWindow")));

  ASSERT_NO_FATAL_FAILURE(openTimeline());
  expectEachKeyOnce(parts_.window, "timeline");
  // Space opens the article alone, and the last check covers that view once its page shows.
  pressKey(window_->timelinePane()->focusTarget(), Qt::Key_Space);
  ASSERT_TRUE(waitForContent(WindowContent::ArticleAlone));
  ASSERT_NE(articlePage(), nullptr);
  expectEachKeyOnce(parts_.window, "article alone");
}

}  // namespace
}  // namespace tidewell::e2e
