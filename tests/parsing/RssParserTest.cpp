/*
 * Tests RssParser by rendering each parsed feed with dumpFeed and comparing the text, so each case
 * lists its expected fields line by line, with items indented under "item". The clock is fixed, so
 * dates after it count as future. channel wraps a body in an RSS 2.0 document that declares the
 * namespace prefixes the cases use, and parsed reports a failed parse as the parser's error code
 * instead of a dump. Further tests cover the size cap, the lifetime of parsed records, date
 * parsing and how FeedMedia handles its address.
 */
#include "parsing/RssParser.h"

#include <gtest/gtest.h>

#include "tests/parsing/FeedDump.h"

using namespace tidewell;
using namespace tidewell::test;

namespace {

// Fixed parse time: the 2031 channel date in the cases is later than this, so it never becomes the
// feed date.
const QDateTime now(QDate(2024, 6, 1), QTime(0, 0), QTimeZone::utc());

// Returns "error: " followed by the code when parse gives no feed, so both outcomes compare as
// plain strings.
QString parsed(const QByteArray& document, bool autoCorrect = false) {
  RssParser parser(document, autoCorrect, now);
  const std::shared_ptr<FeedData> feed = parser.parse();
  if (!feed) return QStringLiteral("error: %1").arg(parser.error()->code);
  return dumpFeed(*feed);
}

// The namespace URIs are arbitrary single letters; only the prefixes matter to the cases.
QByteArray channel(const QByteArray& body) {
  return "<rss version=\"2.0\" xmlns:sy=\"s\" xmlns:itunes=\"i\" xmlns:content=\"c\" xmlns:atom=\"a\" "
         "xmlns:media=\"m\"><channel>" +
         body + "</channel></rss>";
}

struct Case {
  const char* name;
  QByteArray document;
  const char* expected;
};

}  // namespace

