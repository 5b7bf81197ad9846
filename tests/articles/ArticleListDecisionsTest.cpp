// The article list's decisions without widgets: row math, headline cutting,
// right-to-left titles, scroll marking, fetch retries, preview steps, the
// double-click behaviours, the row swipe and how leaving rows move out.
#include "articles/ArticleBehaviour.h"
#include "articles/ArticleCellText.h"
#include "articles/DaySectionNamer.h"
#include "articles/FeedItemRow.h"
#include "articles/FeedItemsViewController.h"
#include "articles/ListSettingsPopup.h"
#include "articles/ReadMarking.h"
#include "articles/RowRemovalAnimation.h"
#include "articles/RowSwipe.h"

#include "platform/defaults/UserDefaults.h"
#include "store/ArticlePresentation.h"
#include "store/Settings.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace tidewell {
namespace {

// Calls the list's decision types directly with fixed inputs and checks each answer against worked
// values. Most of these types are called statically or built fresh for each case. RowSwipe,
// ScrolledBatch and FetchRetry keep state across calls, so their cases make the calls in order and
// check the answer of the last one. DaySectionNamer is compared with
// StorageCommon::relativeDateText rather than with fixed text, so its results hold on any day. The
// preview, group-field and section-key checks go through the shared Settings and UserDefaults, and
// they remove the keys they set so that later tests start from the defaults.
TEST(FeedItemRowLayoutTest, SectionsBecomeHeadingsFollowedByTheirArticles) {
  const FeedItemRowLayout layout({{QStringLiteral("Today"), 2}, {QStringLiteral("Yesterday"), 3}});
  // The row count is one heading per section plus that section's articles: (1 + 2) + (1 + 3) = 7.
  EXPECT_EQ(layout.rowCount(), 7);
  // Each heading opens its section. Section 0's heading is at row 0, and section 1's comes after
  // the 1 + 2 rows of section 0, at row 3.
  EXPECT_EQ(layout.groupRows(), (std::vector<int>{0, 3}));
  // An index path is {section, article}. Section 1's heading is row 3, so its article 1 is row 3 +
  // 1 + 1 = 5.
  EXPECT_EQ(layout.rowForIndexPath({1, 1}), 5);
  EXPECT_EQ(layout.rowForIndexPath({0, 0}), 1);
  // A section past the last one, or an article past its section's count (section 0 holds 2), gives
  // an empty optional instead of a row.
  EXPECT_FALSE(layout.rowForIndexPath({2, 0}));
  EXPECT_FALSE(layout.rowForIndexPath({0, 2}));
  EXPECT_TRUE(layout.isGroupRow(3));
  // Heading rows have no index path. Row 4, the first row after heading 3, is section 1's article
  // 0.
  EXPECT_FALSE(layout.indexPathForRow(3));
  EXPECT_EQ(layout.indexPathForRow(4), (IndexPath{1, 0}));
  // Rows 4 to 6 belong to section 1. Row 7 is past the end and gives -1, not an empty optional.
  EXPECT_EQ(layout.sectionOfRow(6), 1);
  EXPECT_EQ(layout.sectionOfRow(7), -1);
  // A layout built without sections has no rows at all, not even headings.
  EXPECT_EQ(FeedItemRowLayout().rowCount(), 0);
}

TEST(FeedItemRowTest, HeadingsCompareByTextAndNeverEqualArticles) {
  // The last argument marks the row as a heading. The item pointer is null on every row here, so
  // only the text and the heading flag can tell rows apart.
  const FeedItemRow today(nullptr, QStringLiteral("Today"), true);
  EXPECT_EQ(today, FeedItemRow(nullptr, QStringLiteral("Today"), true));
  EXPECT_FALSE(today == FeedItemRow(nullptr, QStringLiteral("Yesterday"), true));
  // A heading and an article row differ even though both hold a null item.
  EXPECT_FALSE(today == FeedItemRow(nullptr, std::nullopt, false));
  // Two article rows with the same null item are equal.
  EXPECT_EQ(FeedItemRow(nullptr, std::nullopt, false), FeedItemRow(nullptr, std::nullopt, false));
}

TEST(ArticleCellTextTest, SummaryCutsAtTheFirstQualifyingMark) {
  // The expected title and preview for each summary. An empty preview means nothing is left after
  // the cut.
  struct Case {
    QString summary, title, preview;
  };
  // These cases also fix three rules: the mark stays on the title, blanks after the preview are
  // trimmed ("Stay clear  " gives "Stay clear"), and an empty summary gives the fixed title "No
  // text content" with no preview.
  const std::vector<Case> cases = {
      // The mark sits before position 9: the whole summary is the title.
      {QStringLiteral("Tides. They come and go"), QStringLiteral("Tides. They come and go"), QString()},
      {QStringLiteral("The spring tide is high. Take care on the moorings"),
       QStringLiteral("The spring tide is high."), QStringLiteral("Take care on the moorings")},
      {QStringLiteral("Storm surge warning! Stay clear  "), QStringLiteral("Storm surge warning!"),
       QStringLiteral("Stay clear")},
      // ". " is looked for first, even when a "! " comes earlier.
      {QStringLiteral("Storm surge warning! Stay clear. Now"),
       QStringLiteral("Storm surge warning! Stay clear."), QStringLiteral("Now")},
      // Nothing follows the blank.
      {QStringLiteral("A long first sentence. "), QStringLiteral("A long first sentence. "), QString()},
      {QString(), QStringLiteral("No text content"), QString()},
      // Offsets are UTF-16 code units: the emoji take two each and the cut stays after the mark.
      {QStringLiteral("🌊🌊 High water at noon. Then a calm evening"), QStringLiteral("🌊🌊 High water at noon."),
       QStringLiteral("Then a calm evening")},
      {QStringLiteral("Cafe\u0301 by the harbour opens. Coffee and cake"),
       QStringLiteral("Cafe\u0301 by the harbour opens."), QStringLiteral("Coffee and cake")},
  };
  // Each case streams its summary on failure, so a broken case names itself.
  for (const Case& c : cases) {
    const ArticleCellText text = ArticleCellText::fromSummary(c.summary);
    EXPECT_EQ(text.title, c.title) << c.summary.toStdString();
    EXPECT_EQ(text.preview, c.preview) << c.summary.toStdString();
  }
}

TEST(ArticleCellTextTest, HebrewAndArabicTitlesReadRightToLeft) {
  // A title written wholly in a right-to-left script reads right to left.
  EXPECT_TRUE(ArticleCellText::isRightToLeft(QStringLiteral("שלום עולם")));
  // Digits at the front do not decide the direction, because the title ends in right-to-left
  // letters.
  EXPECT_TRUE(ArticleCellText::isRightToLeft(QStringLiteral("2026 مرحبا")));
  EXPECT_FALSE(ArticleCellText::isRightToLeft(QStringLiteral("Harbour news")));
  // An empty title has no last character and reads left to right.
  EXPECT_FALSE(ArticleCellText::isRightToLeft(QString()));
  // The last character counts with whatever joins it to the one before: a sign that
  // leads the number after it, a mark over it.
  EXPECT_TRUE(ArticleCellText::isRightToLeft(QStringLiteral("Total \u06001")));
  // The same text followed by a blank no longer ends in a right-to-left character, so it reads
  // left to right.
  EXPECT_FALSE(ArticleCellText::isRightToLeft(QStringLiteral("Total \u06001 ")));
  EXPECT_TRUE(ArticleCellText::isRightToLeft(QStringLiteral("News \u05D0\u05B0")));
  // A Latin letter followed by punctuation stays left to right.
  EXPECT_FALSE(ArticleCellText::isRightToLeft(QStringLiteral("Caf\u00E9!")));
}

TEST(ReadMarkingTest, ScrollingMarksFromTheRememberedRowToAboveTheFirstVisible) {
  EXPECT_FALSE(ReadMarking::scrolledRange(0, 1));  // one row down does not mark yet
  // scrolledRange(remembered, firstVisible) gives an inclusive pair that ends at the row just
  // above the first visible one: (0, 13) gives rows 0 to 12.
  EXPECT_EQ(ReadMarking::scrolledRange(0, 13), (std::pair{0, 12}));
  // (5, 9) gives rows 5 to 8.
  EXPECT_EQ(ReadMarking::scrolledRange(5, 9), (std::pair{5, 8}));
  // A span of a single row, 8 to 8, is not marked yet, just like (0, 1) above.
  EXPECT_FALSE(ReadMarking::scrolledRange(8, 9));
  // rangeAround(row, count, above) with above set gives rows 0 to row - 1, so 0 to 3 for row 4.
  EXPECT_EQ(ReadMarking::rangeAround(4, 10, true), (std::pair{0, 3}));
  // Below gives rows row + 1 to count - 1, which is 5 to 9 for 10 rows. Row 4 itself is in neither
  // range.
  EXPECT_EQ(ReadMarking::rangeAround(4, 10, false), (std::pair{5, 9}));
  // Equal values, such as 5 and 5, ask for nothing. The values 3 and 5 do ask.
  EXPECT_TRUE(ReadMarking::needsConfirmation(3, 5));
  EXPECT_FALSE(ReadMarking::needsConfirmation(5, 5));
}

TEST(ReadMarkingTest, ScrolledArticlesAreStoredTenAtATime) {
  // A batch collects distinct article IDs and hands over all ten as soon as the tenth distinct one
  // arrives.
  ScrolledBatch batch;
  for (int i = 1; i <= 9; ++i)
    EXPECT_FALSE(batch.add(ObjectID(QStringLiteral("store"), QStringLiteral("Item"), i)));
  EXPECT_FALSE(batch.add(ObjectID(QStringLiteral("store"), QStringLiteral("Item"), 9)));  // once only
  // The tenth distinct ID fills the batch. All ten come back, which shows the repeated 9 was not
  // counted.
  const auto full = batch.add(ObjectID(QStringLiteral("store"), QStringLiteral("Item"), 10));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->size(), 10);
  // Handing over a full batch empties it.
  EXPECT_TRUE(batch.isEmpty());
  batch.add(ObjectID(QStringLiteral("store"), QStringLiteral("Item"), 11));
  // take() hands over whatever is waiting, even short of ten; here that is the single ID 11.
  EXPECT_EQ(batch.take().size(), 1);
}

