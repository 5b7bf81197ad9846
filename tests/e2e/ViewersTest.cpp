// The picture viewer and the video view: opened from the toolbar, the Article
// menu and a click on a picture in the article, paged through, and left with
// Escape for the list as it was.
#include "tests/e2e/support/FeedFixtures.h"
#include "tests/e2e/support/MainWindowParts.h"
#include "tests/e2e/support/MediaFeed.h"
#include "tests/e2e/support/Program.h"
#include "tests/e2e/support/UserInput.h"
#include "tests/support/LoopbackHttpServer.h"

#include "window/WindowController.h"

#include <gtest/gtest.h>
#include <QImage>
#include <QMainWindow>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <cstdlib>

namespace tidewell::e2e {
namespace {

class Viewers : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(MediaFeed::showInProgram(feeds_, media_, parts_));
    window_ = qobject_cast<WindowController*>(parts_.window);
    ASSERT_NE(window_, nullptr);
  }

  void selectArticle(const QString& title) {
    clickRow(parts_.articleList, findRow(parts_.articleList->model(), title));
    ASSERT_TRUE(test::waitUntil([&] {
      return parts_.articleList->currentIndex().data().toString() == title;
    })) << parts_.articleList->currentIndex().data().toString().toStdString();
  }

  QWidget* pictures() const { return waitForWidget<QWidget>(QStringLiteral("picturesViewer")); }

  // Whether the viewer comes to show the picture of that number: each is of its own colour.
  bool waitForPicture(QWidget* viewer, int index) const {
    const QColor expected = media_.colours.at(index);
    return test::waitUntil([&] {
      const QImage shown = viewer->grab().toImage();
      return sameColour(shown.pixelColor(shown.rect().center()), expected);
    });
  }

  static bool sameColour(const QColor& shown, const QColor& expected) {
    return std::abs(shown.red() - expected.red()) < 8 && std::abs(shown.green() - expected.green()) < 8 &&
           std::abs(shown.blue() - expected.blue()) < 8;
  }

  // The widget that draws the article page and takes its mouse and keys: the
  // focus proxy of the web view the window shows.
  QWidget* articlePage() const {
    QWidget* page = nullptr;
    test::waitUntil([&] {
      for (QWidget* view : parts_.window->findChildren<QWidget*>())
        if (view->inherits("QWebEngineView") && view->isVisible() && view->focusProxy())
          page = view->focusProxy();
      return page != nullptr;
    });
    return page;
  }

  // Where the picture of that number shows in the article page, in the
  // coordinates of the widget that takes the page's input; empty until it
  // shows. Each picture is of its own colour, so it is found as a person finds
  // it: by looking.
  QRect pictureOnPage(QWidget* page, int index) const { return colourOnPage(page, media_.colours.at(index)); }

  QRect colourOnPage(QWidget* page, const QColor& expected) const {
    const QImage shown = page->grab().toImage();
    QRect area;
    for (int y = 0; y < shown.height(); y += 2)
      for (int x = 0; x < shown.width(); x += 2)
        if (sameColour(shown.pixelColor(x, y), expected)) area |= QRect(x, y, 1, 1);
    return area;
  }

  // Clicks where the colour shows on the page until the window shows the
  // pictures: a page that has only just drawn may not take clicks yet.
  bool clickUntilPictures(QWidget* page, const QColor& colour) {
    QRect area;
    if (!test::waitUntil([&] {
          area = colourOnPage(page, colour);
          return area.width() > 40 && area.height() > 40;
        }))
      return false;
    for (int attempt = 0; attempt < 6 && window_->content() != WindowContent::Pictures; ++attempt) {
      activate(page->window());
      QTest::mouseClick(page, Qt::LeftButton, Qt::NoModifier, area.center());
      if (test::waitUntil([&] { return window_->content() == WindowContent::Pictures; }, 30000)) break;
      if (const QRect now = colourOnPage(page, colour); now.isValid()) area = now;
    }
    return window_->content() == WindowContent::Pictures;
  }

