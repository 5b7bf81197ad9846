/*
 * Checks the length rules that the RSS and Atom parsers apply to one-line fields while parsing.
 * Each Format pairs a parse function with a template for one article, so every case runs against
 * both parsers. Titles and authors are cut to FeedItemLimits::oneLineTextLength without splitting
 * a character, overlong addresses are dropped rather than cut, and guids stay whole.
 */
#include "parsing/AtomParser.h"
#include "parsing/FeedItemLimits.h"
#include "parsing/RssParser.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include <functional>

using namespace tidewell;

namespace {

// A fixed "now", as in FeedDump, so that time-dependent output does not vary between runs.
const QDateTime now(QDate(2024, 6, 1), QTime(0, 0), QTimeZone::utc());
constexpr qsizetype kTitleLimit = FeedItemLimits::oneLineTextLength;

std::shared_ptr<FeedData> parsedRss(const QString& items) {
  const QString document = QStringLiteral(
                               "<rss version=\"2.0\" xmlns:media=\"http://search.yahoo.com/mrss/\">"
                               "<channel><title>Huge</title>%1</channel></rss>")
                               .arg(items);
  // autoCorrect is off, so the document must already be well-formed XML.
  return RssParser(document.toUtf8(), false, now).parse();
}

std::shared_ptr<FeedData> parsedAtom(const QString& entries) {
  const QString document =
      QStringLiteral("<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>Huge</title>%1</feed>").arg(entries);
  return AtomParser(document.toUtf8(), now).parse();
}

struct Format {
  const char* name;
  std::function<std::shared_ptr<FeedData>(const QString&)> parse;
  // One article with the given title, author and link (already escaped for XML).
  std::function<QString(const QString&, const QString&, const QString&)> article;
};

// The article templates insert their arguments raw with arg, which is why callers must pass text
// already escaped for XML.
const Format formats[] = {
    {"rss", parsedRss,
     [](const QString& title, const QString& author, const QString& link) {
       return QStringLiteral(
                  "<item><title>%1</title><author>%2</author><link>%3</link>"
                  "<guid>%3</guid><description>Body</description></item>")
           .arg(title, author, link);
     }},
    {"atom", parsedAtom,
     [](const QString& title, const QString& author, const QString& link) {
       return QStringLiteral(
                  "<entry><title>%1</title><author><name>%2</name></author>"
                  "<link rel=\"alternate\" href=\"%3\"/><id>%3</id><content>Body</content></entry>")
           .arg(title, author, link);
     }},
};

QString repeated(const QString& unit, qsizetype length) {
  // Integer division drops any partial unit, so the result never exceeds length. For example,
  // "Breaking " (9 units) with 5 << 20 = 5,242,880 gives 582,542 copies, or 5,242,878 units.
  return unit.repeated(length / unit.size());
}

}  // namespace

// Three articles with 5 MB titles, as a feed in the wild carried them.
TEST(OneLineFieldLimits, HugeTitlesAndAuthorsAreCutAsTheFeedIsParsed) {
  const QString hugeTitle = repeated(QStringLiteral("Breaking "), 5 << 20);
  const QString hugeAuthor = repeated(QStringLiteral("Desk "), 1 << 20);
  for (const Format& format : formats) {
    SCOPED_TRACE(format.name);
    QString articles;
    for (int i = 0; i < 3; ++i)
      articles += format.article(QString::number(i) + hugeTitle, hugeAuthor,
                                 QStringLiteral("https://site.example/%1").arg(i));
    const std::shared_ptr<FeedData> feed = format.parse(articles);
    ASSERT_TRUE(feed);
    ASSERT_EQ(feed->items.size(), 3u);
    for (int i = 0; i < 3; ++i) {
      const FeedItem& item = *feed->items[size_t(i)];
      ASSERT_TRUE(item.title && item.author);
      EXPECT_EQ(item.title->size(), kTitleLimit);
      // The kept title is the digit followed by the start of hugeTitle, so everything after the
      // first unit must be a prefix of it.
      EXPECT_TRUE(hugeTitle.startsWith(item.title->mid(1)));
      EXPECT_TRUE(item.title->startsWith(QString::number(i)));
      EXPECT_EQ(item.author->size(), kTitleLimit);
      EXPECT_EQ(item.link, QStringLiteral("https://site.example/%1").arg(i));
    }
  }
}