TEST(FetchRetryTest, OutOfOrderFailuresStopAfterThreeInARowAndLogOnce) {
  // failed() answers whether to fetch again and whether to log. This object counts the
  // out-of-order failures that come in a row.
  FetchRetry retry;
  const QString outOfOrder =
      QStringLiteral("The section \"Today\" is out of order: sort by the section key first.");
  const auto first = retry.failed(outOfOrder);
  EXPECT_TRUE(first.retry);
  // The first failure both retries and logs.
  EXPECT_TRUE(first.log);
  const auto second = retry.failed(outOfOrder);
  EXPECT_TRUE(second.retry);
  // The second failure retries without logging.
  EXPECT_FALSE(second.log);
  // From the third failure in a row on, there is no retry and no log.
  for (int i = 0; i < 5; ++i) {
    const auto later = retry.failed(outOfOrder);
    EXPECT_FALSE(later.retry);
    EXPECT_FALSE(later.log);
  }
  // A success resets the count, so the next out-of-order failure is retried again.
  retry.succeeded();
  EXPECT_TRUE(retry.failed(outOfOrder).retry);
  // A failure with any other message, here a disk error, is not retried.
  EXPECT_FALSE(retry.failed(QStringLiteral("disk I/O error")).retry);
}

TEST(ListSettingsTest, PreviewLinesStayBetweenZeroAndTen) {
  // Settings writes through to the shared defaults, so these values last beyond this test until
  // the key is removed below.
  Settings& settings = Settings::shared();
  settings.setDefaultListPreview(10);
  // Stepping up from 10 stays at 10, the top of the range.
  ListSettingsPopup::stepPreviewLines(true);
  EXPECT_EQ(settings.defaultListPreview(), 10);
  ListSettingsPopup::stepPreviewLines(false);
  // Stepping down from 10 gives 9.
  EXPECT_EQ(settings.defaultListPreview(), 9);
  settings.setDefaultListPreview(0);
  ListSettingsPopup::stepPreviewLines(false);
  // Stepping down from 0 stays at 0.
  EXPECT_EQ(settings.defaultListPreview(), 0);
  settings.setDefaultListPreview(12);  // written elsewhere: shown as is, stepped down one at a time
  ListSettingsPopup::stepPreviewLines(false);
  // From 12, above the range, one step down gives 11, not 10.
  EXPECT_EQ(settings.defaultListPreview(), 11);
  // With no stored value, previewLines falls back to kDefaultPreviewLines. Removing the key also
  // leaves the default in place for later tests.
  UserDefaults::standard().removeObjectForKey(QStringLiteral("defaultListPreview"));
  EXPECT_EQ(ListSettingsPopup::previewLines(), ListSettingsPopup::kDefaultPreviewLines);
}

