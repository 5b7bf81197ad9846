/*
 * Builds a fixture feed of pictures and video and serves each file it points to. serve registers a
 * reply on the loopback server for each picture, the poster and the video, and only then assembles
 * the four articles from the addresses those replies answer. showInProgram serves the feed, starts
 * the program with an OPML of that one feed, opens the feed in the sidebar and waits for its
 * article titles.
 */
#include "tests/e2e/support/MediaFeed.h"

#include "tests/e2e/support/UserInput.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestPictures.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QProcess>

namespace tidewell::e2e {

MediaFeed MediaFeed::serve(FeedFixtures& feeds) {
  MediaFeed media;
  media.picturesArticle = QStringLiteral("Three views of the harbour");
  media.videoArticle = QStringLiteral("The harbour cam at dawn");
  media.plainArticle = QStringLiteral("Mooring fees unchanged");
  media.colours = {QColor(0x1d, 0x4e, 0x89), QColor(0x2a, 0x9d, 0x8f), QColor(0xe9, 0xc4, 0x6a)};
  const QList<QColor>& colours = media.colours;
  QString body = QStringLiteral("<p>From the pier, the lighthouse and the quay.</p>");
  for (int index = 0; index < colours.size(); ++index) {
    // The pictures are served as view-1.png to view-3.png, in the order of the colours.
    const QString path = QStringLiteral("/pictures/view-%1.png").arg(index + 1);
    feeds.server().setReply(path, {200,
                                   {{"Content-Type", "image/png"}},
                                   test::pngPicture(QSize(640 + 40 * index, 360), colours[index])});
    media.pictures << feeds.url(path).toString();
    // Each picture's tag is added to the text in turn, so the text shows them in the order of the
    // list.
    body += QStringLiteral("<p><img src=\"%1\" width=\"640\" height=\"360\"></p>").arg(media.pictures.last());
  }
  media.webmArticle = QStringLiteral("The swing bridge opens");
  media.posterColour = QColor(0xe7, 0x6f, 0x51);
  media.videoPoster = feeds.url(QStringLiteral("/videos/bridge-poster.png")).toString();
  feeds.server().setReply(QStringLiteral("/videos/bridge-poster.png"),
                          {200, {{"Content-Type", "image/png"}}, test::pngPicture(QSize(640, 360), media.posterColour)});
  media.video = feeds.url(QStringLiteral("/videos/bridge.webm")).toString();
  const QByteArray video = webmVideo();
  // The reply is registered even when ffmpeg made nothing; the video is then served with an empty
  // body, and cases read videoMade to tell.
  media.videoMade = !video.isEmpty();
  feeds.server().setReply(QStringLiteral("/videos/bridge.webm"), {200, {{"Content-Type", "video/webm"}}, video});
  // An article is its title, text and page address, followed by the fields for enclosures: the
  // plain one fills only the enclosed picture, and the WebM one adds its poster, the video's
  // address and its type.
  media.feed = {QStringLiteral("/quay-notes.xml"),
                QStringLiteral("Quay Notes"),
                {{media.picturesArticle, body, {}},
                 {media.videoArticle, QStringLiteral("<p>Sunrise over the outer moorings.</p>"),
                  QStringLiteral("https://www.youtube.com/watch?v=Hb7aQ2mP0xk")},
                 // Its enclosed picture puts it in the timeline, which shows articles with pictures.
                 {media.plainArticle,
                  QStringLiteral("<p>The council keeps this year's fees.</p>"),
                  {},
                  media.pictures.first()},
                 {media.webmArticle,
                  QStringLiteral("<p>Ten seconds of the swing bridge opening.</p>"),
                  {},
                  media.videoPoster,
                  {},
                  media.video,
                  QStringLiteral("video/webm")}}};
  return media;
}

// Asks ffmpeg for a short clip of one colour from its generated lavfi source, small and at a low
// bitrate, encoded with libvpx and written as WebM to standard output.
QByteArray MediaFeed::webmVideo() {
  QProcess ffmpeg;
  ffmpeg.start(QStringLiteral("ffmpeg"),
               {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                QStringLiteral("-i"), QStringLiteral("color=c=0x264653:s=160x90:d=4:r=10"), QStringLiteral("-c:v"),
                QStringLiteral("libvpx"), QStringLiteral("-b:v"), QStringLiteral("50k"), QStringLiteral("-f"),
                QStringLiteral("webm"), QStringLiteral("-")});
  // Waits up to 120000 ms, two minutes; a failed start, a timeout or a non-zero exit all give an
  // empty result.
  if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) return {};
  return ffmpeg.readAllStandardOutput();
}

void MediaFeed::showInProgram(FeedFixtures& feeds, MediaFeed& media, MainWindowParts& parts) {
  media = serve(feeds);
  ASSERT_NO_FATAL_FAILURE(
      startWithSubscriptions(feeds.serveOpml(QStringLiteral("Media"), {media.feed}), parts));
  ASSERT_TRUE(parts.clickSource(media.feed.title));
  // On failure the rows the list shows are printed joined by '|', so the difference can be read.
  ASSERT_TRUE(parts.waitForArticles(FeedFixtures::titles(media.feed)))
      << selectableRowTexts(parts.articleList).join(u'|').toStdString();
}

}  // namespace tidewell::e2e
