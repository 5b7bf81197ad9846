// The timeline's decisions as plain functions: grid metrics and the flow of
// cells, pinned headers, arrow keys, day labels, what a cell shows, the
// pop-up walk, the thumbnail size and how an article opens.
#include "store/TextFunctions.h"
#include "timeline/FeedTimeline.h"
#include "timeline/TimelineCellPictures.h"
#include "timeline/TimelineCellText.h"
#include "timeline/TimelineLayout.h"
#include "timeline/TimelineOpening.h"
#include "timeline/TimelineSourceNavigation.h"
#include "timeline/TimelineThumbnails.h"
#include "timeline/TimelineWrappedText.h"

#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>

namespace tidewell {
namespace {

using namespace TimelineLayout;

std::vector<CellFacts> cells(int count, int mediaEach = 1) {
  return std::vector<CellFacts>(count, CellFacts{true, mediaEach});
}

TEST(TimelineLayoutTest, AWideGridHasFourColumnsAndTwoLargeCellsFirst) {
  const GridMetrics metrics = gridMetrics(1040);
  EXPECT_EQ(metrics.innerWidth, 1000);
  EXPECT_EQ(metrics.columns, 4);
  EXPECT_EQ(metrics.cellWidth, 250);
  EXPECT_EQ(metrics.largeCount, 2);
  EXPECT_EQ(itemSize(metrics, {0, 0}, {}), QSizeF(500, 480));
  EXPECT_EQ(itemSize(metrics, {0, 1}, {}), QSizeF(500, 480));
  EXPECT_EQ(itemSize(metrics, {0, 2}, {}), QSizeF(250, 410));
  EXPECT_EQ(itemSize(metrics, {1, 0}, {}), QSizeF(250, 410));
  EXPECT_EQ(itemSize(metrics, {1, 0}, {true, 3}), QSizeF(500, 410));  // three pictures: double width
  EXPECT_EQ(itemSize(metrics, {1, 0}, {true, 2}), QSizeF(250, 410));
  EXPECT_EQ(itemSize(metrics, {1, 0}, {false, 0}), QSizeF(0, 0));

  const Frames frames = layOut(1040, {cells(7), cells(3)});
  const auto& first = frames.sections[0].cells;
  EXPECT_EQ(first[0], QRectF(19, 97, 500, 480));
  EXPECT_EQ(first[1], QRectF(519, 97, 500, 480));
  // The next row starts flush left again, four cells across.
  for (int item = 2; item < 6; ++item) EXPECT_EQ(first[item], QRectF(19 + (item - 2) * 250, 577, 250, 410));
  EXPECT_EQ(first[6], QRectF(19, 987, 250, 410));
  EXPECT_EQ(frames.sections[0].bottom, 987 + 410 + 20);
  EXPECT_EQ(frames.sections[1].header.top(), frames.sections[0].bottom);
  EXPECT_EQ(frames.sections[1].cells[0].left(), 19);
}

TEST(TimelineLayoutTest, NarrowGridsStillLayOutOneColumnThatFits) {
  for (double width : {0.0, 1.0, 200.0, 260.0, 269.0}) {
    const GridMetrics metrics = gridMetrics(width);
    EXPECT_EQ(metrics.columns, 1) << width;
    EXPECT_GE(metrics.innerWidth, 1) << width;
    EXPECT_EQ(metrics.largeCount, 0) << width;
    // A double-width cell is never wider than the grid.
    EXPECT_LE(itemSize(metrics, {1, 0}, {true, 5}).width(), metrics.innerWidth) << width;
    const Frames frames = layOut(width, {cells(3), {CellFacts{true, 4}}});
    for (const auto& section : frames.sections)
      for (const QRectF& cell : section.cells) EXPECT_EQ(cell.left(), kInsetLeft) << width;
  }
  EXPECT_EQ(gridMetrics(270).columns, 1);
  EXPECT_EQ(gridMetrics(500).columns, 2);
}

TEST(TimelineLayoutTest, AHeaderStaysPinnedWhileItsSectionScrolls) {
  const Frames frames = layOut(1040, {cells(6), cells(6)});
  const SectionFrames& first = frames.sections[0];
  EXPECT_EQ(pinnedHeaderTop(first, 0), 0);
  EXPECT_EQ(pinnedHeaderTop(first, 300), 300);
  // Pushed up by the next section's header at the end of its own.
  EXPECT_EQ(pinnedHeaderTop(first, first.bottom - 10), first.bottom - kHeaderHeight);
  EXPECT_EQ(pinnedHeaderTop(frames.sections[1], 0), frames.sections[1].top);
}

TEST(TimelineLayoutTest, ArrowKeysWalkTheGridAndWrapAtTheEnd) {
  const std::vector<int> counts{3, 2};
  EXPECT_EQ(right(counts, std::nullopt), (IndexPath{0, 0}));
  EXPECT_EQ(right(counts, IndexPath{0, 2}), (IndexPath{1, 0}));
  EXPECT_EQ(right(counts, IndexPath{1, 1}), (IndexPath{0, 0}));  // wraps to the first cell
  EXPECT_EQ(left(counts, IndexPath{1, 0}), (IndexPath{0, 2}));
  EXPECT_EQ(left(counts, IndexPath{0, 0}), std::nullopt);
  EXPECT_EQ(left(counts, std::nullopt), std::nullopt);
  EXPECT_EQ(right({}, std::nullopt), std::nullopt);

  // 1040 wide: two large cells, then rows of four; the next section below.
  const Frames frames = layOut(1040, {cells(7), cells(2)});
  EXPECT_EQ(vertical(frames, {0, 0}, true), (IndexPath{0, 2}));
  EXPECT_EQ(vertical(frames, {0, 1}, true), (IndexPath{0, 4}));
  EXPECT_EQ(vertical(frames, {0, 5}, true), (IndexPath{0, 6}));  // nothing straight below: x = 100
  EXPECT_EQ(vertical(frames, {0, 6}, true), (IndexPath{1, 0}));  // across the gap to the next section
  EXPECT_EQ(vertical(frames, {1, 1}, true), std::nullopt);
  EXPECT_EQ(vertical(frames, {0, 3}, false), (IndexPath{0, 0}));
  EXPECT_EQ(vertical(frames, {0, 0}, false), std::nullopt);
}

TEST(FeedTimelineTest, DayLabelsFollowTheLocalDayAcrossMidnightAndSummerTime) {
  const QTimeZone berlin("Europe/Berlin");
  const QDate today(2026, 3, 29);  // clocks go forward at 02:00
  auto at = [&](int day, int hour, int minute) {
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute), berlin);
  };
  EXPECT_EQ(FeedTimeline::dayLabel(at(29, 0, 0), today, berlin), "Today");
  EXPECT_EQ(FeedTimeline::dayLabel(at(29, 23, 59), today, berlin), "Today");
  EXPECT_EQ(FeedTimeline::dayLabel(at(28, 23, 59), today, berlin), "Yesterday");
  EXPECT_EQ(FeedTimeline::dayLabel(at(29, 3, 30), today, berlin), "Today");
  // 23:30 UTC on the 28th is already the 29th in Berlin.
  EXPECT_EQ(
      FeedTimeline::dayLabel(QDateTime(QDate(2026, 3, 28), QTime(23, 30), QTimeZone::utc()), today, berlin),
      "Today");
  EXPECT_NE(FeedTimeline::dayLabel(at(27, 12, 0), today, berlin), "Yesterday");