TEST(ListSourcesTest, FeedsGroupByDayAndFoldersByTheGroupSetting) {
  UserDefaults::standard().setInteger(1, QStringLiteral("defaultGroupField"));
  // A source that is not a folder, here null, still groups by relativeDate even though a group
  // field is stored.
  EXPECT_EQ(FeedItemsViewController::sectionKeyPath(nullptr), QStringLiteral("relativeDate"));
  // The key is removed so that the group setting does not leak into later tests.
  UserDefaults::standard().removeObjectForKey(QStringLiteral("defaultGroupField"));
}

TEST(DaySectionNamerTest, NamesEachDayAsTheArticlesOwnDayHeading) {
  const QDateTime now = QDateTime::currentDateTime();
  const QDate today = now.date();
  // Newest first as a list reads them, both sides of each local midnight, then out of order.
  const std::vector<QDateTime> dates{
      now,
      today.startOfDay(),
      today.startOfDay().addMSecs(-1),
      today.addDays(-1).startOfDay(),
      today.addDays(-3).startOfDay().addSecs(13 * 3600),
      today.addDays(-40).startOfDay().addSecs(60),
      today.startOfDay().addSecs(60),
      today.addDays(-3).startOfDay().addMSecs(-1),
  };
  // One namer names every date, one after another in the order given, as it would while going down
  // a list.
  DaySectionNamer namer;
  for (const QDateTime& date : dates)
    EXPECT_EQ(namer(QVariant::fromValue(date.toMSecsSinceEpoch())), StorageCommon::relativeDateText(date))
        << date.toString(Qt::ISODateWithMs).toStdString();
  // Without a date an article counts as today.
  EXPECT_EQ(namer(QVariant()), StorageCommon::relativeDateText(now));
  // The namer's dates are read from the key path "date".
  EXPECT_EQ(DaySectionNamer::dateKeyPath(), QStringLiteral("date"));
}

