/*
 * Checks ArticlePageBuilder, which turns an article snapshot, reading preferences, a built page
 * template and a date text into a RenderedPage; the tests read its html, baseUrl, imageReplacement
 * and youtubeActive fields. inputsFor assembles those inputs and plainArticle gives a baseline
 * article, and each test changes only the fields its expectations depend on. The cases cover the
 * filled header, the removal of active markup from feed text, the choice of lead picture and video
 * poster, header texts by article type, the embedded video player, the stored-reader layout, and
 * very large or malformed bodies. Helpers such as needsLeadPicture, channelText, isRightToLeft,
 * isNumericText, youtubePlayer and nothingPage are called directly with boundary inputs.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "reader/ArticlePageBuilder.h"
#include "reader/PageTemplate.h"

namespace tidewell {
namespace {

// Builds the template from the same preferences that go into the inputs, so the template and the
// builder agree on layout. The predicate passed to PageTemplate::build accepts every string, the
// provider returns an empty string, and only the page field of the result is kept.
ArticlePageBuilder::Inputs inputsFor(const ArticleSnapshot& article, ReadingPreferences preferences = {}) {
  ArticlePageBuilder::Inputs inputs;
  inputs.builtTemplate = PageTemplate::build(
                             preferences, [](const QString&) { return true; }, [] { return QString(); })
                             .page;
  inputs.article = article;
  inputs.preferences = preferences;
  // A fixed date text, so tests can search the html for it verbatim.
  inputs.dateText = QStringLiteral("Today, 09:15");
  return inputs;
}

// Baseline article with link, title, content, author and feed title, and hasFeed set. Each test
// copies it and changes single fields, so each expectation follows from one change.
ArticleSnapshot plainArticle() {
  ArticleSnapshot article;
  article.guid = QStringLiteral("guid-1");
  article.link = QStringLiteral("https://news.example/story/1");
  article.title = QStringLiteral("A quiet harbour");
  article.content = QStringLiteral("<p>Boats come in at dawn.</p>");
  article.author = QStringLiteral("Ada");
  article.hasFeed = true;
  article.feedTitle = QStringLiteral("Harbour News");
  return article;
}

// The body of the page between the header and the end.
QString bodyOf(const QString& html) {
  // Cuts off everything before the first "<body>", so checks on the result cannot match the
  // template's head, which holds its style and its own script.
  return html.mid(html.indexOf(QLatin1String("<body>")));
}

TEST(ArticlePageBuilderTest, FeedArticleFillsHeaderAndBody) {
  const RenderedPage page = ArticlePageBuilder::feedArticle(inputsFor(plainArticle()));
  EXPECT_TRUE(page.html.contains(QLatin1String("href=\"https://news.example/story/1\"")));
  EXPECT_TRUE(page.html.contains(QLatin1String(">A quiet harbour</a>")));
  EXPECT_TRUE(page.html.contains(QLatin1String("Today, 09:15")));
  // The feed title and the author are joined by a soft hyphen (U+00AD) and an en dash (U+2013),
  // with spaces around them.
  EXPECT_TRUE(page.html.contains(QStringLiteral("Harbour News \u00AD\u2013 Ada")));
  EXPECT_TRUE(page.html.contains(QLatin1String("Boats come in at dawn.")));
  // No text beginning with the template's placeholder word is left over, so every slot of the
  // template was filled.
  EXPECT_FALSE(page.html.contains(QLatin1String("QUORVIKFEED")));
  // The page's base URL is the article link, so relative addresses in the body resolve against the
  // story.
  EXPECT_EQ(page.baseUrl, QUrl(QStringLiteral("https://news.example/story/1")));
  // Only the template's own script runs: the policy names its nonce.
  const QRegularExpression nonce(QStringLiteral("<script nonce=\"([A-Za-z0-9_-]{16,})\">"));
  const auto match = nonce.match(page.html);
  ASSERT_TRUE(match.hasMatch());
  EXPECT_TRUE(page.html.contains(QStringLiteral("script-src &#39;nonce-") + match.captured(1)) ||
              page.html.contains(QStringLiteral("script-src 'nonce-") + match.captured(1)));
}

// Every field of the article carries markup that would run script, load other pages or redirect.
// The title and author have to come out as text, and the content has to lose each active part.
TEST(ArticlePageBuilderTest, HostileFeedTextRendersInert) {
  ArticleSnapshot article = plainArticle();
  article.title = QStringLiteral("<img src=x onerror=alert(1)> QUORVIKFEEDCONTENT \"quoted\"");
  article.author = QStringLiteral("</div><script>alert(2)</script>");
  article.link = QStringLiteral("javascript:alert(3)");
  // The content mixes a script, a javascript: link, an image with an onerror handler, a style
  // block, an iframe, an object, a meta refresh, a form, a base element and a data: link.
  article.content = QStringLiteral(
      "<p>Hi<script>alert(4)</script><a href=\"javascript:alert(5)\">x</a><img "
      "src=\"https://p.example/a.jpg\" "
      "onerror=\"alert(6)\"><style>body{background:url(javascript:alert(7))}</style>"
      "<iframe src=\"https://evil.example/\"></iframe><object data=\"x.swf\"></object>"
      "<meta http-equiv=\"refresh\" content=\"0;url=https://evil.example\"><form "
      "action=\"https://evil.example\">"
      "<input></form><base href=\"https://evil.example/\"><a href=\"data:text/html,hi\">d</a></p>");
  const RenderedPage page = ArticlePageBuilder::feedArticle(inputsFor(article));
  const QString body = bodyOf(page.html);
  // Only the content part, from the feed_content div onward, is checked against the banned list.
  // Each entry is matched case-insensitively, and a failed check prints which entry failed.
  const QString content = body.mid(body.indexOf(QLatin1String("<div id=\"feed_content\">")));
  for (const char* banned : {"<script", "onerror", "javascript:", "alert(", "<iframe", "<object", "<style",
                             "http-equiv", "<form", "<base", "data:text"})
    EXPECT_FALSE(content.contains(QLatin1String(banned), Qt::CaseInsensitive)) << banned;
  // The whole body has no script element at all. The template's nonce script, found in the first
  // test, must therefore sit before <body>.
  EXPECT_FALSE(body.contains(QLatin1String("<script"), Qt::CaseInsensitive));
  EXPECT_FALSE(body.contains(QLatin1String("<img src=x"), Qt::CaseInsensitive));
  // The placeholder word in the title stays text; the body is still the body.
  EXPECT_TRUE(body.contains(QLatin1String("QUORVIKFEEDCONTENT")));
  // The title's markup is escaped rather than dropped, so readers see the literal text.
  EXPECT_TRUE(body.contains(QLatin1String("&lt;img src=x")));
  EXPECT_TRUE(body.contains(QLatin1String("href=\"This\"")));
  // Removing the image's onerror handler keeps the picture address itself.
  EXPECT_TRUE(body.contains(QLatin1String("https://p.example/a.jpg")));
}

// A protocol-relative picture address gets https: in front, and the slideshow click handler is
// inserted before src.
TEST(ArticlePageBuilderTest, PictureRewritesStayAndUseHttps) {
  ArticleSnapshot article = plainArticle();
  article.content = QStringLiteral("<p>Look <img src=\"//cdn.example/pic.jpg\"></p>");
  const RenderedPage page = ArticlePageBuilder::feedArticle(inputsFor(article));
  EXPECT_TRUE(page.html.contains(
      QLatin1String("<img onclick=\"startDiaShow(this)\" src=\"https://cdn.example/pic.jpg\"")));
}

// A jpg poster becomes the lead picture in the feed_image div. imageReplacement holds a bare img
// tag for the same address.
TEST(ArticlePageBuilderTest, LeadPictureChoice) {
  ArticleSnapshot article = plainArticle();
  article.poster = QStringLiteral("https://p.example/lead.jpg");
  RenderedPage page = ArticlePageBuilder::feedArticle(inputsFor(article));
  EXPECT_TRUE(page.html.contains(QLatin1String(
      "<div id=\"feed_image\"><img onclick=\"startDiaShow(this)\" src='https://p.example/lead.jpg'>")));
  EXPECT_EQ(page.imageReplacement, QStringLiteral("<img src='https://p.example/lead.jpg'>"));

  // A png poster is never the lead; the widest still picture is.
  article.poster = QStringLiteral("https://p.example/logo.PNG");
  article.media = {{QStringLiteral("https://p.example/small.jpg"), QStringLiteral("image/jpeg"), false, 200},
                   {QStringLiteral("https://p.example/wide.jpg"), QStringLiteral("image/jpeg"), false, 800},
                   {QStringLiteral("https://p.example/clip.mp4"), QStringLiteral("video/mp4"), false, 1900},
                   {QStringLiteral("https://p.example/inline.jpg"), std::nullopt, true, 1000}};
  page = ArticlePageBuilder::feedArticle(inputsFor(article));
  EXPECT_TRUE(
      page.html.contains(QLatin1String("class=\"feed_large_image\" src='https://p.example/wide.jpg'")));

  // Already shown in the body: no lead picture.
  article.content = QStringLiteral("<p>x</p><img src=\"https://p.example/wide.jpg\">");
  page = ArticlePageBuilder::feedArticle(inputsFor(article));
  EXPECT_TRUE(page.html.contains(QLatin1String("<div id=\"feed_image\"></div>")));
}

// An enclosed video heads the text as its poster with a play symbol; a click
// on it names the video, not the poster.
TEST(ArticlePageBuilderTest, AnEnclosedVideoHeadsTheTextAsAPosterThatNamesIt) {
  ArticleSnapshot article = plainArticle();
  article.poster = QStringLiteral("https://p.example/still.jpg");
  article.media = {{QStringLiteral("https://p.example/talk.mp3"), QStringLiteral("audio/mpeg"), false, 0},
                   {QStringLiteral("https://p.example/clip.webm"), QStringLiteral("video/webm"), false, 0}};
  RenderedPage page = ArticlePageBuilder::feedArticle(inputsFor(article));
  EXPECT_TRUE(page.html.contains(
      QLatin1String("<div id=\"feed_content\"><div class=\"feed_video\"><img onclick=\"startDiaShow(this)\" "
                    "data-video='https://p.example/clip.webm' src='https://p.example/still.jpg'></div><p>")))
      << bodyOf(page.html).toStdString();
  // The feed_image div stays empty because the poster already heads the text.
  EXPECT_TRUE(page.html.contains(QLatin1String("<div id=\"feed_image\"></div>")));  // shown once

  // Without a picture of its own: a dark tile; a video known only by its address counts too.
  article.poster.reset();
  // The media entry has no type, and its address ends in .mp4 before the query. It is still taken
  // as a video, and & is written as &amp; inside the attribute.
  article.media = {{QStringLiteral("https://p.example/stream.mp4?x=1&y=2"), std::nullopt, false, 0}};
  page = ArticlePageBuilder::feedArticle(inputsFor(article));
  EXPECT_TRUE(page.html.contains(
      QLatin1String("data-video='https://p.example/stream.mp4?x=1&amp;y=2' src='data:image/svg+xml,")))
      << bodyOf(page.html).toStdString();

  // A text that plays its video itself, a video-service article, a still
  // picture or a page address: no poster of a video.
  const auto noVideo = [](const ArticleSnapshot& shown) {
    return !ArticlePageBuilder::feedArticle(inputsFor(shown)).html.contains(QLatin1String("data-video="));
  };
  // Content with its own video element needs no poster.
  ArticleSnapshot playing = article;
  playing.content = QStringLiteral("<p><video src=\"https://p.example/stream.mp4\" controls></video></p>");
  EXPECT_TRUE(noVideo(playing));
  ArticleSnapshot service = article;
  // An article whose link points at the video service gets the service's player instead of a
  // poster (see the next test).
  service.link = QStringLiteral("https://www.youtube.com/watch?v=Hb7aQ2mP0xk");
  EXPECT_TRUE(noVideo(service));
  ArticleSnapshot still = article;
  still.media = {{QStringLiteral("https://p.example/a.jpg"), QStringLiteral("image/jpeg"), false, 0}};
  EXPECT_TRUE(noVideo(still));
  ArticleSnapshot script = article;
  // An address with the javascript scheme is refused even though it ends in .mp4 and is typed as
  // video/mp4.
  script.media = {{QStringLiteral("javascript:alert(1)//.mp4"), QStringLiteral("video/mp4"), false, 0}};
  EXPECT_TRUE(noVideo(script));
}

// With a src that follows 776 filler characters, the text still counts as having a picture near
// its top, so no lead picture is needed. One more character of filler and the picture no longer
// counts.
TEST(ArticlePageBuilderTest, NeedsLeadPictureLimits) {
  const QString filler(776, u'a');
  EXPECT_FALSE(ArticlePageBuilder::needsLeadPicture(
      filler + QStringLiteral(" src=\"https://x.example/p.jpg\">"), true));
  EXPECT_TRUE(ArticlePageBuilder::needsLeadPicture(
      filler + u'a' + QStringLiteral(" src=\"https://x.example/p.jpg\">"), true));
  // A tracking pixel from that host does not count as a picture, so a lead is still needed.
  EXPECT_TRUE(
      ArticlePageBuilder::needsLeadPicture(QStringLiteral("<img src=\"//feedburner.com/pixel\">"), true));
  // The tag match ignores case, so an uppercase IFRAME counts as shown media.
  EXPECT_FALSE(ArticlePageBuilder::needsLeadPicture(QStringLiteral("<p><IFRAME src=x></p>"), true));
  EXPECT_FALSE(ArticlePageBuilder::needsLeadPicture(QStringLiteral("<figure class=a>"), true));
  // A figure at the start counts as shown media, but one after 800 characters does not.
  EXPECT_TRUE(
      ArticlePageBuilder::needsLeadPicture(QString(800, u'b') + QStringLiteral("<figure class=a>"), true));
}

TEST(ArticlePageBuilderTest, HeaderTextsByArticleType) {
  ArticleSnapshot article = plainArticle();
  // The expected texts per type value are: 12 gives "Liked @author", 11 gives "- @author", and 15
  // gives "- author", each after the feed title.
  article.type = 12;
  EXPECT_EQ(ArticlePageBuilder::channelText(article), QStringLiteral("Harbour News Liked @Ada"));
  article.type = 11;
  EXPECT_EQ(ArticlePageBuilder::channelText(article), QStringLiteral("Harbour News - @Ada"));
  article.type = 15;
  EXPECT_EQ(ArticlePageBuilder::channelText(article), QStringLiteral("Harbour News - Ada"));
  article.author = QStringLiteral("Harbour News");
  // An author equal to the feed title is dropped, leaving the feed title alone.
  EXPECT_EQ(ArticlePageBuilder::channelText(article), QStringLiteral("Harbour News"));
  article.feedTitle.reset();
  // Without a feed title, the text falls back to "Unknown feed".
  EXPECT_EQ(ArticlePageBuilder::channelText(article), QStringLiteral("Unknown feed"));

  ArticleSnapshot german = plainArticle();
  // A website under .de yields lang="de" on the html element, and the template then turns on
  // automatic hyphenation.
  german.feedWebsite = QStringLiteral("https://zeitung.example.de/");
  const RenderedPage page = ArticlePageBuilder::feedArticle(inputsFor(german));
  EXPECT_TRUE(page.html.contains(QLatin1String("<html lang=\"de\">")));
  EXPECT_TRUE(page.html.contains(QLatin1String("hyphens: auto;")));

  EXPECT_TRUE(ArticlePageBuilder::isRightToLeft(QStringLiteral("\u05E9\u05DC\u05D5\u05DD")));
  // A single Arabic letter among Latin text is enough to count as right to left.
  EXPECT_TRUE(ArticlePageBuilder::isRightToLeft(QStringLiteral("News \u0645")));
  EXPECT_FALSE(ArticlePageBuilder::isRightToLeft(QStringLiteral("News")));
  EXPECT_TRUE(ArticlePageBuilder::isNumericText(QStringLiteral("109348")));
  // Only digits count as numeric: a leading space fails, and so does an empty string.
  EXPECT_FALSE(ArticlePageBuilder::isNumericText(QStringLiteral(" 12")));
  EXPECT_FALSE(ArticlePageBuilder::isNumericText(QString()));
}

// A link to the video service's watch page sets youtubeActive and embeds the key through the
// nocookie embed host. With these test inputs the player is 380.0px high.
TEST(ArticlePageBuilderTest, VideoServicePlayerIsBuiltFromTheKey) {
  ArticleSnapshot article = plainArticle();
  article.link = QStringLiteral("https://www.youtube.com/watch?v=dQw4w9WgXcQ");
  RenderedPage page = ArticlePageBuilder::feedArticle(inputsFor(article));
  EXPECT_TRUE(page.youtubeActive);
  EXPECT_TRUE(page.html.contains(
      QLatin1String("height:380.0px;\" src=\"https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ\"")));
  // youtubePlayer takes a width: 1017 gives a height of 570.0px and 2000 gives 1080.0px.
  EXPECT_EQ(ArticlePageBuilder::youtubePlayer(*article.link, 1017)->contains(QLatin1String("height:570.0px")),
            true);
  EXPECT_TRUE(
      ArticlePageBuilder::youtubePlayer(*article.link, 2000)->contains(QLatin1String("height:1080.0px")));
  // A key that is no key gives no player, and nothing of it reaches the page.
  EXPECT_FALSE(ArticlePageBuilder::youtubePlayer(
      QStringLiteral("https://www.youtube.com/watch?v=x\"><script>alert(1)</script>"), 678));

  // A player frame in the feed's text comes back as the program's own player.
  article = plainArticle();
  // The service's own iframe is rebuilt as the program's player, losing its width, its query and
  // its onload handler. An iframe from any other host disappears entirely.
  article.content = QStringLiteral(
      "<p>Watch</p><iframe width=\"560\" src=\"https://www.youtube.com/embed/dQw4w9WgXcQ?rel=0\" "
      "onload=\"alert(1)\"></iframe><iframe src=\"https://evil.example/embed/dQw4w9WgXcQ\"></iframe>");
  page = ArticlePageBuilder::feedArticle(inputsFor(article));
  EXPECT_TRUE(page.html.contains(QLatin1String(
      "<iframe src=\"https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ\" allowfullscreen></iframe>")));
  EXPECT_FALSE(page.html.contains(QLatin1String("evil.example")));
  EXPECT_FALSE(page.html.contains(QLatin1String("alert(")));
}

TEST(ArticlePageBuilderTest, PostLayoutSanitisesStoredTextAndKeepsTransparency) {
  ArticleSnapshot article = plainArticle();
  // With type 10, the stored reader text is shown instead of the feed content. It is sanitised
  // like feed text, and the page keeps a transparent background without the bottom border.
  article.type = 10;
  article.reader =
      QStringLiteral("<div class=\"tw-card\" onclick=\"alert(1)\">Card</div><script>alert(2)</script>");
  const RenderedPage page = ArticlePageBuilder::feedArticle(inputsFor(article));
  EXPECT_TRUE(page.html.contains(QLatin1String("Card")));
  EXPECT_FALSE(bodyOf(page.html).contains(QLatin1String("alert(")));
  EXPECT_TRUE(page.html.contains(QLatin1String("background-color: transparent;")));
  EXPECT_FALSE(page.html.contains(QLatin1String("border-bottom: 1px solid;")));
}

TEST(ArticlePageBuilderTest, ReaderArticleFadesAndPlaysVideoAddresses) {
  ArticleSnapshot article = plainArticle();
  article.summary = QStringLiteral("A <b>short</b> summary");
  // readerArticle with a video address as content, no poster and true as the fourth argument wraps
  // the address in a video element and fades the page in. The summary's markup is kept.
  const RenderedPage video = ArticlePageBuilder::readerArticle(
      inputsFor(article), QStringLiteral("https://v.example/clip.m3u8"), std::nullopt, true, *article.link);
  EXPECT_TRUE(video.html.contains(
      QLatin1String("<p><video src='https://v.example/clip.m3u8' controls></video></p>")));
  EXPECT_TRUE(video.html.contains(QLatin1String("A <b>short</b> summary")));
  EXPECT_TRUE(video.html.contains(QLatin1String("-webkit-animation:fadeIn 700ms")));

  // With a text body, a poster and false as the fourth argument, the page does not fade in.
  const RenderedPage text = ArticlePageBuilder::readerArticle(
      inputsFor(article),
      QStringLiteral("<picture><img src=\"/a.jpg\"></picture><p onclick=\"x()\">Body</p>"),
      QStringLiteral("https://p.example/poster.jpg"), false,
      QStringLiteral("https://news.example/story/1#part"));
  // The root-relative /a.jpg is resolved against the page link. Picture wrappers and inline
  // handlers are removed.
  EXPECT_TRUE(text.html.contains(QLatin1String("src=\"https://news.example/a.jpg\"")));
  EXPECT_FALSE(text.html.contains(QLatin1String("<picture")));
  EXPECT_FALSE(text.html.contains(QLatin1String("onclick=\"x()")));
  EXPECT_FALSE(text.html.contains(QLatin1String("fadeIn 700ms")));
  EXPECT_EQ(text.baseUrl, QUrl(QStringLiteral("https://news.example/story/1part")));
}

TEST(ArticlePageBuilderTest, NothingPage) {
  const QString page = ArticlePageBuilder::nothingPage();
  // The empty-selection page carries its own top padding.
  EXPECT_TRUE(page.contains(QLatin1String("padding-top: 45px")));
}

}  // namespace
}  // namespace tidewell

namespace tidewell {
namespace {

// The body grows by whole paragraphs of 49 characters until it reaches 20 MiB, so it overshoots by
// at most 48. The extra 64 in the reserve avoids a reallocation at the end. The page must hold the
// whole body.
TEST(ArticlePageBuilderTest, HugeNestedAndBrokenBodiesStillRender) {
  ArticleSnapshot article = plainArticle();
  QString huge;
  huge.reserve(20 * 1024 * 1024 + 64);
  const QString paragraph = QStringLiteral("<p>All work and no play makes a long article.</p>");
  while (huge.size() < 20 * 1024 * 1024) huge += paragraph;
  article.content = huge;
  RenderedPage page = ArticlePageBuilder::feedArticle(inputsFor(article));
  EXPECT_GT(page.html.size(), 20 * 1024 * 1024);

  // 200000 nested divs must not stop the build, and the innermost text still arrives.
  article.content = QString(QStringLiteral("<div>")).repeated(200000) + QStringLiteral("deep");
  page = ArticlePageBuilder::feedArticle(inputsFor(article));
  EXPECT_TRUE(page.html.contains(QLatin1String("deep")));

  // Bytes that are no UTF-8 arrive as replacement characters and stay text.
  article.content = QString::fromUtf8("<p>caf\xc3 \xff\xfe<b>bold</b></p>");
  page = ArticlePageBuilder::feedArticle(inputsFor(article));
  EXPECT_TRUE(page.html.contains(QLatin1String("<b>bold</b>")));
}

}  // namespace
}  // namespace tidewell