  const auto sections = FeedTimeline::group(
      {{1, 1, "Today"}, {2, 3, "Today"}, {3, 1, ""}, {4, 1, "Yesterday"}, {5, 2, "Today"}});
  ASSERT_EQ(sections.size(), 3u);
  EXPECT_EQ(sections[0].rowIDs, (std::vector<qint64>{1, 2}));  // the unlabelled article is left out
  EXPECT_EQ(sections[0].mediaCounts, (std::vector<int>{1, 3}));
  EXPECT_EQ(sections[1].date, "Yesterday");
  EXPECT_EQ(sections[2].date, "Today");  // a label coming back opens another section
}

// A picture with something different in every pixel, so a shifted or
// differently scaled copy cannot pass for the right one.
QImage stripedPicture(const QSize& size) {
  QImage picture(size, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x)
      picture.setPixel(x, y, qRgb((x * 7) % 256, (y * 5) % 256, (x + y) % 256));
  return picture;
}

// The largest difference of one colour channel between two pictures of one size.
int largestDifference(const QImage& a, const QImage& b) {
  int largest = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y);
      const QRgb q = b.pixel(x, y);
      largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q))});
    }
  return largest;
}

TEST(TimelineCellPicturesTest, AKeptPictureCopiedInPlaceLooksLikeOneDrawnThere) {
  const QImage picture = stripedPicture(QSize(640, 360));
  const QImage portrait = stripedPicture(QSize(300, 900));
  struct Case {
    const QImage* picture;
    QRectF area;
    qreal ratio;
  };
  const Case cases[] = {{&picture, QRectF(19, 103, 233, 200), 1},         // whole points
                        {&picture, QRectF(10.5, 7.25, 233.3, 200), 1},    // between pixels
                        {&portrait, QRectF(31.75, 12, 480, 300), 1},      // cut at a third from the top
                        {&picture, QRectF(10.5, 7.25, 233.3, 200), 2},    // a high-density screen
                        {&portrait, QRectF(3.3, 5.6, 233.3, 310), 1.5}};  // a fractional scale
  for (const Case& c : cases) {
    const QSize canvasSize(static_cast<int>(c.area.right() + 20), static_cast<int>(c.area.bottom() + 20));
    auto canvas = [&] {
      QImage image(canvasSize * c.ratio, QImage::Format_ARGB32_Premultiplied);
      image.setDevicePixelRatio(c.ratio);
      image.fill(QColor(240, 240, 240));
      return image;
    };
    // As a cell used to draw it in place: a rounded clip and the picture scaled into it.
    QImage direct = canvas();
    {
      QPainter painter(&direct);
      painter.setRenderHint(QPainter::Antialiasing);
      QPainterPath clip;
      clip.addRoundedRect(c.area, 6, 6);
      painter.setClipPath(clip);
      const QImage& source = *c.picture;
      const double scale = std::max(c.area.width() / source.width(), c.area.height() / source.height());
      const QSizeF part(c.area.width() / scale, c.area.height() / scale);
      painter.drawImage(c.area, source,
                        QRectF((source.width() - part.width()) / 2, (source.height() - part.height()) / 3,
                               part.width(), part.height()));
    }
    QImage copied = canvas();
    {
      QPainter painter(&copied);
      painter.drawImage(TimelineCellPictures::pictureOrigin(c.area, c.ratio),
                        TimelineCellPictures::render(*c.picture, c.area, c.ratio));
    }
    // Only the blending of the rounded corners' edge may round a shade apart.
    EXPECT_LE(largestDifference(direct, copied), 2) << c.area.left() << " " << c.ratio;
  }

  // Kept per article, address and area; made again when the article's picture changes.
  TimelineCellPictures kept;
  const QUrl url(QStringLiteral("https://example.org/a.png"));
  const QRectF area(19, 103, 233, 200);
  const QImage first = kept.of(QStringLiteral("a"), url, picture, area, 1);
  EXPECT_EQ(kept.of(QStringLiteral("a"), url, picture, area, 1).cacheKey(), first.cacheKey());
  EXPECT_NE(kept.of(QStringLiteral("a"), url, picture, area.adjusted(0, 0, 10, 0), 1).cacheKey(),
            first.cacheKey());
  const QImage replaced = kept.of(QStringLiteral("a"), url, portrait, area, 1);
  EXPECT_NE(replaced.cacheKey(), first.cacheKey());
  EXPECT_GT(largestDifference(replaced, first), 2);
}