// Where the limit falls inside a character, the cut goes before all of it.
TEST(OneLineFieldLimits, TheCutNeverSplitsACharacter) {
  // start is one unit short of the limit, so the limit falls on the tail's first unit. kept 0
  // means the whole character or cluster at the limit is dropped, and kept 1 means one unit fits.
  const QString start = repeated(QStringLiteral("a"), kTitleLimit - 1);
  const struct {
    const char* name;
    QString tail;
    qsizetype kept;  // code units kept after `start`
  } cases[] = {
      {"surrogate pair across the limit", QString::fromUtf8("\xF0\x9F\x98\x80") + QStringLiteral("bbbb"), 0},
      {"letter and combining accent across the limit",
       QString::fromUtf8("e\xCC\x81") + QStringLiteral("bbbb"), 0},
      {"flag of two regional indicators across the limit",
       QString::fromUtf8("\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7") + "b", 0},
      {"family emoji joined by zero-width joiners",
       QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7") + "b",
       0},
      {"plain letters", QStringLiteral("bbbb"), 1},
      {"accented letter written as one code unit", QString::fromUtf8("\xC3\xA9") + QStringLiteral("bbbb"), 1},
  };
  for (const Format& format : formats) {
    for (const auto& testCase : cases) {
      SCOPED_TRACE(std::string(format.name) + ": " + testCase.name);
      const std::shared_ptr<FeedData> feed = format.parse(format.article(
          start + testCase.tail, QStringLiteral("Desk"), QStringLiteral("https://a.example/")));
      ASSERT_TRUE(feed);
      ASSERT_EQ(feed->items.size(), 1u);
      const QString title = feed->items.front()->title.value_or(QString());
      EXPECT_EQ(title, start + testCase.tail.left(testCase.kept))
          << title.size() << " code units, ending in " << title.right(4).toStdString();
      // This confirms that no lone surrogate is left at the end after the cut.
      EXPECT_TRUE(title.isValidUtf16());
    }
  }
}

// A cut address would name another page; one longer than any server takes is left out.
TEST(OneLineFieldLimits, OverlongAddressesAreLeftOutAndGuidsKeptWhole) {
  // This gives 21 + 20,000 = 20,021 characters.
  const QString longAddress = QStringLiteral("https://site.example/") + repeated(QStringLiteral("x"), 20000);
  for (const Format& format : formats) {
    SCOPED_TRACE(format.name);
    const std::shared_ptr<FeedData> feed =
        format.parse(format.article(QStringLiteral("T"), QStringLiteral("A"), longAddress));
    ASSERT_TRUE(feed);
    ASSERT_EQ(feed->items.size(), 1u);
    const FeedItem& item = *feed->items.front();
    // The link is left out entirely rather than cut short.
    EXPECT_FALSE(item.link);
    // The merge bounds a stored guid itself; the parser leaves the identity alone.
    EXPECT_EQ(item.guid, longAddress);
  }
  // A media entry whose URL is too long is dropped while its short sibling is kept, so exactly one
  // media remains.
  const std::shared_ptr<FeedData> feed = parsedRss(
      QStringLiteral("<item><title>T</title><media:content url=\"%1\" type=\"image/png\"/>"
                     "<media:content url=\"https://site.example/small.png\" type=\"image/png\"/></item>")
          .arg(longAddress));
  ASSERT_TRUE(feed);
  ASSERT_EQ(feed->items.size(), 1u);
  ASSERT_EQ(feed->items.front()->medias.size(), 1u);
  EXPECT_EQ(feed->items.front()->medias.front().url, QStringLiteral("https://site.example/small.png"));
}
