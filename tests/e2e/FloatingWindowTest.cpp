// A floating article window's own menus: they act on its one article — star,
// read, copy its link, its pictures, its video — by mouse and by shortcut while
// it is the active window, and switch off what its content does not offer.
#include "tests/e2e/support/FeedFixtures.h"
#include "tests/e2e/support/MainWindowParts.h"
#include "tests/e2e/support/MediaFeed.h"
#include "tests/e2e/support/Program.h"
#include "tests/e2e/support/StoreContents.h"
#include "tests/e2e/support/UserInput.h"

#include "platform/defaults/UserDefaults.h"
#include "store/Item.h"
#include "window/ArticlePane.h"
#include "window/FloatWindowController.h"
#include "window/WindowController.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QClipboard>
#include <QMainWindow>

namespace tidewell::e2e {
namespace {

class FloatingWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // An article is read as soon as it is chosen.
    UserDefaults::standard().setInteger(0, QStringLiteral("defaultMarkAsReadAfterSelectionPeriod"));
    ASSERT_NO_FATAL_FAILURE(MediaFeed::showInProgram(feeds_, media_, parts_));
  }

  // Chooses the article in the list and opens it through Article > Open in New Window.
  FloatWindowController* openFloating(const QString& title) {
    clickRow(parts_.articleList, findRow(parts_.articleList->model(), title));
    if (!test::waitUntil([&] { return parts_.articleList->currentIndex().data().toString() == title; }))
      return nullptr;
    chooseMenuItem(parts_.window, QStringLiteral("Item"), QStringLiteral("Float"));
    auto* floating = waitForWidget<FloatWindowController>(QStringLiteral("floatWindow"));
    if (!floating || !test::waitUntil([&] {
          Item* shown = floating->articlePane()->currentItem();
          return shown && shown->title() == title;
        }))
      return nullptr;
    activate(floating);
    return floating;
  }

  // Where a key typed into the floating window goes: the focused widget in it.
  static QWidget* keysOf(QWidget* window) {
    QWidget* focus = QApplication::focusWidget();
    return focus && focus->window() == window->window() ? focus : window;
  }

  static bool enabledAfterLooking(FloatWindowController* window, const QString& menu, const QString& item) {
    openAndCloseMenu(window, menu);
    QAction* action = window->menuAction(menu, item);
    return action && action->isEnabled();
  }

  FeedFixtures feeds_;
  MediaFeed media_;
  MainWindowParts parts_;
};

