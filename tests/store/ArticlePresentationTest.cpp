/*
 * Tests how an article's presentation is derived: poster and picture addresses, video addresses,
 * the reader header bar, the web font import rule, relative day headings and the user activity
 * record. The picture test runs a table of cases. Each case inserts an Item and its Media rows
 * into one store and compares four results. Tests that read preferences use a fixture whose set
 * records every defaults key it writes. Its destructor removes those keys and resets theme and
 * dark mode, so a later test starts from the defaults.
 */
#include "platform/defaults/UserDefaults.h"
#include "store/ArticlePresentation.h"
#include "store/Channel.h"
#include "store/Item.h"
#include "store/Media.h"
#include "store/ViewState.h"
#include "tests/store/StoreTestStack.h"

#include <gtest/gtest.h>

namespace tidewell::test {
namespace {

using namespace StorageCommon;

// Inputs are the poster, untyped media addresses, item kind, reader text and content. Expected
// results are posterURL, hasImage, imageURLs and videoURLs. typedMedias pairs an address with its
// declared type, and it and videoURLs default to empty so most rows can leave them out.
struct PictureCase {
  const char* name;
  std::optional<QString> poster;
  QStringList medias;
  std::optional<qint64> type;
  std::optional<QString> reader;
  std::optional<QString> content;
  std::optional<QString> posterURL;
  bool hasImage;
  QStringList imageURLs;
  QList<std::pair<QString, QString>> typedMedias = {};  // address, type
  QStringList videoURLs = {};
};

TEST(ArticlePresentationTest, PicturesOfAnArticle) {
  StoreTestStack store;
  const QString picture = QStringLiteral("https://example.org/a.jpg");
  const QString other = QStringLiteral("https://example.org/b.png");
  const QString img = QStringLiteral("<p>x <img src=\"%1\"></p>");
  // In the first row the poster ends in an upper-case .MP4 before a query and still counts as a
  // media file. posterURL therefore skips it and the mp3 row, and takes the first picture among
  // the media rows.
  const PictureCase cases[] = {
      {"a video poster falls through to the media rows",
       "https://example.org/clip.MP4?t=1",
       {"https://example.org/sound.mp3", picture},
       {},
       {},
       {},
       picture,
       true,
       {picture}},
      {"a poster is decoded",
       "https://example.org/a.jpg?x=1&amp;y=2",
       {},
       {},
       {},
       {},
       "https://example.org/a.jpg?x=1&y=2",
       true,
       {"https://example.org/a.jpg?x=1&y=2"}},
      {"a status without poster takes no picture from its HTML",
       {},
       {},
       14,
       {},
       img.arg(picture),
       {},
       true,
       {picture}},
      {"a status keeps its poster", other, {}, 14, {}, img.arg(picture), other, true, {other, picture}},
      {"kinds 10 to 12 have no image from their HTML",
       {},
       {},
       11,
       {},
       img.arg(picture),
       {},
       false,
       {picture}},
      {"the reader text comes before the content",
       {},
       {},
       {},
       img.arg(other),
       img.arg(picture),
       other,
       true,
       {other}},
      {"a bare srcset in the reader text is an image",
       {},
       {},
       {},
       "<img srcset=\"\">",
       "<p>text</p>",
       {},
       true,
       {}},
      {"nothing", {}, {}, {}, {}, "<p>text</p>", {}, false, {}},
      {"duplicates and media files are left out",
       picture,
       {picture, "https://example.org/v.m3u8"},
       {},
       {},
       img.arg(picture) + img.arg(other),
       picture,
       true,
       {picture, other},
       {},
       {"https://example.org/v.m3u8"}},
      {"a video enclosure is a video, by its type or by its address, never a picture",
       {},
       {"https://example.org/clip.webm", "https://example.org/trailer.ogv?s=2"},
       {},
       {},
       {},
       "https://example.org/still",
       true,
       {"https://example.org/still"},
       {{"https://example.org/stream?id=7", "video/mp4"},
        {"https://example.org/still", "image/jpeg"},
        {"https://example.org/talk", "audio/mpeg"},
        {"https://example.org/stream?id=7", "video/mp4"}},
       {"https://example.org/clip.webm", "https://example.org/stream?id=7",
        "https://example.org/trailer.ogv?s=2"}},
  };
  // Every row uses the same store. Media are tied to their own item through setMediaItem, so
  // earlier rows do not feed later ones.
  for (const PictureCase& row : cases) {
    SCOPED_TRACE(row.name);
    auto* item = store.view().insertNewObject<Item>(Item::entity());
    item->setPoster(row.poster);
    item->setType(row.type);
    item->setReader(row.reader);
    item->setContent(row.content);
    for (const QString& url : row.medias) {
      auto* media = store.view().insertNewObject<Media>(Media::entity());
      media->setUrl(url);
      media->setMediaItem(item);
    }
    for (const auto& [url, type] : row.typedMedias) {
      auto* media = store.view().insertNewObject<Media>(Media::entity());
      media->setUrl(url);
      media->setType(type);
      media->setMediaItem(item);
    }
    // Posters are HTML-decoded, so &amp; becomes &. Kind 14 takes no poster from its HTML but
    // keeps its own. When reader text is present, it replaces the content as the picture source.
    EXPECT_EQ(posterURL(*item), row.posterURL);
    // Kind 11 lists the HTML picture but hasImage is false. A bare srcset in the reader text makes
    // hasImage true with no address at all.
    EXPECT_EQ(hasImage(*item), row.hasImage);
    // The list starts with the poster and adds HTML pictures in order. Duplicates and media files
    // are dropped: in the duplicates row the picture appears as poster, media and HTML but once in
    // the list, and the m3u8 goes to the videos instead.
    EXPECT_EQ(imageURLs(*item), row.imageURLs);
    // An article's media are a set: their order is none.
    QStringList videos = videoURLs(*item);
    videos.sort();
    EXPECT_EQ(videos, row.videoURLs);
  }
}

class PreferencesTest : public ::testing::Test {
 protected:
  ~PreferencesTest() override {
    // Removes every key written through set and restores theme 0 and light appearance, so no
    // preference reaches a later test.
    for (const QString& key : written) UserDefaults::standard().removeObjectForKey(key);
    setTheme(0, false);
    setDarkMode(false);
  }
  void set(const char* key, const QVariant& value) {
    // The key is recorded before the write, so even a test that fails afterwards has it removed.
    written << QString::fromLatin1(key);
    UserDefaults::standard().setObject(value, QString::fromLatin1(key));
  }
  QStringList written;
};

using ReaderHeaderTest = PreferencesTest;

TEST_F(ReaderHeaderTest, OnlyWebLinksMakeABarAndTheyAreEscaped) {
  const QString page =
      QStringLiteral("<style>#feed_header_section { /*!!*/ color: red }</style><!--bar--><h1>T</h1>");
  // None of these is an http or https link, so the page comes back unchanged with no bar inserted.
  for (const char* link : {"javascript:alert(1)//example.org", "not a link", "file:///etc/passwd",
                           "data:text/html,<script>x</script>", "mailto:someone@example.org"})
    EXPECT_EQ(readerHeaderHTML(page, QStringLiteral("<!--bar-->"), QString::fromLatin1(link)), page) << link;

  set("defaultArticleWidth", 700);
  // Theme 1 already gives the dim border and white link without dark appearance.
  setTheme(1, false);
  const QString withBar =
      readerHeaderHTML(page, QStringLiteral("<!--bar-->"), QStringLiteral("https://Example.org/a?x=1&y=2'"));
  EXPECT_EQ(withBar,
            QStringLiteral(
                "<style>#feed_header_section { color: red }</style>"
                "<div style=\"max-width:700px;margin:0 auto;background-color:rgba(222,222,222,0.22);"
                "border-bottom: 1px solid;line-height: 1.5em;border-bottom-color:dimgray;font-size:0.9em;"
                "\"><a href=\"https://Example.org/a?x=1&amp;y=2&#39;\" "
                "style=\"text-decoration:none;color:white;\"><div style=\"padding-left:4px;margin:0;\">"
                "<span style=\"display:inline-block;-webkit-transform:matrix(-1,0,0,1,0,0);\">\u238B</span> "
                "example.org</div></a></div><!--bar--><h1>T</h1>"));
}

TEST_F(ReaderHeaderTest, ColoursFollowTheThemeAndAppearance) {
  const struct {
    unsigned theme;
    bool dark;
    const char* border;
    const char* linkColour;
  } cases[] = {{0, false, "lightgray;", "dimgray;"}, {1, true, "dimgray;", "white;"},
               {2, true, "dimgray;", "white;"},      {5, true, "dimgray;", "white;"},
               {2, false, "lightgray;", "dimgray;"}, {3, true, "lightgray;", "dimgray;"}};
  // Themes 0 and 3, and theme 2 in light appearance, give a lightgray border and dimgray link.
  // Themes 1, 2 and 5 in dark appearance give dimgray and white.
  for (const auto& row : cases) {
    setTheme(row.theme, false);
    setDarkMode(row.dark);
    const QString bar =
        readerHeaderHTML(QStringLiteral("@"), QStringLiteral("@"), QStringLiteral("http://a.example/"));
    // With no defaultArticleWidth set, the bar is 678px wide.
    EXPECT_TRUE(bar.contains(QStringLiteral("max-width:678px;"))) << row.theme;
    EXPECT_TRUE(bar.contains(QStringLiteral("border-bottom-color:") + QLatin1String(row.border)))
        << row.theme;
    EXPECT_TRUE(bar.contains(QStringLiteral("text-decoration:none;color:") + QLatin1String(row.linkColour)))
        << row.theme << row.dark;
  }
}

using WebFontTest = PreferencesTest;

// The body family always lists 300,500,600,700,700i plus its weight in italic, and the plain
// weight when it is not listed yet: 400 adds 400,400i, but 500 adds only 500i. A title weight is
// appended to the body family when it uses the system font for titles or headers.
TEST_F(WebFontTest, ImportsTheChosenFamiliesWithTheirWeights) {
  const QString start = QStringLiteral("@import url('https://fonts.googleapis.com/css?family=");
  const QString subsets =
      QStringLiteral("&subset=cyrillic,cyrillic-ext,devanagari,greek,greek-ext,latin-ext,thai,vietnamese');");
  const struct {
    const char* name;
    QVariantMap preferences;
    const char* families;
  } cases[] = {
      {"defaults", {}, "San+Francisco:300,500,600,700,700i,300i"},
      {"body weight 400", {{"defaultFontWeight", 400}}, "San+Francisco:300,500,600,700,700i,400,400i"},
      {"body weight 500", {{"defaultFontWeight", 500}}, "San+Francisco:300,500,600,700,700i,500i"},
      {"title weight added to the body family",
       {{"defaultTitleFontWeight", 800}, {"defaultUseSystemFontForTitle", true}},
       "San+Francisco:300,500,600,700,700i,300i,800"},
      {"title family for titles",
       {{"defaultTitleFontName", "Open Sans"},
        {"defaultUseSystemFontForTitle", true},
        {"defaultFontName", "Lora"}},
       "Lora:300,500,600,700,700i,300i|Open+Sans:300,700"},
      {"title family for headers",
       {{"defaultTitleFontName", "Open Sans"},
        {"defaultUseSystemFontForHeaders", true},
        {"defaultTitleFontWeight", 900}},
       "San+Francisco:300,500,600,700,700i,300i,900|Open+Sans:300,500,600,700"},
      {"a family name cannot leave the rule",
       {{"defaultFontName", "Evil');}body{x:url('"}},
       "Evil%27%29%3B%7Dbody%7Bx%3Aurl%28%27:300,500,600,700,700i,300i"},
  };
  for (const auto& row : cases) {
    for (auto it = row.preferences.begin(); it != row.preferences.end(); ++it)
      set(qPrintable(it.key()), it.value());
    EXPECT_EQ(webFontImportCSS(), start + QLatin1String(row.families) + subsets) << row.name;
    // Each row's keys are removed before the next row, so its preferences never carry over.
    for (const QString& key : written) UserDefaults::standard().removeObjectForKey(key);
  }
}

TEST(RelativeDateTextTest, TheHeadingOfADayIsMadeOnceAndMadeAgainTheNextDay) {
  const QDate day(2024, 5, 14);
  const QDateTime morning(day, QTime(9, 0));
  const QDateTime evening(day, QTime(18, 0));
  // The article is from the same calendar day as now, so the heading is Today.
  EXPECT_EQ(relativeDateText(morning, QDateTime(day, QTime(20, 0))), QStringLiteral("Today"));
  // Injects a heading for the current day. The evening call on the same day returns it, showing
  // the text is read back rather than made again.
  setRelativeDateCache(QStringLiteral("cached"));
  EXPECT_EQ(relativeDateText(evening, QDateTime(day, QTime(23, 0))), QStringLiteral("cached"));
  // After midnight the same articles are yesterday's.
  EXPECT_EQ(relativeDateText(evening, QDateTime(day.addDays(1), QTime(0, 5))), QStringLiteral("Yesterday"));
  // Both articles are from the same day, so both read Yesterday once now is past midnight.
  EXPECT_EQ(relativeDateText(morning, QDateTime(day.addDays(1), QTime(0, 6))), QStringLiteral("Yesterday"));
}

TEST(UserActivityTest, NamesTheArticleItsFeedAndItsState) {
  StoreTestStack store;
  auto* feed = store.view().insertNewObject<Channel>(Channel::entity());
  feed->setGuid(QStringLiteral("feed-guid"));
  auto* item = store.view().insertNewObject<Item>(Item::entity());
  item->setItemChannel(feed);
  item->setIdentifier(QStringLiteral("id-1"));
  item->setGuid(QStringLiteral("guid-1"));
  item->setLink(QStringLiteral("https://example.org/story"));
  const QDateTime read = QDateTime::currentDateTime();
  item->setRead(read);

  // The item identifier serves as both target and persistent identifier, and the link as the web
  // page URL. userInfo carries the guid, identifier, feed guid and read date, with No title
  // standing in for a missing title.
  const UserActivity activity = userActivity(*item);
  EXPECT_EQ(activity.activityType, QStringLiteral("quorvik.tidewell.openFeed"));
  EXPECT_EQ(activity.targetContentIdentifier, QStringLiteral("id-1"));
  EXPECT_EQ(activity.persistentIdentifier, QStringLiteral("id-1"));
  EXPECT_EQ(activity.webpageURL, QUrl(QStringLiteral("https://example.org/story")));
  EXPECT_EQ(activity.userInfo, QVariantMap({{"guid", "guid-1"},
                                            {"identifier", "id-1"},
                                            {"title", "No title"},
                                            {"channelGuid", "feed-guid"},
                                            {"read", read}}));

  // A scheme other than http or https leaves the web page URL empty.
  item->setLink(QStringLiteral("httpx://example.org/story"));
  EXPECT_TRUE(userActivity(*item).webpageURL.isEmpty());
}

}  // namespace
}  // namespace tidewell::test