TEST(TimelineCellPicturesTest, ABoxDrawnFromItsCornersLooksLikeOneMadeWhole) {
  struct Case {
    QRectF area;
    qreal ratio;
    qreal radius;
    QColor fill;
    QColor line;
  };
  const QColor light(255, 255, 255);
  const QColor lightLine(0, 0, 0, 25);
  const QColor dark(0, 0, 0, 180);
  const QColor darkLine(255, 255, 255, 40);
  const Case cases[] = {{QRectF(20, 30, 511, 468), 1, 8, light, lightLine},           // whole points
                        {QRectF(20.5, 30.25, 511.3, 468.6), 1, 8, light, lightLine},  // between pixels
                        {QRectF(7.75, 3.5, 232.4, 201.9), 1, 8, dark, darkLine},      // a see-through fill
                        {QRectF(20.5, 30.25, 311.3, 268.6), 2, 8, dark, darkLine},    // a high-density screen
                        {QRectF(12.5, 9.5, 300.2, 180.7), 1, 6, light, QColor()},     // no outline
                        {QRectF(5.5, 5.5, 20.4, 300), 1, 8, light, lightLine},        // too narrow to cut
                        {QRectF(5.5, 5.5, 300, 200), 1.5, 8, light, lightLine}};      // points of 1.5 pixels
  for (const Case& c : cases) {
    // Below a scrolled painter, as the grid paints its cells.
    const int scrolled = 40;
    auto paint = [&](const std::function<void(QPainter&)>& draw) {
      const QSize size(static_cast<int>(c.area.right() + 20), static_cast<int>(c.area.bottom() + 20));
      QImage image(size * c.ratio, QImage::Format_ARGB32_Premultiplied);
      image.setDevicePixelRatio(c.ratio);
      image.fill(QColor(120, 130, 140));
      QPainter painter(&image);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.translate(0, -scrolled);
      draw(painter);
      return image;
    };
    const QRectF area = c.area.translated(0, scrolled);
    TimelineCellPictures whole;
    const QImage made = paint([&](QPainter& painter) {
      painter.drawImage(TimelineCellPictures::boxOrigin(area),
                        whole.box(area, c.ratio, c.radius, c.fill, c.line));
    });
    TimelineCellPictures pieces;
    const QImage drawn =
        paint([&](QPainter& painter) { pieces.drawBox(painter, area, c.radius, c.fill, c.line); });
    // The inside is filled rather than copied, which may round a shade apart.
    EXPECT_LE(largestDifference(made, drawn), 1) << c.area.left() << " " << c.area.width() << " " << c.ratio;
  }
}

