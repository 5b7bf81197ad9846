#pragma once

#include "tests/e2e/support/FeedFixtures.h"
#include "tests/e2e/support/MainWindowParts.h"

#include <QColor>
#include <QList>
#include <QStringList>

namespace tidewell::e2e {

// A feed whose articles show pictures and a video: one article with three
// pictures in its text (served as PNG files beside the feed), one whose page is
// a video, and a plain one with an enclosed picture.
struct MediaFeed {
  FixtureFeed feed;
  QString picturesArticle;
  QString videoArticle;
  QString plainArticle;
  QStringList pictures;   // addresses, in the order the article shows them
  QList<QColor> colours;  // each picture is of one colour

  static MediaFeed serve(FeedFixtures& feeds);
  // Serves the feed, starts the program subscribed to it alone and shows its
  // articles in the list; fails the test where a step does not happen.
  static void showInProgram(FeedFixtures& feeds, MediaFeed& media, MainWindowParts& parts);
};

}  // namespace tidewell::e2e