TEST_F(FloatingWindow, ItsArticleMenuStarsMarksAndCopiesItsOneArticleByMouseAndKey) {
  const QString& feed = media_.feed.title;
  FloatWindowController* floating = openFloating(media_.plainArticle);
  ASSERT_NE(floating, nullptr) << "no floating window showed the article; " << describeWindows();
  ASSERT_TRUE(
      test::waitUntil([&] { return StoreContents::articleCount(feed, QStringLiteral("read != nil")) == 1; }));

  // The store's file has a change before the window's article has it: each step
  // waits until the window knows, as a person would see it, before the next.
  Item* article = floating->articlePane()->currentItem();
  auto windowShows = [article](bool starred, bool read) {
    return test::waitUntil(
        [&] { return article->starred().has_value() == starred && article->read().has_value() == read; });
  };
  ASSERT_TRUE(windowShows(false, true));

  chooseMenuItem(floating, QStringLiteral("Item"), QStringLiteral("Mark as Favorite"));
  EXPECT_TRUE(test::waitUntil([&] {
    return StoreContents::articleCount(feed, QStringLiteral("starred != nil")) == 1;
  })) << "Article > Mark as Favorite starred nothing";
  ASSERT_TRUE(windowShows(true, true));
  ASSERT_TRUE(openAndCloseMenu(floating, QStringLiteral("Item")));
  EXPECT_EQ(floating->menuAction(QStringLiteral("Item"), QStringLiteral("Mark as Favorite"))->text(),
            "Mark as Unfavorite");
  EXPECT_EQ(floating->menuAction(QStringLiteral("Item"), QStringLiteral("Mark as Read"))->text(),
            "Mark as Unread");

  // The shortcuts act on this window's article, not on the main window's list.
  pressKey(keysOf(floating), Qt::Key_D, Qt::ControlModifier);
  EXPECT_TRUE(test::waitUntil([&] {
    return StoreContents::articleCount(feed, QStringLiteral("starred != nil")) == 0;
  })) << "Ctrl+D in the floating window did not take the star away";
  ASSERT_TRUE(windowShows(false, true));
  pressKey(keysOf(floating), Qt::Key_U, Qt::ControlModifier);
  EXPECT_TRUE(test::waitUntil([&] {
    return StoreContents::articleCount(feed, QStringLiteral("read != nil")) == 0;
  })) << "Ctrl+U in the floating window did not mark its article unread";
  ASSERT_TRUE(windowShows(false, false));
  chooseMenuItem(floating, QStringLiteral("Item"), QStringLiteral("Mark as Read"));
  EXPECT_TRUE(test::waitUntil([&] {
    return StoreContents::articleCount(feed, QStringLiteral("read != nil")) == 1;
  })) << "Article > Mark as Read did not mark it read again";

  QApplication::clipboard()->clear();
  const QString link = floating->articlePane()->currentItem()->link().value_or(QString());
  ASSERT_FALSE(link.isEmpty());
  chooseMenuItem(floating, QStringLiteral("Item"), QStringLiteral("Copy Link"));
  EXPECT_TRUE(test::waitUntil([&] { return QApplication::clipboard()->text() == link; }))
      << "the clipboard holds " << QApplication::clipboard()->text().toStdString();

  // Nothing there belongs to a list: the floating window shows none.
  EXPECT_EQ(floating->menuAction(QStringLiteral("Item"), QStringLiteral("Next")), nullptr);
  EXPECT_TRUE(enabledAfterLooking(floating, QStringLiteral("Item"), QStringLiteral("Share")));
}

TEST_F(FloatingWindow, ItsMenuShowsThePicturesAndPlaysAVideoArticleInTheWindow) {
  FloatWindowController* floating = openFloating(media_.picturesArticle);
  ASSERT_NE(floating, nullptr) << "no floating window showed the article; " << describeWindows();
  chooseMenuItem(floating, QStringLiteral("Item"), QStringLiteral("View Slideshow"));
  ASSERT_TRUE(test::waitUntil([&] { return floating->showsPictures(); }))
      << "Article > Pictures opened no pictures; " << describeWindows();
  // Over the pictures the article's own commands stay, the pictures are not offered again.
  EXPECT_FALSE(enabledAfterLooking(floating, QStringLiteral("Item"), QStringLiteral("View Slideshow")));
  EXPECT_TRUE(enabledAfterLooking(floating, QStringLiteral("Item"), QStringLiteral("Mark as Favorite")));
  clickToolbarButton(floating, QStringLiteral("Back"));
  ASSERT_TRUE(test::waitUntil([&] { return !floating->showsPictures(); }));
  EXPECT_TRUE(enabledAfterLooking(floating, QStringLiteral("Item"), QStringLiteral("View Slideshow")));
  floating->close();
  ASSERT_TRUE(waitUntilGone(QStringLiteral("floatWindow")));

  floating = openFloating(media_.videoArticle);
  ASSERT_NE(floating, nullptr) << "no floating window showed the video article; " << describeWindows();
  chooseMenuItem(floating, QStringLiteral("Item"), QStringLiteral("View Reader"));
  EXPECT_TRUE(test::waitUntil([&] { return floating->showsVideo(); }))
      << "Article > Reader View did not play the video article; " << describeWindows();
}

}  // namespace
}  // namespace tidewell::e2e
