/*
 * Tests for IconLinkScanner. scan() reads link and meta tags from an HTML page, resolves each
 * address against a base URL, and returns IconLink values of path, height and rating sorted by
 * rating. heightOfSizes() reads the height from a sizes attribute. The tests cover each kind of
 * declaration alone, then ordering, tags without quotes, a long page, and the sizes parser.
 */
#include "refresh/IconLinkScanner.h"

#include <gtest/gtest.h>

namespace tidewell {
namespace {

const QUrl kBlog(QStringLiteral("https://example.org/blog/"));

// The default base ends with "/", so a relative "img/i.png" resolves under /blog/, while "/x"
// resolves from the site root.
std::vector<IconLink> scan(const QString& page, const QUrl& base = kBlog) { return IconLinkScanner::scan(page, base); }

TEST(IconLinkScannerTest, RatesEachKindOfDeclaration) {
  struct Case {
    const char* tag;
    IconLink expected;
  };
  // Each tag on its own yields exactly one link. A size written with an uppercase "X" reads as
  // height 0. A protocol-relative address takes https from the base. An og:image is kept with
  // rating 0.
  const Case cases[] = {
      {R"(<link rel="shortcut icon" href="/favicon.ico">)", {"https://example.org/favicon.ico", 0, 2}},
      {R"(<link rel="icon" sizes="96x96" href="/favicon-96.png">)", {"https://example.org/favicon-96.png", 96, 10}},
      {R"(<link rel="icon" sizes="32x32" href="/favicon-32.png">)", {"https://example.org/favicon-32.png", 32, 2}},
      {R"(<link rel="icon" sizes="48x48" href="/favicon-48.png">)", {"https://example.org/favicon-48.png", 48, 5}},
      {R"(<link rel="apple-touch-icon" sizes="180x180" href="/t.png">)", {"https://example.org/t.png", 180, 3}},
      {R"(<link rel="apple-touch-icon" sizes="120x120" href="/t.png">)", {"https://example.org/t.png", 120, 8}},
      {R"(<link rel="apple-touch-icon-precomposed" sizes="144x144" href="/t.png">)", {"https://example.org/t.png", 144, 9}},
      {R"(<link rel="icon" sizes="32x32" href="/i.png">)", {"https://example.org/i.png", 32, 2}},
      {R"(<link rel="icon" sizes="40x40" href="/i.png">)", {"https://example.org/i.png", 40, 3}},
      {R"(<link rel="icon" sizes="64x64" href="/i.png">)", {"https://example.org/i.png", 64, 1}},
      {R"(<link rel='icon' sizes='16X16' href='img/i.png'>)", {"https://example.org/blog/img/i.png", 0, 1}},
      {R"(<link rel="icon" href="//cdn.example.net/i.ico">)", {"https://cdn.example.net/i.ico", 0, 1}},
      {R"(<meta name="msapplication-TileImage" content="/tile.png">)", {"https://example.org/tile.png", 144, 7}},
      {R"(<meta property="og:image" content="https://example.org/p.jpg">)", {"https://example.org/p.jpg", 0, 0}},
  };
  for (const Case& c : cases) {
    const std::vector<IconLink> links = scan(QString::fromUtf8(c.tag));
    ASSERT_EQ(links.size(), 1u) << c.tag;
    EXPECT_EQ(links.front(), c.expected) << c.tag;
  }
  // Vector icons and non-icon links produce no link at all.
  EXPECT_TRUE(scan(QStringLiteral(R"(<link rel="icon" href="/icon.svg">)")).empty());
  EXPECT_TRUE(scan(QStringLiteral(R"(<link rel="stylesheet" href="/site.css">)")).empty());
}

// Higher ratings come first and the sort is stable. c.png, a TileImage rated 7 in the table above,
// leads a.png, which is rated 2, and b.png follows in page order.
TEST(IconLinkScannerTest, SortsByRatingAndKeepsPageOrderAmongEquals) {
  const std::vector<IconLink> links = scan(QStringLiteral(
      R"(<link rel="icon" sizes="32x32" href="/a.png"><meta name="msapplication-square310x310logo" content="/b.png">)"
      R"(<meta name="msapplication-TileImage" content="/c.png">)"));
  ASSERT_EQ(links.size(), 3u);
  EXPECT_EQ(links[0].path, QStringLiteral("https://example.org/c.png"));
  EXPECT_EQ(links[1].path, QStringLiteral("https://example.org/a.png"));
  EXPECT_EQ(links[2].path, QStringLiteral("https://example.org/b.png"));
}

// A tag whose address has no quotes is dropped, but scanning continues. plain.png and tile.png are
// lost, while touch.png and small.png, which follow them, are still found.
TEST(IconLinkScannerTest, ATagWithoutQuotedAddressDoesNotEndTheScan) {
  const std::vector<IconLink> links = scan(QStringLiteral(
      "<link rel=icon href=/plain.png>\n"
      R"(<link rel="apple-touch-icon" sizes="120x120" href="/touch.png">)"
      "<meta name=\"msapplication-TileImage\" content=/tile.png>\n"
      R"(<meta name="msapplication-square70x70logo" content="/small.png">)"));
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0], (IconLink{QStringLiteral("https://example.org/touch.png"), 120, 8}));
  // The height comes from the "70x70" in the meta name, not from a sizes attribute.
  EXPECT_EQ(links[1], (IconLink{QStringLiteral("https://example.org/small.png"), 70, 8}));
}

// The icon sits after 5000 stylesheet links, so it is found only if scanning goes on through the
// whole page.
TEST(IconLinkScannerTest, ThousandsOfTagsAreScannedOnce) {
  QString page = QStringLiteral("<html><head>");
  for (int i = 0; i < 5000; ++i) page += QStringLiteral("<link rel=\"stylesheet\" href=\"/s%1.css\">\n").arg(i);
  page += QStringLiteral(R"(<link rel="icon" sizes="96x96" href="/favicon.png"></head>)");
  const std::vector<IconLink> links = scan(page);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links.front().rating, 10);
}

TEST(IconLinkScannerTest, ReadsTheHeightOfOneSizeOnly) {
  // A single size with a lowercase "x" gives its height. "any", a list of several sizes, and an
  // uppercase "X" all give nullopt.
  EXPECT_EQ(IconLinkScanner::heightOfSizes(QStringLiteral("48x48")), 48);
  EXPECT_EQ(IconLinkScanner::heightOfSizes(QStringLiteral("any")), std::nullopt);
  EXPECT_EQ(IconLinkScanner::heightOfSizes(QStringLiteral("16x16 32x32")), std::nullopt);
  EXPECT_EQ(IconLinkScanner::heightOfSizes(QStringLiteral("16X16")), std::nullopt);
}

}  // namespace
}  // namespace tidewell
