/*
 * Checks how a widget entry turns into pixels and tap areas. WidgetView::render returns the link
 * areas for a family's size, and ArticleList decides row heights, thumbnails and first lines.
 * TextBlock shrinks a title before cutting it. Rendering with a null painter still returns the
 * link areas, so layout can be checked without drawing.
 */
#include "extensions/widget/ArticleList.h"
#include "extensions/widget/TextBlock.h"
#include "extensions/widget/WidgetLinks.h"
#include "extensions/widget/WidgetTypography.h"
#include "extensions/widget/WidgetView.h"
#include "tests/extensions/widget/WidgetFilesFixture.h"

#include <QPainter>

namespace tidewell::test {
namespace {

using extension::ArticleList;
using extension::WidgetAppearance;
using extension::WidgetContainer;
using extension::WidgetEntry;
using extension::WidgetFamily;
using extension::WidgetItem;
using extension::WidgetLinks;
using extension::WidgetView;

WidgetEntry entryWith(int articles, qint64 unread, bool feed = false) {
  WidgetEntry entry;
  entry.container.title = "Harbour";
  entry.container.identifier = "feed-1";
  entry.container.unread = unread;
  entry.container.feed = feed;
  // A fixed local time, 14:05, makes the feed's time line checkable without depending on the
  // clock.
  const QDateTime date(QDate(2026, 12, 12), QTime(14, 5), Qt::LocalTime);
  // Every article shares this date and the fourth field, Harbour Log, and has an empty poster and
  // image.
  for (int n = 0; n < articles; ++n)
    entry.container.items.push_back(WidgetItem{QUrl(QString("x-coredata://s/Item/p%1").arg(n + 1)),
                                               QString("Article %1").arg(n + 1),
                                               date,
                                               "Harbour Log",
                                               {},
                                               {}});
  return entry;
}

std::vector<extension::LinkArea> linksOf(const WidgetEntry& entry, WidgetFamily family) {
  // The area rendered is the family's fixed size.
  return WidgetView(entry, family, WidgetAppearance::light()).render(nullptr, extension::widgetSize(family));
}

TEST(WidgetSmallTile, OpensTheNewestArticleOrTheSourceForTheSample) {
  const auto sample = linksOf(WidgetEntry::sampleEntry(), WidgetFamily::systemSmall);
  ASSERT_EQ(sample.size(), 1u);
  EXPECT_EQ(sample[0].link, WidgetLinks::link(WidgetEntry::sampleEntry().container));
  // The sample tile is a single link over the whole 170x170 tile, pointing to the source rather
  // than to an article.
  EXPECT_EQ(sample[0].rect, QRectF(0, 0, 170, 170));

  WidgetEntry entry = entryWith(3, 3);
  // Bytes that are not a picture decode to a null image, yet the tile still links the newest
  // article, p1.
  entry.container.items[0].image = QByteArray("no picture at all");
  EXPECT_TRUE(WidgetView::pictureOf(entry.container.items[0]).isNull());
  const auto links = linksOf(entry, WidgetFamily::systemSmall);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].link.toString(), "widget-item-tidewell://data?item=x-coredata://s/Item/p1");
  // Drawing bytes that are no picture falls back to the text tile without harm.
  EXPECT_FALSE(WidgetView(entry, WidgetFamily::systemSmall, WidgetAppearance::darkAppearance())
                   .image({170, 170})
                   .isNull());
}

TEST(WidgetEmptyMessage, SaysWhyThereIsNothingToShow) {
  struct Case {
    const char* url;
    qint64 unread;
    const char* message;
    bool secondary;
  };
  // An x-coredata url asks for reconfiguring, and any other url with unread -1 invites a sync.
  // Here secondary is true exactly when unread is 0.
  const Case cases[] = {
      {"x-coredata://s/Channel/p7", -1, "Please reconfigure this widget", false},
      {"x-coredata://s/Channel/p7", 0, "Please reconfigure this widget", true},
      {"file:///home/", -1, "Tap to open Tidewell and initiate syncing for this widget", false},
      {"ABC", -1, "Tap to open Tidewell and initiate syncing for this widget", false},
      {"feed-1", 0, "No unread items available", true},
  };
  for (const Case& c : cases) {
    WidgetContainer container;
    container.url = QUrl(c.url);
    container.unread = c.unread;
    EXPECT_EQ(WidgetView::emptyMessage(container), c.message) << c.url;
    EXPECT_EQ(WidgetView::emptyMessageIsSecondary(container), c.secondary) << c.url;
  }
  // With no articles every family is one link to the container, by its identifier feed-1.
  for (WidgetFamily family :
       {WidgetFamily::systemSmall, WidgetFamily::systemMedium, WidgetFamily::systemLarge}) {
    const auto links = linksOf(entryWith(0, 0), family);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].link.toString(), "widget-container-tidewell://data?container=feed-1");
  }
}

