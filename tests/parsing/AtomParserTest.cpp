/*
 * Drives AtomParser over small Atom documents and compares a text dump of the result, or the
 * reader's error code, with an expected string. Each case wraps its body in a feed element that
 * declares the Atom and Media RSS namespaces, and a fixed clock is passed in so that checks
 * against the present stay stable. The cases cover which links, dates, authors and bodies are
 * taken, how malformed XML fails, link resolution before parsing, and a very long body of child
 * elements that is cut to FeedItemLimits::bodyBytes without disturbing the entries after it.
 */
#include "parsing/AtomParser.h"
#include "parsing/FeedItemLimits.h"

#include <gtest/gtest.h>

#include "tests/parsing/FeedDump.h"

using namespace tidewell;
using namespace tidewell::test;

namespace {

// Fixed present for the parser: the feed's updated date of 2030 in the table lies after it and is
// expected to be skipped.
const QDateTime now(QDate(2024, 6, 1), QTime(0, 0), QTimeZone::utc());

QString parsed(const QByteArray& document) {
  AtomParser parser(document, now);
  const std::shared_ptr<FeedData> feed = parser.parse();
  // A failed parse becomes "error: N", so a case can expect the error code in place of a dump.
  if (!feed) return QStringLiteral("error: %1").arg(parser.error()->code);
  return dumpFeed(*feed);
}

QByteArray feed(const QByteArray& body) {
  // Declaring the media prefix here lets any case use media:group, media:thumbnail and
  // media:description without its own declaration.
  return "<feed xmlns=\"http://www.w3.org/2005/Atom\" xmlns:media=\"http://search.yahoo.com/mrss/\">" + body +
         "</feed>";
}

// The name labels failures through SCOPED_TRACE; expected is the whole dump, which is empty when
// nothing is reported.
struct Case {
  const char* name;
  QByteArray document;
  const char* expected;
};

}  // namespace

TEST(AtomParser, ReadsFeedsAndEntriesAsDocumented) {
  // Worked outcomes from the table: rel compares without case ("Alternate"), a lone enclosure
  // becomes the link and is resolved against the site, and an unreadable height prints as 0
  // (640x0); "2020-02-01T00:00:00.5+01:00" dumps as 2020-01-31T23:00:00Z; an author name beats a
  // source title; media:description turns URLs into anchors and a line feed into br, but yields to
  // content when both exist.
  const Case cases[] = {
      {"alternate link is the site", feed("<link rel=\"self\" href=\"https://s.example/feed\"/><link rel=\"Alternate\" href=\"https://s.example/\"/>"),
       "siteUrl: https://s.example/"},
      {"feed link without rel", feed("<link href=\"https://s.example/\"/>"), ""},
      {"enclosure alone serves as link",
       feed("<link rel=\"alternate\" href=\"https://s.example/\"/><entry><link rel=\"enclosure\" type=\"video/mp4\" "
            "href=\"/v.mp4\" width=\"640\" height=\"x\"/></entry>"),
       "siteUrl: https://s.example/\nitem\n  link: https://s.example/v.mp4\n  media https://s.example/v.mp4 type=video/mp4 640x0"},
      {"enclosure without type", feed("<entry><link rel=\"enclosure\" href=\"http://x.example/a\"/></entry>"),
       "item\n  link: http://x.example/a"},
      {"related then alternate",
       feed("<entry><link rel=\"related\" href=\"http://x.example/r\"/><link rel=\"alternate\" href=\"http://x.example/a\"/></entry>"),
       "item\n  link: http://x.example/a\n  related: http://x.example/r"},
      {"published wins over updated",
       feed("<entry><updated>2020-01-02T00:00:00Z</updated><published>2020-01-01T00:00:00Z</published></entry>"
            "<entry><updated>2020-01-03T00:00:00Z</updated></entry>"),
       "pubDate: 2020-01-02T00:00:00Z\nitem\n  pubDate: 2020-01-01T00:00:00Z\nitem\n  pubDate: 2020-01-03T00:00:00Z"},
      {"future feed date skipped",
       feed("<updated>2030-01-01T00:00:00Z</updated><entry><updated>yesterday</updated></entry>"
            "<entry><published>2020-02-01T00:00:00.5+01:00</published></entry>"),
       "pubDate: 2020-01-31T23:00:00Z\nitem\nitem\n  pubDate: 2020-01-31T23:00:00Z"},
      {"source title then author name",
       feed("<entry><source><title>From &lt;b&gt;Elsewhere&lt;/b&gt;</title></source><author><name>Real</name></author></entry>"
            "<entry><source><title>Only Source</title></source></entry>"),
       "item\n  author: Real\nitem\n  author: Only Source"},
      {"contributor name is no author", feed("<entry><contributor><name>Helper</name></contributor></entry>"), "item"},
      {"video thumbnail and description",
       feed("<entry><media:group><media:thumbnail url=\"http://v.example/t.jpg\" width=\"480\" height=\"360\"/>"
            "<media:description>Watch http://v.example/w\nnow</media:description></media:group></entry>"
            "<entry><media:description>plain</media:description><content type=\"html\">&lt;p&gt;real&lt;/p&gt;</content></entry>"),
       "item\n  content: Watch <a href=\"http://v.example/w\">http://v.example/w</a><br>now\n"
       "  media http://v.example/t.jpg 480x360\nitem\n  content: <p>real</p>"},
      {"prefixed atom elements", "<a:feed xmlns:a=\"http://www.w3.org/2005/Atom\"><a:entry><a:title>x</a:title></a:entry></a:feed>",
       ""},
      {"empty title stays absent", feed("<entry><title> </title><id>i</id></entry>"), "item\n  guid: i"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parsed(c.document).toStdString(), c.expected);
  }
}

