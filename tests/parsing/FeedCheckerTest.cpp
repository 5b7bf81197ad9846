/*
 * Checks what FeedChecker reports from a document's head: format, updated date, title,
 * description, link and icon. Each test makes a fresh checker and calls check on raw bytes; the
 * constructor flag decides whether leading whitespace before the XML declaration is trimmed. The
 * cases show that reading stops at the second RSS item, that a title is reduced to text while a
 * description keeps its child markup, that Atom needs its namespace, and that the first picture in
 * the channel becomes the icon.
 */
#include "parsing/FeedChecker.h"

#include <gtest/gtest.h>

#include <QTimeZone>

using namespace tidewell;

namespace {

// Whole-hour UTC instants, matching how the checker's dates compare in the expectations.
QDateTime utc(int year, int month, int day, int hour = 0) {
  return QDateTime(QDate(year, month, day), QTime(hour, 0), QTimeZone::utc());
}

}  // namespace

TEST(FeedChecker, RssHeadIsReadUpToTheSecondItem) {
  // The document breaks inside the second item: a checker that read on would
  // never reach the end and would leave the date absent.
  const QByteArray document =
      "<rss><channel><title>News &amp; &lt;b&gt;Views&lt;/b&gt;</title>"
      "<description><![CDATA[All <i>the</i> news]]></description>"
      "<lastBuildDate>Wed, 11 Jun 2003 05:00:00 GMT</lastBuildDate><pubDate>Tue, 10 Jun 2003 04:00:00 GMT</pubDate>"
      "<item><title>first</title></item><item><title>second &</title>";
  const FeedCheckResult result = FeedChecker().check(document);
  EXPECT_EQ(result.feedFormat, FeedFormat::rss);
  // lastBuildDate (05:00 on the 11th) is reported rather than pubDate (04:00 on the 10th).
  EXPECT_EQ(result.updatedDate, utc(2003, 6, 11, 5));
  // Entities are decoded and the escaped b tags that result are dropped from the title.
  EXPECT_EQ(result.title, "News & Views");
  // CDATA content keeps its tags as written.
  EXPECT_EQ(result.description, "All <i>the</i> news");
  EXPECT_FALSE(result.link);
}

TEST(FeedChecker, ChildElementsAreTextOfTheirTitleAndDescription) {
  const QByteArray document =
      "<rss><channel><title>Example <b>RSS</b> &amp; more</title>"
      "<description>Daily <b class=\"x\">news</b><br/> &amp; views</description>"
      "<item><title>one</title></item></channel></rss>";
  const FeedCheckResult result = FeedChecker().check(document);
  // Child elements of the title contribute only their text.
  EXPECT_EQ(result.title, "Example RSS & more");
  // The description keeps its children as markup, written back with attributes, a self-closed br
  // and the ampersand escaped again.
  EXPECT_EQ(result.description, "Daily <b class=\"x\">news</b><br/> &amp; views");
}

TEST(FeedChecker, FormatsAndDatesByDocument) {
  struct Case {
    const char* name;
    QByteArray document;
    FeedFormat format;
    std::optional<QDateTime> updated;
  };
  // Worked outcomes: a feed element without the Atom namespace stays unidentified, rdf:RDF counts
  // as RSS with no date, upper-case names are recognised as RSS but PubDate gives no date, and
  // HTML, plain text and empty input are unidentified.
  const Case cases[] = {
      {"date from the first item", "<rss><channel><item><pubDate>Tue, 10 Jun 2003 04:00:00 GMT</pubDate></item></channel></rss>",
       FeedFormat::rss, utc(2003, 6, 10, 4)},
      {"atom", "<feed xmlns=\"http://www.w3.org/2005/Atom\"><updated>2003-12-13T18:00:00Z</updated></feed>",
       FeedFormat::atom, utc(2003, 12, 13, 18)},
      {"feed without namespace", "<feed><updated>2003-12-13T18:00:00Z</updated></feed>", FeedFormat::unidentified,
       std::nullopt},
      {"rdf", "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><channel/></rdf:RDF>",
       FeedFormat::rss, std::nullopt},
      {"upper-case names", "<RSS><ITEM><PubDate>Tue, 10 Jun 2003 04:00:00 GMT</PubDate></ITEM></RSS>", FeedFormat::rss,
       std::nullopt},
      {"html page", "<!DOCTYPE html><html><head><title>Page</title></head><body>&nbsp;</body></html>",
       FeedFormat::unidentified, std::nullopt},
      {"no xml", "just text", FeedFormat::unidentified, std::nullopt},
      {"empty", "", FeedFormat::unidentified, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FeedCheckResult result = FeedChecker().check(c.document);
    EXPECT_EQ(result.feedFormat, c.format);
    EXPECT_EQ(result.updatedDate, c.updated);
  }
}

TEST(FeedChecker, IconIsTheFirstPictureOfTheChannel) {
  const FeedCheckResult itunesFirst = FeedChecker().check(
      "<rss xmlns:itunes=\"i\"><channel><itunes:image href=\"http://x/i.png\"/><image><url>http://x/u.png</url></image>"
      "</channel></rss>");
  // Whichever picture element comes first in the channel wins, as the two orderings show.
  EXPECT_EQ(itunesFirst.icon, "http://x/i.png");
  const FeedCheckResult urlFirst = FeedChecker().check(
      "<rss xmlns:itunes=\"i\"><channel><image><url>http://x/u.png</url></image><itunes:image href=\"http://x/i.png\"/>"
      "</channel></rss>");
  EXPECT_EQ(urlFirst.icon, "http://x/u.png");
}

TEST(FeedChecker, LeadingWhitespaceIsTrimmedOnlyWithAutoCorrection) {
  const QByteArray document = "\n \n<?xml version=\"1.0\"?><rss><channel><title>T</title></channel></rss>";
  // With auto-correction the newlines and spaces before the declaration are dropped and RSS is
  // found; without it the same bytes are unidentified.
  EXPECT_EQ(FeedChecker(true).check(document).feedFormat, FeedFormat::rss);
  EXPECT_EQ(FeedChecker(false).check(document).feedFormat, FeedFormat::unidentified);
  EXPECT_EQ(displayText(FeedFormat::atom), "Atom");
}