TEST(ArticleBehaviourTest, DoubleClickChoicesMapToTheirBehaviours) {
  // Choice 1 opens the link in the background, 2 shows the feed article, 3 the reader, 4 the link.
  const std::vector<std::pair<qint64, std::optional<int>>> cases = {{0, 0},
                                                                    {1, 3},
                                                                    {2, 4},
                                                                    {3, 1},
                                                                    {4, 2},
                                                                    {5, 5},
                                                                    {6, std::nullopt},
                                                                    {-1, std::nullopt},
                                                                    {qint64(1) << 32, std::nullopt}};
  // Choices 0 and 5 keep their number. Anything outside 0 to 5, including 1 << 32, has no
  // behaviour.
  for (const auto& [choice, behaviour] : cases)
    EXPECT_EQ(ArticleBehaviour::forDoubleClick(choice), behaviour) << choice;
  // Checked from -1 to 6, only behaviours 1 and 4 focus the article.
  for (qint64 behaviour = -1; behaviour <= 6; ++behaviour)
    EXPECT_EQ(ArticleBehaviour::focusesArticle(behaviour), behaviour == 1 || behaviour == 4) << behaviour;
  // The value (1 << 32) + 1 has the same low 32 bits as 1 but still does not focus, so the whole
  // 64-bit value is compared.
  EXPECT_FALSE(ArticleBehaviour::focusesArticle((qint64(1) << 32) + 1));
}