// The expected text lists only the fields the dump prints. An empty string means nothing was set,
// as for the channel that holds only a title.
TEST(RssParser, ReadsChannelAndItemsAsDocumented) {
  // A ttl of 60 minutes becomes refreshInterval 3600 seconds, and a daily period with frequency 2
  // becomes 86400 / 2 = 43200. The frequency counts only when it follows the period, so the
  // reversed order leaves no interval. Relative item links resolve against the channel link, with
  // a scheme-relative one taking https from it, while guid keeps the raw text.
  const Case cases[] = {
      {"channel basics", channel("<link> https://site.example/ </link><language>fr</language><ttl>60</ttl>"),
       "siteUrl: https://site.example/\nrefreshInterval: 3600\nlanguage: fr"},
      {"update period then frequency",
       channel("<sy:updatePeriod>daily</sy:updatePeriod><sy:updateFrequency>2</sy:updateFrequency>"),
       "refreshInterval: 43200"},
      {"frequency before period", channel("<sy:updateFrequency>2</sy:updateFrequency><sy:updatePeriod>daily</sy:updatePeriod>"),
       ""},
      {"relative item links",
       channel("<link>https://site.example/blog/</link><item><link>/a/b</link></item><item><link>//cdn.example/c</link></item>"),
       "siteUrl: https://site.example/blog/\nitem\n  link: https://site.example/a/b\n  guid: /a/b\n"
       "item\n  link: https://cdn.example/c\n  guid: //cdn.example/c"},
      {"mp3 link makes a podcast", channel("<item><link>http://x.example/e.MP3</link></item>"),
       "item\n  link: http://x.example/e.MP3\n  guid: http://x.example/e.MP3\n  podcast: http://x.example/e.MP3\n"
       "  podcastType: audio"},
      {"audio enclosure without podcast traits", channel("<item><enclosure url=\"http://x.example/e\" type=\"audio/mpeg\"/></item>"),
       "item\n  media http://x.example/e type=audio/mpeg"},
      {"icon from a picture in the channel", channel("<image><url>http://x.example/in-image.png</url></image><itunes:image href=\"http://x.example/i.png\"/>"),
       "feedIconUrl: http://x.example/i.png"},
      {"icon from a url in the channel", channel("<url> http://x.example/u.png </url>"), "feedIconUrl: http://x.example/u.png"},
      {"plain description becomes linked content",
       channel("<item><description>See http://a.example/x and https://b.example/y\nnow http://a.example/x</description></item>"),
       "item\n  summary: See http://a.example/x and https://b.example/y\nnow http://a.example/x\n"
       "  content: See <a href=\"http://a.example/x\">http://a.example/x</a> and <a href=\"https://b.example/y\">"
       "https://b.example/y</a><br>now <a href=\"http://a.example/x\">http://a.example/x</a>"},
      {"html description is content as written", channel("<item><description>a &lt;b&gt;b&lt;/b&gt;\nc</description></item>"),
       "item\n  summary: a <b>b</b>\nc\n  content: a <b>b</b>\nc"},
      {"shorter content:encoded does not replace", channel("<item><description>&lt;p&gt;long text&lt;/p&gt;</description><content:encoded>short</content:encoded></item>"),
       "item\n  summary: <p>long text</p>\n  content: <p>long text</p>"},
      {"longer content:encoded replaces", channel("<item><description>&lt;p&gt;x&lt;/p&gt;</description><content:encoded><![CDATA[<p>longer</p>]]></content:encoded></item>"),
       "item\n  summary: <p>x</p>\n  content: <p>longer</p>"},
      {"feed date is the latest date not in the future",
       channel("<pubDate>Tue, 10 Jun 2031 04:00:00 GMT</pubDate><item><pubDate>Tue, 10 Jun 2003 04:00:00 GMT</pubDate></item>"
               "<item><pubDate>Wed, 11 Jun 2003 04:00:00 GMT</pubDate></item>"),
       "pubDate: 2003-06-11T04:00:00Z\nitem\n  pubDate: 2003-06-10T04:00:00Z\nitem\n  pubDate: 2003-06-11T04:00:00Z"},
      {"dc:date only when no pubDate", channel("<item><pubDate>Tue, 10 Jun 2003 04:00:00 GMT</pubDate><dc:date xmlns:dc=\"d\">2003-06-12T00:00:00Z</dc:date></item>"),
       "pubDate: 2003-06-12T00:00:00Z\nitem\n  pubDate: 2003-06-10T04:00:00Z"},
      {"author with a name", channel("<item><author>\n <name> Ann Example </name>\n</author></item>"),
       "item\n  author: Ann Example"},
      {"atom link only without a link", channel("<item><atom:link rel=\"self\" href=\"http://x.example/1\"/></item>"
                                                "<item><link>http://x.example/2</link><atom:link href=\"http://x.example/3\"/></item>"),
       "item\n  link: http://x.example/1\nitem\n  link: http://x.example/2\n  guid: http://x.example/2"},
      {"guid with an address gives the link", channel("<item><guid> http://x.example/g </guid></item>"),
       "item\n  link: http://x.example/g\n  guid:  http://x.example/g "},
      {"no articles", channel("<title>Empty</title>"), ""},
  };
  // The cases also fix these rules: a link ending in .MP3, whatever its letter case, makes the
  // item an audio podcast, while an audio enclosure alone stays plain media. itunes:image wins
  // over image/url for the icon. A plain description gets an anchor for each address and <br> for
  // each newline, while one with markup becomes content as written. content:encoded replaces the
  // description only when it is longer.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The feed date is the latest item date not after the fixed clock, here 2003-06-11. When an
    // item has a dc:date, the item keeps its pubDate while the feed takes the later dc:date.
    // atom:link is used only when the item has no link, and a guid holding an address supplies the
    // link trimmed, while guid keeps its spaces.
    EXPECT_EQ(parsed(c.document).toStdString(), c.expected);
  }
}

