// A window pane with no maker installed stops the program, naming the pane,
// both when a window asks for it and at start-up.
#include "window/PaneFactory.h"

#include "tests/support/panes/PlaceholderArticleListPane.h"
#include "tests/support/panes/PlaceholderArticlePane.h"
#include "tests/support/panes/PlaceholderMediaViewer.h"
#include "tests/support/panes/PlaceholderSourcesPane.h"
#include "tests/support/panes/PlaceholderTimelinePane.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tidewell {
namespace {

TEST(PaneFactoryDeathTest, AnUnwiredPaneStopsTheProgramNamingIt) {
  // The process makes windows and threads: the check runs in a fresh start of it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  PaneFactory factory;
  EXPECT_EQ(factory.missingPanes(),
            QStringList({QStringLiteral("sources"), QStringLiteral("article list"), QStringLiteral("article"),
                         QStringLiteral("timeline"), QStringLiteral("pictures"), QStringLiteral("video")}));
  EXPECT_DEATH(factory.makePictures(nullptr), "No maker is installed for the pictures pane");
  EXPECT_DEATH(factory.makeSources(nullptr), "No maker is installed for the sources pane");

  factory.sources = [](QWidget* parent) -> SourcesPane* { return new PlaceholderSourcesPane(parent); };
  factory.articleList = [](QWidget* parent) -> ArticleListPane* {
    return new PlaceholderArticleListPane(parent);
  };
  factory.article = [](QWidget* parent) -> ArticlePane* { return new PlaceholderArticlePane(parent); };
  factory.timeline = [](QWidget* parent) -> TimelinePane* { return new PlaceholderTimelinePane(parent); };
  factory.pictures = [](QWidget* parent) -> MediaViewerPane* {
    return new PlaceholderMediaViewer(QStringLiteral("Pictures"), parent);
  };
  EXPECT_EQ(factory.missingPanes(), QStringList(QStringLiteral("video")));
  EXPECT_EXIT(factory.requireComplete(), ::testing::ExitedWithCode(EXIT_FAILURE),
              "Tidewell cannot start: no maker is installed for the video pane");

  factory.video = factory.pictures;
  factory.requireComplete();  // returns: every pane has its maker
  EXPECT_TRUE(factory.missingPanes().isEmpty());
}

}  // namespace
}  // namespace tidewell