  // Escape leaves the viewer for the three panes, the list and its article as they were.
  void leaveWithEscape(QWidget* viewer, const QString& article) {
    pressKey(viewer, Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return window_->content() == WindowContent::SplitView; }))
        << "Escape did not leave the viewer";
    EXPECT_TRUE(parts_.articleList->isVisible());
    EXPECT_EQ(parts_.articleList->currentIndex().data().toString(), article);
  }

  FeedFixtures feeds_;
  MediaFeed media_;
  MainWindowParts parts_;
  WindowController* window_ = nullptr;
};

TEST_F(Viewers, PicturesOpenFromTheToolbarAndTheMenuPageAndCloseWithEscape) {
  ASSERT_NO_FATAL_FAILURE(selectArticle(media_.picturesArticle));

  clickToolbarButton(parts_.window, QStringLiteral("Slideshow"));
  QWidget* viewer = pictures();
  ASSERT_NE(viewer, nullptr) << "the toolbar's Pictures button opened no viewer; " << describeWindows();
  EXPECT_TRUE(waitForPicture(viewer, 0)) << "the first picture never showed";
  auto* next = viewer->findChild<QPushButton*>(QStringLiteral("nextPicture"));
  auto* previous = viewer->findChild<QPushButton*>(QStringLiteral("previousPicture"));
  ASSERT_TRUE(next && previous);
  EXPECT_FALSE(previous->isEnabled());
  click(next);
  EXPECT_TRUE(waitForPicture(viewer, 1));
  pressKey(viewer, Qt::Key_Right);
  EXPECT_TRUE(waitForPicture(viewer, 2));
  // The last picture is the last: further on stays there.
  EXPECT_FALSE(next->isEnabled());
  pressKey(viewer, Qt::Key_Right);
  EXPECT_TRUE(waitForPicture(viewer, 2));
  click(previous);
  EXPECT_TRUE(waitForPicture(viewer, 1));
  ASSERT_NO_FATAL_FAILURE(leaveWithEscape(viewer, media_.picturesArticle));

  chooseMenuItem(parts_.window, QStringLiteral("Item"), QStringLiteral("View Slideshow"));
  ASSERT_TRUE(test::waitUntil([&] { return window_->content() == WindowContent::Pictures; }))
      << "Article > Pictures opened no viewer; " << describeWindows();
  viewer = pictures();
  ASSERT_NE(viewer, nullptr);
  EXPECT_TRUE(waitForPicture(viewer, 0)) << "a new opening starts at the first picture";
  ASSERT_NO_FATAL_FAILURE(leaveWithEscape(viewer, media_.picturesArticle));
}

TEST_F(Viewers, AClickOnAPictureInTheArticleOpensTheViewerAtThatPicture) {
  ASSERT_NO_FATAL_FAILURE(selectArticle(media_.picturesArticle));
  QWidget* page = articlePage();
  ASSERT_NE(page, nullptr) << "the article shows no page";
  QRect second;
  ASSERT_TRUE(test::waitUntil([&] {
    second = pictureOnPage(page, 1);
    return second.width() > 40 && second.height() > 40;
  })) << "the article's second picture never showed in its page";

  // A page that has only just drawn may not take clicks yet: the click is
  // repeated until the viewer opens, each time where the picture shows then.
  for (int attempt = 0; attempt < 6 && window_->content() != WindowContent::Pictures; ++attempt) {
    activate(page->window());
    QTest::mouseClick(page, Qt::LeftButton, Qt::NoModifier, second.center());
    if (test::waitUntil([&] { return window_->content() == WindowContent::Pictures; }, 30000)) break;
    if (const QRect now = pictureOnPage(page, 1); now.isValid()) second = now;
  }
  ASSERT_EQ(window_->content(), WindowContent::Pictures)
      << "a click on the picture opened no viewer; " << describeWindows();
  QWidget* viewer = pictures();
  ASSERT_NE(viewer, nullptr);
  EXPECT_TRUE(waitForPicture(viewer, 1)) << "the viewer does not start at the clicked picture";
  auto* next = viewer->findChild<QPushButton*>(QStringLiteral("nextPicture"));
  auto* previous = viewer->findChild<QPushButton*>(QStringLiteral("previousPicture"));
  ASSERT_TRUE(next && previous);
  EXPECT_TRUE(previous->isEnabled());
  EXPECT_TRUE(next->isEnabled());
  click(previous);
  EXPECT_TRUE(waitForPicture(viewer, 0)) << "the article's other pictures are not in the viewer";
  ASSERT_NO_FATAL_FAILURE(leaveWithEscape(viewer, media_.picturesArticle));
}