// Each bad value is ignored rather than reported: a zero, negative or space-padded frequency, a
// negative ttl, a ttl whose seconds overflow 64 bits, one too long to read at all, and an unknown
// period. Where a valid ttl of 30 came first, its 1800 seconds stay.
TEST(RssParser, UnusableIntervalsLeaveTheIntervalUnchanged) {
  const Case cases[] = {
      {"frequency zero", channel("<sy:updatePeriod>hourly</sy:updatePeriod><sy:updateFrequency>0</sy:updateFrequency>"), ""},
      {"negative frequency", channel("<sy:updatePeriod>hourly</sy:updatePeriod><sy:updateFrequency>-2</sy:updateFrequency>"), ""},
      {"frequency with spaces", channel("<sy:updatePeriod>hourly</sy:updatePeriod><sy:updateFrequency> 2</sy:updateFrequency>"), ""},
      {"negative ttl", channel("<ttl>30</ttl><ttl>-5</ttl>"), "refreshInterval: 1800"},
      {"ttl overflowing seconds", channel("<ttl>30</ttl><ttl>9223372036854775807</ttl>"), "refreshInterval: 1800"},
      {"ttl beyond 64 bits", channel("<ttl>99999999999999999999</ttl>"), ""},
      {"unknown period", channel("<sy:updatePeriod>fortnightly</sy:updatePeriod><sy:updateFrequency>1</sy:updateFrequency>"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parsed(c.document).toStdString(), c.expected);
  }
}

// The title loses its inline tags. A description with child elements keeps its inner markup as
// written, including the &amp; entity and the attribute, in both summary and content.
TEST(RssParser, DescriptionWithChildElementsKeepsItsWholeMarkup) {
  EXPECT_EQ(parsed(channel("<item><title>A <i>big</i> day</title>"
                           "<description>Intro &amp; <p class=\"x\">para <b>bold</b></p><br/>tail</description></item>"))
                .toStdString(),
            "item\n  title: A big day\n  summary: Intro &amp; <p class=\"x\">para <b>bold</b></p><br/>tail\n"
            "  content: Intro &amp; <p class=\"x\">para <b>bold</b></p><br/>tail");
}

// With auto-correction, the blank lines before the XML declaration and the bare ampersand are
// tolerated. Without it the same document fails, and without the blank lines it fails with a
// different code, leaving only the ampersand at fault.
TEST(RssParser, AutoCorrectionCleansOnlyWhenAskedTo) {
  const QByteArray document = "\n\n<?xml version=\"1.0\"?>\n" + channel("<item><title>Tom & Jerry</title></item>") + "\n";
  EXPECT_EQ(parsed(document, true).toStdString(), "item\n  title: Tom & Jerry");
  EXPECT_EQ(parsed(document, false).toStdString(), "error: 64");
  EXPECT_EQ(parsed(channel("<item><title>Tom & Jerry</title></item>"), false).toStdString(), "error: 68");
}

// Appending maximumDocumentSize spaces to a non-empty document puts it over the cap whatever the
// cap is. The parse then returns null and sets the parser's error domain and too-large code.
TEST(RssParser, RefusesDocumentsOverTheSizeCap) {
  QByteArray huge = channel("<title>x</title>");
  huge.append(QByteArray(Parser::maximumDocumentSize, ' '));
  RssParser parser(huge);
  EXPECT_EQ(parser.parse(), nullptr);
  ASSERT_TRUE(parser.error());
  EXPECT_EQ(parser.error()->domain, Parser::errorDomain);
  EXPECT_EQ(parser.error()->code, Parser::documentTooLargeCode);
}

// The feed is a shared pointer that stays valid after its parser is destroyed at the end of the
// block.
TEST(RssParser, RecordsOutliveTheirParser) {
  std::shared_ptr<FeedData> feed;
  {
    RssParser parser(channel("<item><title>kept</title></item>"));
    feed = parser.parse();
  }
  ASSERT_TRUE(feed);
  ASSERT_EQ(feed->items.size(), 1u);
  EXPECT_EQ(feed->items[0]->title, "kept");
  // parseDate accepts surrounding spaces and a time without seconds, and reads a date with no zone
  // as UTC.
  EXPECT_EQ(RssParser::parseDate(" Tue, 10 Jun 2003 04:00 "),
            QDateTime(QDate(2003, 6, 10), QTime(4, 0), QTimeZone::utc()));
}

// A raw address is percent-encoded, the space as %20 and ü as its UTF-8 bytes %C3%BC. An address
// already encoded keeps its %20 rather than being encoded twice, and a missing width or height
// becomes 0.
TEST(FeedMedia, NormalisesItsAddressAndDefaultsItsSize) {
  const FeedMedia spaced("http://x.example/a b.jpg?q=ü", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false);
  EXPECT_EQ(spaced.url, "http://x.example/a%20b.jpg?q=%C3%BC");
  EXPECT_EQ(spaced.width, 0);
  EXPECT_EQ(spaced.height, 0);
  const FeedMedia escaped("http://x.example/a%20b", QStringLiteral("t"), QStringLiteral("image/png"), 3, 4, true);
  EXPECT_EQ(escaped.url, "http://x.example/a%20b");
  EXPECT_EQ(escaped.width, 3);
  EXPECT_TRUE(escaped.embedded);
}