TEST(AtomParser, MalformedDocumentsFailWithTheReadersError) {
  // An unescaped ampersand and an unclosed entry each fail the whole parse; the codes are the
  // reader's own, compared as given.
  EXPECT_EQ(parsed(feed("<entry><title>AT&T</title></entry>")).toStdString(), "error: 23");
  EXPECT_EQ(parsed(feed("<entry>")).toStdString(), "error: 76");
}

TEST(AtomParser, ResolvesLinksAgainstTheSite) {
  // Built without a clock argument, unlike the other tests.
  AtomParser parser(feed("<link rel=\"alternate\" href=\"ftp://s.example/dir/\"/>"));
  EXPECT_EQ(parser.resolveLink("/x"), "/x");  // no parse yet: no site address
  ASSERT_TRUE(parser.parse());
  // parseDate is static: the .25 fraction becomes 250 ms and the +01:00 offset is taken off, so
  // 18:30:02 local is 17:30:02 UTC.
  EXPECT_EQ(AtomParser::parseDate("2003-12-13T18:30:02.25+01:00"),
            QDateTime(QDate(2003, 12, 13), QTime(17, 30, 2, 250), QTimeZone::utc()));
}

// A body written as child elements is bounded as it is read, like one written as
// text; the bound leaves the elements' nesting as it was, so the entries that
// follow are read as before.
TEST(AtomParser, ABodyOfChildElementsStopsAtTheBoundAndTheFeedReadsOn) {
  // At 36 bytes a paragraph this is 3.6 million bytes, which the checks below need to run past the
  // body bound.
  const QByteArray paragraphs = QByteArray("<p class=\"tide\">Low <b>water</b></p>").repeated(100'000);
  // The title follows the long content, so it is only found if reading resumes correctly after the
  // cut.
  AtomParser parser(feed("<entry><id>long</id><content type=\"xhtml\"><div>" + paragraphs +
                         "</div></content><title>Long</title></entry>"
                         "<entry><id>next</id><title>Next</title><content>short</content></entry>"),
                    now);
  const std::shared_ptr<FeedData> parsedFeed = parser.parse();
  ASSERT_TRUE(parsedFeed);
  ASSERT_EQ(parsedFeed->items.size(), 2u);
  const FeedItem& longEntry = *parsedFeed->items[0];
  ASSERT_TRUE(longEntry.content);
  // The kept prefix shows the serialised markup, including attributes and nested tags, as written.
  EXPECT_TRUE(longEntry.content->startsWith(QStringLiteral("<div><p class=\"tide\">Low <b>water</b></p>")));
  // Together with the next check this places the cut within 64 units of the bound; the text is
  // ASCII, so UTF-8 bytes and QChar units are equal.
  EXPECT_LE(size_t(longEntry.content->toUtf8().size()), FeedItemLimits::bodyBytes);
  EXPECT_GT(size_t(longEntry.content->size()), FeedItemLimits::bodyBytes - 64);
  EXPECT_EQ(longEntry.title, QStringLiteral("Long"));
  // The second entry is read whole, showing the bound did not upset the nesting that follows.
  EXPECT_EQ(parsedFeed->items[1]->guid, QStringLiteral("next"));
  EXPECT_EQ(parsedFeed->items[1]->content, QStringLiteral("short"));
}
