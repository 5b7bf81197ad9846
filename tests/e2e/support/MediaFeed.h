#pragma once

#include "tests/e2e/support/FeedFixtures.h"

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
};

}  // namespace tidewell::e2e