TEST(RowSwipeTest, GesturesDecideTheirEdgeOnRelease) {
  using Edge = RowSwipe::Edge;
  // One touchpad event: its scroll phase and its movement in pixels.
  struct Event {
    Qt::ScrollPhase phase;
    QPoint delta;
  };
  struct Case {
    const char* name;
    std::vector<Event> events;
    Edge fired;
    bool consumed;  // whether the list saw nothing of the gesture's movement
  };
  // past is just over half the threshold. One such stroke alone falls short, while two add up to
  // at least threshold + 1, which is beyond it.
  const int past = RowSwipe::kThreshold / 2 + 1;
  // short_ is a quarter of the threshold, well short of it.
  const int short_ = RowSwipe::kThreshold / 4;
  // Worked sums for these cases: "out and back" nets 2 * past - 2 * past = 0, so nothing fires.
  // "Across" nets past - 4 * past = -3 * past, which is past the threshold to the left, so the
  // trailing edge fires. The small vertical parts of the first two cases do not turn them into
  // list scrolls.
  const std::vector<Case> cases = {
      {"right past the threshold",
       {{Qt::ScrollBegin, {}},
        {Qt::ScrollUpdate, {past, 2}},
        {Qt::ScrollUpdate, {past, 0}},
        {Qt::ScrollEnd, {}}},
       Edge::Leading,
       true},
      {"left past the threshold",
       {{Qt::ScrollBegin, {}},
        {Qt::ScrollUpdate, {-past, -3}},
        {Qt::ScrollUpdate, {-past, 0}},
        {Qt::ScrollEnd, {}}},
       Edge::Trailing,
       true},
      {"released short",
       {{Qt::ScrollBegin, {}}, {Qt::ScrollUpdate, {short_, 0}}, {Qt::ScrollEnd, {}}},
       Edge::None,
       true},
      {"out and back",
       {{Qt::ScrollBegin, {}},
        {Qt::ScrollUpdate, {2 * past, 0}},
        {Qt::ScrollUpdate, {-2 * past, 0}},
        {Qt::ScrollEnd, {}}},
       Edge::None,
       true},
      {"across to the other edge",
       {{Qt::ScrollBegin, {}},
        {Qt::ScrollUpdate, {past, 0}},
        {Qt::ScrollUpdate, {-4 * past, 0}},
        {Qt::ScrollEnd, {}}},
       Edge::Trailing,
       true},
      // A scroll that starts vertically stays the list's, whatever follows.
      {"vertical first",
       {{Qt::ScrollBegin, {}},
        {Qt::ScrollUpdate, {3, 20}},
        {Qt::ScrollUpdate, {4 * past, 0}},
        {Qt::ScrollEnd, {}}},
       Edge::None,
       false},
      {"no phases", {{Qt::NoScrollPhase, {past, 0}}, {Qt::NoScrollPhase, {past, 1}}}, Edge::Leading, true},
      {"no phases, vertical",
       {{Qt::NoScrollPhase, {0, -30}}, {Qt::NoScrollPhase, {4 * past, 0}}},
       Edge::None,
       false},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh RowSwipe, so no state carries from one gesture to the next.
    RowSwipe swipe;
    bool consumed = true;
    RowSwipe::Step last;
    for (const Event& event : c.events) {
      last = swipe.feed(event.phase, event.delta);
      // Begin and end events carry no movement, so only the moving events decide whether the list
      // saw any of the gesture.
      if (!event.delta.isNull()) consumed = consumed && last.consumed;
    }
    // Scrolling without phases has no end event. finish() ends the gesture and reports the edge
    // that fired.
    if (c.events.back().phase == Qt::NoScrollPhase) last = swipe.finish();
    EXPECT_EQ(last.fired, c.fired) << c.name;
    EXPECT_EQ(consumed, c.consumed) << c.name;
    // Once a gesture has ended, whether it fired or not, the row no longer slides.
    EXPECT_FALSE(swipe.sliding()) << c.name;
  }
}

TEST(RowSwipeTest, TheRowSlidesWithinItsLimitsAndMomentumStaysWithTheGesture) {
  // One swipe object serves two gestures in turn, which shows the second gesture starts clean
  // after the first one's momentum.
  RowSwipe swipe;
  swipe.feed(Qt::ScrollBegin, {});
  // The first horizontal movement starts the slide.
  EXPECT_TRUE(swipe.feed(Qt::ScrollUpdate, {10, 0}).began);
  // A total of 10 + 1000 pixels is far past the limit. The offset stops at kMaxOffset, and began
  // is not reported a second time.
  const RowSwipe::Step far = swipe.feed(Qt::ScrollUpdate, {1000, 0});
  EXPECT_FALSE(far.began);
  EXPECT_EQ(far.offset, RowSwipe::kMaxOffset);
  EXPECT_EQ(swipe.edge(), RowSwipe::Edge::Leading);
  const RowSwipe::Step released = swipe.feed(Qt::ScrollEnd, {});
  // Releasing past the threshold ends the slide and fires the leading edge.
  EXPECT_TRUE(released.ended);
  EXPECT_EQ(released.fired, RowSwipe::Edge::Leading);
  // The gliding after the release neither slides the row again nor scrolls the list.
  EXPECT_TRUE(swipe.feed(Qt::ScrollMomentum, {30, 0}).consumed);
  EXPECT_FALSE(swipe.sliding());

  // A refused row hands the rest of the gesture to the list.
  swipe.feed(Qt::ScrollBegin, {});
  EXPECT_TRUE(swipe.feed(Qt::ScrollUpdate, {10, 0}).began);
  // refuse() comes after the slide has already begun.
  swipe.refuse();
  // After the refusal, movement goes to the list, nothing fires on release, and the momentum
  // scrolls the list.
  EXPECT_FALSE(swipe.feed(Qt::ScrollUpdate, {200, 0}).consumed);
  EXPECT_EQ(swipe.feed(Qt::ScrollEnd, {}).fired, RowSwipe::Edge::None);
  EXPECT_FALSE(swipe.feed(Qt::ScrollMomentum, {0, 30}).consumed);
  // Nothing to finish for a gesture with phases.
  EXPECT_FALSE(swipe.finish().ended);

  // pixels(pixelDelta, angleDelta) uses the pixel delta whenever it is not null.
  EXPECT_EQ(RowSwipe::pixels({7, 0}, {120, 0}), QPoint(7, 0));
  // With no pixel delta, the angle delta is divided by three: -120 / 3 = -40 and 240 / 3 = 80.
  EXPECT_EQ(RowSwipe::pixels({}, {-120, 240}), QPoint(-40, 80));
}

