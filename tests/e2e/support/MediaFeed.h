#pragma once

#include "tests/e2e/support/FeedFixtures.h"
#include "tests/e2e/support/MainWindowParts.h"

#include <QColor>
#include <QList>
#include <QStringList>

namespace tidewell::e2e {

// A feed whose articles show pictures and videos: one article with three
// pictures in its text (served as PNG files beside the feed), one whose page is
// a video, a plain one with an enclosed picture, and one with an enclosed WebM
// video (made by ffmpeg for the test) and its poster.
struct MediaFeed {
  FixtureFeed feed;
  QString picturesArticle;
  QString videoArticle;
  QString plainArticle;
  QString webmArticle;
  QString video;        // the WebM video's address
  bool videoMade = false;  // whether ffmpeg made it
  QString videoPoster;  // the address of its poster picture
  QColor posterColour;
  QStringList pictures;   // addresses, in the order the article shows them
  QList<QColor> colours;  // each picture is of one colour

  static MediaFeed serve(FeedFixtures& feeds);
  // A WebM video of a few seconds in one colour; empty when ffmpeg cannot make one.
  static QByteArray webmVideo();
  // Serves the feed, starts the program subscribed to it alone and shows its
  // articles in the list; fails the test where a step does not happen.
  static void showInProgram(FeedFixtures& feeds, MediaFeed& media, MainWindowParts& parts);
};

}  // namespace tidewell::e2e