TEST(WidgetArticleList, ShowsTwoRowsOrEveryArticleAtAFixedRowHeight) {
  const WidgetEntry five = entryWith(5, 5);
  EXPECT_EQ(linksOf(five, WidgetFamily::systemMedium).size(), 2u);
  const auto large = linksOf(five, WidgetFamily::systemLarge);
  ASSERT_EQ(large.size(), 5u);
  EXPECT_EQ(large[4].link.toString(), "widget-item-tidewell://data?item=x-coredata://s/Item/p5");
  const auto one = linksOf(entryWith(1, 1), WidgetFamily::systemLarge);
  ASSERT_EQ(one.size(), 1u);
  // Rows keep a fixed height instead of stretching, so a lone row matches the first of five.
  EXPECT_EQ(one[0].rect, large[0].rect) << "one row is as high as each of five, at the top";
  EXPECT_LE(large[4].rect.bottom(), 382);

  const ArticleList medium(five, WidgetFamily::systemMedium, WidgetAppearance::light());
  // For 160 available, a medium row is 60 high with a 50 thumbnail. A large list at 340 also uses
  // 60-high rows.
  EXPECT_DOUBLE_EQ(medium.rowHeight(160), 60);
  EXPECT_DOUBLE_EQ(medium.thumbnailSide(160), 50);
  EXPECT_DOUBLE_EQ(ArticleList(five, WidgetFamily::systemLarge, WidgetAppearance::light()).rowHeight(340),
                   60);
  // A non-feed container's first line is the fourth field. For a feed it is the time, in hours and
  // minutes only.
  EXPECT_EQ(medium.firstLine(five.container.items[0]), "Harbour Log");
  const WidgetEntry feed = entryWith(2, 2, true);
  const QString time = ArticleList(feed, WidgetFamily::systemMedium, WidgetAppearance::light())
                           .firstLine(feed.container.items[0]);
  EXPECT_TRUE(time.contains("14") && time.contains("05")) << time.toStdString();
  EXPECT_FALSE(time.contains(":00")) << "no seconds: " << time.toStdString();
}

TEST(WidgetTitles, ShrinkToTheirMinimumScaleBeforeTheyAreCut) {
  const QFont font = extension::WidgetTypography::font(extension::WidgetFont::standard,
                                                       extension::WidgetTypography::Role::tileTitle);
  // Tile titles start at 28 px in the standard font.
  EXPECT_EQ(font.pixelSize(), 28);
  // Given 146 by 120, the short title fits at its full 28 px.
  const extension::TextBlock fits("Tide tables", font, 146, 120, 0, 0.4);
  EXPECT_EQ(fits.font().pixelSize(), 28);
  EXPECT_FALSE(fits.isTruncated());
  const QString longTitle = QString("A very long title about the harbour and its tides ").repeated(3);
  // The longer title shrinks to some size between 12 and 28 px until it fits within the 120
  // height.
  const extension::TextBlock shrunk(longTitle, font, 146, 120, 0, 0.4);
  EXPECT_LT(shrunk.font().pixelSize(), 28);
  EXPECT_GE(shrunk.font().pixelSize(), 12);
  EXPECT_LE(shrunk.height(), 120);
  // Eight times more text cannot fit even at 12 px, the smallest size reached. It is cut, ends in
  // an ellipsis (U+2026), and still stays within 120.
  const extension::TextBlock cut(longTitle.repeated(8), font, 146, 120, 0, 0.4);
  EXPECT_EQ(cut.font().pixelSize(), 12);
  EXPECT_TRUE(cut.isTruncated());
  EXPECT_TRUE(cut.lines().last().endsWith(QChar(0x2026)));
  EXPECT_LE(cut.height(), 120);
}

}  // namespace
}  // namespace tidewell::test