TEST_F(Viewers, AVideoArticlesReaderButtonPlaysItInTheWindow) {
  ASSERT_NO_FATAL_FAILURE(selectArticle(media_.videoArticle));
  clickToolbarButton(parts_.window, QStringLiteral("Reader"));
  auto* video = waitForWidget<QWidget>(QStringLiteral("videoView"));
  ASSERT_NE(video, nullptr) << "the Reader button opened no video view; " << describeWindows();
  EXPECT_TRUE(test::waitUntil([&] { return window_->content() == WindowContent::Video; }));
  ASSERT_NO_FATAL_FAILURE(leaveWithEscape(video, media_.videoArticle));

  // A plain article's Reader button shows its reader view, not a video.
  ASSERT_NO_FATAL_FAILURE(selectArticle(media_.plainArticle));
  clickToolbarButton(parts_.window, QStringLiteral("Reader"));
  EXPECT_FALSE(test::waitUntil([&] { return window_->content() == WindowContent::Video; }, 2000));
}

TEST_F(Viewers, AnEnclosedVideoPlaysFromItsPosterInTheArticleAndIsNeverFetchedAsAPicture) {
  ASSERT_TRUE(media_.videoMade) << "ffmpeg made no WebM video";
  const QString videoPath = QUrl(media_.video).path();
  ASSERT_NO_FATAL_FAILURE(selectArticle(media_.webmArticle));

  // The Pictures button: the poster, and the video as a page that plays it.
  clickToolbarButton(parts_.window, QStringLiteral("Slideshow"));
  QWidget* viewer = pictures();
  ASSERT_NE(viewer, nullptr) << describeWindows();
  const QColor poster = media_.posterColour;
  EXPECT_TRUE(test::waitUntil([&] {
    const QImage shown = viewer->grab().toImage();
    return sameColour(shown.pixelColor(shown.rect().center()), poster);
  })) << "the poster never showed";
  pressKey(viewer, Qt::Key_Right);
  EXPECT_TRUE(waitForWidget<QPushButton>(QStringLiteral("playMedia"))) << "the video has no player page";
  EXPECT_TRUE(feeds_.server().requests(videoPath).isEmpty()) << "the video was fetched as a picture";
  ASSERT_NO_FATAL_FAILURE(leaveWithEscape(viewer, media_.webmArticle));

  // In the article its poster stands for it; a click plays it.
  QWidget* page = articlePage();
  ASSERT_NE(page, nullptr) << "the article shows no page";
  ASSERT_TRUE(clickUntilPictures(page, poster)) << "a click on the video's poster opened no player; "
                                                << describeWindows();
  auto* play = waitForWidget<QPushButton>(QStringLiteral("playMedia"));
  ASSERT_NE(play, nullptr) << "the viewer does not start at the video";
  auto* position = waitForWidget<QSlider>(QStringLiteral("mediaPosition"));
  ASSERT_NE(position, nullptr);
  click(play);
  EXPECT_TRUE(test::waitUntil([&] { return !feeds_.server().requests(videoPath).isEmpty(); }))
      << "the video was never requested";
  EXPECT_TRUE(test::waitUntil([&] { return position->maximum() > 0 && position->value() > 0; }))
      << "the video does not play: " << position->value() << " of " << position->maximum();
  ASSERT_NO_FATAL_FAILURE(leaveWithEscape(pictures(), media_.webmArticle));
}

}  // namespace
}  // namespace tidewell::e2e