TEST(TimelineWrappedTextTest, LinesAreCutToTheAreaAndDrawnAlikeWhenKept) {
  QFont font;
  font.setPixelSize(15);
  const double line = QFontMetricsF(font).height();
  const QString longText =
      QStringLiteral("The harbour bridge reopens after a winter of repairs, with two lanes ") +
      QStringLiteral("for bicycles and a walkway on either side of the river crossing.");
  struct Case {
    const char* name;
    QString text;
    double height;
    int maxLines;
    int lines;
  };
  const Case cases[] = {{"short", QStringLiteral("Bridge reopens"), 10 * line, 3, 1},
                        {"cut to the most lines", longText, 10 * line, 3, 3},
                        {"cut to the height", longText, 2.2 * line, 5, 2},
                        {"no room", longText, 0.5 * line, 5, 0},
                        {"no lines", longText, 10 * line, 0, 0},
                        {"empty", QString(), 10 * line, 3, 0}};
  // One for all: what is kept for one area never serves another.
  TimelineWrappedText kept;
  for (const Case& c : cases) {
    TimelineWrappedText& wrapped = kept;
    auto draw = [&](Qt::Alignment alignment) {
      QImage image(240, 400, QImage::Format_ARGB32_Premultiplied);
      image.fill(Qt::white);
      QPainter painter(&image);
      painter.setPen(Qt::black);
      const int lines =
          wrapped.draw(painter, c.text, font, QRectF(10, 5, 220, c.height), c.maxLines, alignment);
      return std::pair(lines, image);
    };
    const auto [lines, first] = draw(Qt::AlignLeft);
    EXPECT_EQ(lines, c.lines) << c.name;
    // Drawn again from what was kept: the same pixels.
    const auto [again, second] = draw(Qt::AlignLeft);
    EXPECT_EQ(again, c.lines) << c.name;
    EXPECT_EQ(second, first) << c.name;
  }

  // A right-to-left title sits against the right edge.
  TimelineWrappedText wrapped;
  QImage image(300, 60, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    painter.setPen(Qt::black);
    EXPECT_EQ(wrapped.draw(painter, QStringLiteral("שלום"), font, QRectF(0, 0, 300, 60), 2, Qt::AlignRight),
              1);
  }
  int leftmost = image.width();
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qGray(image.pixel(x, y)) < 128) leftmost = std::min(leftmost, x);
  EXPECT_GT(leftmost, 200);
}