TEST(RowSwipeTest, EachEdgeOffersTheActionForTheArticlesState) {
  // Each case gives an edge, the article's read and starred state, and the expected title, style
  // and new value.
  struct Case {
    RowSwipe::Edge edge;
    bool read, starred;
    QString title;
    bool destructive, sets;
  };
  // The leading edge toggles read and the trailing edge toggles starred, and the other flag does
  // not change the action. Setting a flag uses the plain style; clearing a flag uses the
  // destructive style.
  const std::vector<Case> cases = {
      {RowSwipe::Edge::Leading, false, true, QStringLiteral("Mark as \nRead"), false, true},
      {RowSwipe::Edge::Leading, true, false, QStringLiteral("Mark as \nUnread"), true, false},
      {RowSwipe::Edge::Trailing, true, false, QStringLiteral("Mark as \nFavorite"), false, true},
      {RowSwipe::Edge::Trailing, false, true, QStringLiteral("Mark as \nUnfavorite"), true, false},
  };
  for (const Case& c : cases) {
    const RowSwipe::Action action = RowSwipe::actionFor(c.edge, c.read, c.starred);
    EXPECT_EQ(action.title, c.title);
    EXPECT_EQ(action.destructive, c.destructive) << c.title.toStdString();
    EXPECT_EQ(action.sets, c.sets) << c.title.toStdString();
    // Each of these actions has an icon.
    EXPECT_FALSE(action.iconName.isEmpty());
  }
  // With no edge there is no action, so the title is empty.
  EXPECT_TRUE(RowSwipe::actionFor(RowSwipe::Edge::None, false, false).title.isEmpty());
}

TEST(RowRemovalAnimationTest, AFewRowsSlideLeftManySlideUpAndAReloadMovesNothing) {
  using Style = RowRemovalAnimation::Style;
  // Up to 12 rows slide left, and 13 or more slide up and fade. A reset moves no rows whatever the
  // count, and 0 rows need no animation.
  const std::vector<std::tuple<int, bool, Style>> cases = {
      {0, false, Style::None},         {1, false, Style::SlideLeft},    {12, false, Style::SlideLeft},
      {13, false, Style::SlideUpFade}, {44, false, Style::SlideUpFade}, {1, true, Style::None},
      {20, true, Style::None},
  };
  for (const auto& [rows, reset, style] : cases)
    EXPECT_EQ(RowRemovalAnimation::styleFor(rows, reset), style) << rows << " rows, reset " << reset;

  // The row is 400 by 80. Sliding left moves by its width; sliding up moves by its height.
  const QSizeF row(400, 80);
  const auto start = RowRemovalAnimation::frame(Style::SlideLeft, 0, row);
  EXPECT_EQ(start.offset, QPointF(0, 0));
  const auto left = RowRemovalAnimation::frame(Style::SlideLeft, 1, row);
  // At progress 1, sliding left has moved the whole width, -400, and the row keeps full opacity.
  EXPECT_EQ(left.offset, QPointF(-400, 0));
  EXPECT_EQ(left.opacity, 1);
  const auto up = RowRemovalAnimation::frame(Style::SlideUpFade, 0.5, row);
  // Half-way up is -0.5 * 80 = -40, with opacity 1 - 0.5 = 0.5.
  EXPECT_EQ(up.offset, QPointF(0, -40));
  EXPECT_DOUBLE_EQ(up.opacity, 0.5);
  // Easing curves overshoot; the frame stays within the row's way out.
  EXPECT_EQ(RowRemovalAnimation::frame(Style::SlideUpFade, 1.2, row).opacity, 0);
  // With no style, the row does not move at any progress.
  EXPECT_EQ(RowRemovalAnimation::frame(Style::None, 0.5, row).offset, QPointF(0, 0));
}

}  // namespace
}  // namespace tidewell
