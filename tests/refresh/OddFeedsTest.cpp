/*
 * Checks that feeds with one quirk each (an oversized body as CDATA, escaped text or JSON, a
 * control character or NUL in a title, or invalid UTF-8) still have their good articles stored,
 * with oversized bodies cut at the body limit. Each quirk's fixture file gets a date and an
 * optional large body substituted in. It is served from one loopback server and added as a feed. A
 * single download run covers all the feeds. Stored articles are then matched by guid against the
 * expected title and content.
 */
#include "parsing/FeedItemLimits.h"
#include "tests/refresh/FeedDownloadFixture.h"
#include "tests/support/LoopbackHttpServer.h"

#include <map>

namespace tidewell::test {
namespace {

using OddFeedsTest = FeedDownloadFixture;

// Reads a file from the test data folder, returning an empty array when it cannot be opened, so
// the emptiness check below fails and names the fixture.
QByteArray fixture(const char* name) {
  QFile file(QStringLiteral(TIDEWELL_TEST_DATA "/") + QLatin1String(name));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What one stored article should hold, keyed by guid in each quirk's expectations.
struct Kept {
  QString title;
  QString content;
};

// Each feed has a quirk that used to cost it all its articles, or that reached the
// store as it came. The large bodies are written into their fixtures here.
TEST_F(OddFeedsTest, FeedsWithAQuirkAreStoredWithTheirGoodArticles) {
  // An hour in the past, written into every fixture's date placeholder: ISO format for JSON feeds,
  // RFC 822 for RSS.
  const QDateTime published = QDateTime::currentDateTimeUtc().addSecs(-3600);
  // 21 bytes of UTF-8, so that the body's bound falls inside a character.
  const QByteArray unit = "<p>\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC</p>\n\n";
  // 33 bytes, and it unescapes to the same text as unit, so the stored body matches the CDATA
  // case.
  const QByteArray escapedUnit = "&lt;p&gt;\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC&lt;/p&gt;\n\n";
  // The JSON escapes \n\n decode to two newlines, so once parsed each repeat equals unit.
  const QByteArray jsonUnit = "<p>\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC</p>\\n\\n";
  // With 8 bytes left after the whole units, "<p>" takes 3 and the next character takes 3 more.
  // The one after would need 9 in all, which exceeds 8, so it is dropped.
  ASSERT_EQ(FeedItemLimits::bodyBytes % size_t(unit.size()), 8u);
  // Number of complete 21-byte units that fit inside the body limit.
  const qsizetype wholeUnits = qsizetype(FeedItemLimits::bodyBytes / size_t(unit.size()));
  // The whole units, then "<p>" and the one character that fits whole.
  const QString keptBody = QString::fromUtf8(unit.repeated(wholeUnits) + "<p>\xE2\x82\xAC");

  // One case: the fixture file, the feed type given to addFeed, the text that replaces the body
  // placeholder (empty for quirks that need none), and the expected articles by guid.
  struct Quirk {
    const char* fixture;
    const char* type;
    QByteArray body;
    std::map<QString, Kept> articles;
  };
  // Shared by both RSS oversized-body fixtures: the long article is cut, and its neighbours
  // survive unchanged.
  const std::map<QString, Kept> tideArticles = {
      {"before", {"Before the long one", "<p>A short article.</p>"}},
      {"long", {"The long one", keptBody}},
      {"after", {"After the long one", "<p>Another short article.</p>"}},
  };
  // Repeat counts: 12,000,000 / 21 = 571,428 units; 20,000,000 / 33 = 606,060 units; the JSON body
  // has 3,000,000 / 21 = 142,857 units.
  const Quirk quirks[] = {
      // Over libxml2's limit for one section, 10 MB.
      {"rss20-huge-cdata-description.xml", "rss", unit.repeated(12'000'000 / unit.size()), tideArticles},
      {"rss20-huge-escaped-description.xml", "rss", escapedUnit.repeated(20'000'000 / escapedUnit.size()),
       tideArticles},
      {"rss20-control-character-in-title.xml",
       "rss",
       {},
       {{"ebb", {"Ebb[0m tide", "<p>Low water at noon.</p>"}},
        {"flood", {"Flood tide", "<p>High water at six.</p>"}}}},
      {"json-feed-nul-in-title.json",
       "json",
       {},
       {{"nul", {"Low water", "<p>Ebb and flow</p>"}}, {"plain", {"High water", "Flood at six."}}}},
      {"json-feed-huge-content.json",
       "json",
       jsonUnit.repeated(3'000'000 / unit.size()),
       {{"long", {"The long one", keptBody}}, {"plain", {"High water", "Flood at six."}}}},
      {"json-feed-invalid-utf8.json",
       "json",
       {},
       {{"latin1",
         {QString::fromUtf8("Caf\xEF\xBF\xBD by the quay"),
          QString::fromUtf8("<p>Written in Latin-1 by mistake: na\xEF\xBF\xBDve.</p>")}},
        {"plain", {"High water", "Flood at six."}}}},
  };

  LoopbackHttpServer server;
  std::vector<ObjectID> feeds;
  for (const Quirk& quirk : quirks) {
    QByteArray document = fixture(quirk.fixture);
    ASSERT_FALSE(document.isEmpty()) << quirk.fixture;
    const bool json = QByteArray(quirk.type) == "json";
    // Placeholders are replaced in the raw bytes before serving, so each feed's dates parse as
    // recent.
    document.replace("@DATE@", (json ? published.toString(Qt::ISODate) : rfc822(published)).toUtf8());
    document.replace("@BODY@", quirk.body);
    const QString path = QStringLiteral("/") + QLatin1String(quirk.fixture);
    server.setReply(path, {200, {}, document});
    // Feeds are added in quirk order, so feeds[i] below pairs with quirks[i].
    feeds.push_back(
        addFeed({QLatin1String(quirk.fixture), server.url(path).toString(), QLatin1String(quirk.type)}));
  }
  // A single run downloads every feed, so one quirk cannot hide behind a separate run.
  ASSERT_TRUE(runDownloads());

  for (size_t i = 0; i < std::size(quirks); ++i) {
    SCOPED_TRACE(quirks[i].fixture);
    const std::vector<StoredArticle> stored = articles(feeds[i]);
    // Together with the guid lookup below, the matching count means each stored article is
    // expected and no expected one is missing.
    ASSERT_EQ(stored.size(), quirks[i].articles.size());
    for (const StoredArticle& article : stored) {
      SCOPED_TRACE(article.guid.toStdString());
      const auto expected = quirks[i].articles.find(article.guid);
      ASSERT_NE(expected, quirks[i].articles.end());
      EXPECT_EQ(article.title, expected->second.title);
      // Compared as a flag: a failing comparison would print megabytes.
      EXPECT_TRUE(article.content == expected->second.content)
          << article.content.size() << " characters, expected " << expected->second.content.size();
    }
  }
}

}  // namespace
}  // namespace tidewell::test