TEST(TimelineCellTextTest, TitlesSummariesAndDirection) {
  using TimelineCellText::texts;
  EXPECT_TRUE(TimelineCellText::rightToLeft(QStringLiteral("שלום world")));
  EXPECT_TRUE(TimelineCellText::rightToLeft(QStringLiteral("news مرحبا")));
  EXPECT_FALSE(TimelineCellText::rightToLeft(QStringLiteral("Hello")));
  EXPECT_FALSE(TimelineCellText::rightToLeft(QString()));

  auto fromSummary =
      texts(QStringLiteral("No title"), QStringLiteral("Storm warning. Boats stay in port.  "));
  EXPECT_EQ(fromSummary.title, "Storm warning.");
  EXPECT_EQ(fromSummary.description, "Boats stay in port.");
  auto early = texts(QString(), QStringLiteral("Hi. Short one"));
  EXPECT_EQ(early.title, "Hi. Short one");
  EXPECT_EQ(early.description, "");
  EXPECT_EQ(texts(QString(), QString()).description, "No content");
  auto titled = texts(QStringLiteral("Title"), QStringLiteral("Body"));
  EXPECT_EQ(titled.title, "Title");
  EXPECT_EQ(titled.description, "Body");
}

TEST(TimelineCellTextTest, ACardKeepsTheParagraphsOfAnHtmlSummaryApart) {
  const std::optional<QString> summary = plainTextSummary(
      QStringLiteral("<p>The council approved the new harbour park.</p><h2>What happens next</h2>"
                     "<p>Construction starts<br/>in May.</p><ul><li>Stage one</li><li>Stage two</li></ul>"));
  ASSERT_TRUE(summary);
  const auto card = TimelineCellText::texts(QString(), *summary);
  EXPECT_EQ(card.title, "The council approved the new harbour park.");
  EXPECT_EQ(card.description, "What happens next Construction starts in May. Stage one Stage two");
}

TEST(TimelineCellTextTest, CountTextsStaySingularForNoneAndOne) {
  struct Case {
    qint64 filter;
    int count;
    const char* text;
  };
  const Case cases[] = {{2, 0, "0 favorite"},    {2, 1, "1 favorite"},     {2, 2, "2 favorites"},
                        {1, 1, "1 unread item"}, {1, 3, "3 unread items"}, {0, 0, "0 item"},
                        {0, 12, "12 items"}};
  for (const Case& entry : cases)
    EXPECT_EQ(TimelineCellText::countText(entry.filter, entry.count), entry.text);
}

TEST(TimelineCellTextTest, ThePictureComesFromMediaInAFixedOrder) {
  using namespace TimelineCellText;
  const std::vector<MediaFacts> media{{false, "https://b.example/2.jpg", "image/jpeg"},
                                      {false, "https://a.example/1.mp4", "video/mp4"},
                                      {true, "https://c.example/3.png", "image/png"}};
  auto reversed = media;
  std::reverse(reversed.begin(), reversed.end());
  EXPECT_EQ(picture({}, media).url, "https://c.example/3.png");  // embedded first
  EXPECT_EQ(picture({}, reversed).url, "https://c.example/3.png");
  auto plain = std::vector<MediaFacts>(media.begin(), media.begin() + 2);
  EXPECT_EQ(picture({}, plain).kind, PictureKind::video);  // then by address
  EXPECT_EQ(picture({}, {plain[1], plain[0]}).url, "https://a.example/1.mp4");
  EXPECT_EQ(picture("https://p.example/poster.jpg", media).url, "https://p.example/poster.jpg");
  EXPECT_EQ(picture({}, {{false, "https://x/a.mp3", "Audio/MPEG"}}).kind, PictureKind::none);
  // A video without a type is known by its address, and never fetched as a picture.
  EXPECT_EQ(picture({}, {{false, "https://x/clip.webm", ""}}).kind, PictureKind::video);
  EXPECT_EQ(picture({}, {}).kind, PictureKind::none);
}

TEST(TimelineSourceNavigationTest, MovesThroughThePopUp) {
  using namespace TimelineSourceNavigation;
  // Three smart lists, a separator, folder A with two feeds, folder B with one.
  const std::vector<Entry> popup{Entry::feed, Entry::feed, Entry::feed,   Entry::none, Entry::folder,
                                 Entry::feed, Entry::feed, Entry::folder, Entry::feed};
  EXPECT_EQ(next(popup, 2), 5);
  EXPECT_EQ(previous(popup, 5), 2);
  EXPECT_EQ(next(popup, 6), 8);  // skips folder B to its first feed
  EXPECT_EQ(next(popup, 8), 0);  // from the last feed to the first smart list
  EXPECT_EQ(previous(popup, 0), 8);
  EXPECT_EQ(previous(popup, 8), 6);  // past a folder to the feed above it
  EXPECT_EQ(next(popup, 4), 7);
  EXPECT_EQ(next(popup, 7), 4);  // from the last folder to the first
  EXPECT_EQ(previous(popup, 7), 4);
  EXPECT_EQ(previous(popup, 4), 7);  // from the first folder to the last
  EXPECT_EQ(next(popup, 3), std::nullopt);
  EXPECT_EQ(next({}, 0), std::nullopt);
}

TEST(TimelineThumbnailsTest, OnlyVeryWidePicturesAreRedrawn) {
  auto sized = [](QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::gray);
    return TimelineThumbnails::sized(image).size();
  };
  EXPECT_EQ(sized(QSize(2223, 400)), QSize(1280, 720));
  EXPECT_EQ(sized(QSize(2222, 400)), QSize(2222, 400));
  EXPECT_EQ(sized(QSize(800, 2223)), QSize(800, 2223));
  EXPECT_EQ(sized(QSize(221, 100)), QSize(221, 100));
}

TEST(TimelineOpeningTest, EachGridCodeAndSpaceOpenTheArticleInItsOwnForm) {
  using TimelineOpening::Action;
  using TimelineOpening::behaviour;
  using TimelineOpening::viewFor;
  const struct {
    const char* name;
    TimelineOpening::Behaviour behaviour;
    Action action;
    ArticleView view;  // for an ordinary article
  } cases[] = {
      {"code 0", behaviour(0), Action::openDetails, ArticleView::asConfigured},
      {"code 1", behaviour(1), Action::openDetailsInReader, ArticleView::reader},
      {"code 2", behaviour(2), Action::openLink, ArticleView::website},
      {"code 3", behaviour(3), Action::openLinkInBackground, ArticleView::website},
      {"code 4", behaviour(4), Action::floating, ArticleView::website},
      {"code 5", behaviour(5), Action::floatingFullScreen, ArticleView::website},
      {"code 6", behaviour(6), Action::openDetails, ArticleView::feedArticle},
      {"code 7", behaviour(7), Action::openDetails, ArticleView::website},
      {"code 8", behaviour(8), Action::none, ArticleView::website},
      {"code -1", behaviour(-1), Action::none, ArticleView::website},
      {"Space", TimelineOpening::spaceKey(false), Action::openDetails, ArticleView::website},
      {"Shift-Space", TimelineOpening::spaceKey(true), Action::openDetailsInReader, ArticleView::reader},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.behaviour.action, c.action) << c.name;
    EXPECT_EQ(viewFor(c.behaviour.details, 0), c.view) << c.name;
    EXPECT_EQ(viewFor(c.behaviour.details, std::nullopt), c.view) << c.name;
  }
  // A Mastodon status has no reader form: it opens its page.
  EXPECT_EQ(viewFor(TimelineOpening::spaceKey(true).details, 14), ArticleView::website);
  EXPECT_EQ(viewFor(TimelineOpening::spaceKey(true).details, 9), ArticleView::reader);
  EXPECT_EQ(viewFor({.restore = true}, 0), ArticleView::restore);
}

}  // namespace
}  // namespace tidewell
