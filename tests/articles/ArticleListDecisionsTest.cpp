// The article list's decisions without widgets: row math, headline cutting,
// right-to-left titles, scroll marking, fetch retries and preview steps.
#include "articles/ArticleCellText.h"
#include "articles/DaySectionNamer.h"
#include "articles/FeedItemRow.h"
#include "articles/FeedItemsViewController.h"
#include "articles/ListSettingsPopup.h"
#include "articles/ReadMarking.h"

#include "platform/defaults/UserDefaults.h"
#include "store/ArticlePresentation.h"
#include "store/Settings.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace tidewell {
namespace {

TEST(FeedItemRowLayoutTest, SectionsBecomeHeadingsFollowedByTheirArticles) {
  const FeedItemRowLayout layout({{QStringLiteral("Today"), 2}, {QStringLiteral("Yesterday"), 3}});
  EXPECT_EQ(layout.rowCount(), 7);
  EXPECT_EQ(layout.groupRows(), (std::vector<int>{0, 3}));
  EXPECT_EQ(layout.rowForIndexPath({1, 1}), 5);
  EXPECT_EQ(layout.rowForIndexPath({0, 0}), 1);
  EXPECT_FALSE(layout.rowForIndexPath({2, 0}));
  EXPECT_FALSE(layout.rowForIndexPath({0, 2}));
  EXPECT_TRUE(layout.isGroupRow(3));
  EXPECT_FALSE(layout.indexPathForRow(3));
  EXPECT_EQ(layout.indexPathForRow(4), (IndexPath{1, 0}));
  EXPECT_EQ(layout.sectionOfRow(6), 1);
  EXPECT_EQ(layout.sectionOfRow(7), -1);
  EXPECT_EQ(FeedItemRowLayout().rowCount(), 0);
}

TEST(FeedItemRowTest, HeadingsCompareByTextAndNeverEqualArticles) {
  const FeedItemRow today(nullptr, QStringLiteral("Today"), true);
  EXPECT_EQ(today, FeedItemRow(nullptr, QStringLiteral("Today"), true));
  EXPECT_FALSE(today == FeedItemRow(nullptr, QStringLiteral("Yesterday"), true));
  EXPECT_FALSE(today == FeedItemRow(nullptr, std::nullopt, false));
  EXPECT_EQ(FeedItemRow(nullptr, std::nullopt, false), FeedItemRow(nullptr, std::nullopt, false));
}

TEST(ArticleCellTextTest, SummaryCutsAtTheFirstQualifyingMark) {
  struct Case {
    QString summary, title, preview;
  };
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
  for (const Case& c : cases) {
    const ArticleCellText text = ArticleCellText::fromSummary(c.summary);
    EXPECT_EQ(text.title, c.title) << c.summary.toStdString();
    EXPECT_EQ(text.preview, c.preview) << c.summary.toStdString();
  }
}

TEST(ArticleCellTextTest, HebrewAndArabicTitlesReadRightToLeft) {
  EXPECT_TRUE(ArticleCellText::isRightToLeft(QStringLiteral("שלום עולם")));
  EXPECT_TRUE(ArticleCellText::isRightToLeft(QStringLiteral("2026 مرحبا")));
  EXPECT_FALSE(ArticleCellText::isRightToLeft(QStringLiteral("Harbour news")));
  EXPECT_FALSE(ArticleCellText::isRightToLeft(QString()));
}

TEST(ReadMarkingTest, ScrollingMarksFromTheRememberedRowToAboveTheFirstVisible) {
  EXPECT_FALSE(ReadMarking::scrolledRange(0, 1));  // one row down does not mark yet
  EXPECT_EQ(ReadMarking::scrolledRange(0, 13), (std::pair{0, 12}));
  EXPECT_EQ(ReadMarking::scrolledRange(5, 9), (std::pair{5, 8}));
  EXPECT_FALSE(ReadMarking::scrolledRange(8, 9));
  EXPECT_EQ(ReadMarking::rangeAround(4, 10, true), (std::pair{0, 3}));
  EXPECT_EQ(ReadMarking::rangeAround(4, 10, false), (std::pair{5, 9}));
  EXPECT_TRUE(ReadMarking::needsConfirmation(3, 5));
  EXPECT_FALSE(ReadMarking::needsConfirmation(5, 5));
}

TEST(ReadMarkingTest, ScrolledArticlesAreStoredTenAtATime) {
  ScrolledBatch batch;
  for (int i = 1; i <= 9; ++i)
    EXPECT_FALSE(batch.add(ObjectID(QStringLiteral("store"), QStringLiteral("Item"), i)));
  EXPECT_FALSE(batch.add(ObjectID(QStringLiteral("store"), QStringLiteral("Item"), 9)));  // once only
  const auto full = batch.add(ObjectID(QStringLiteral("store"), QStringLiteral("Item"), 10));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->size(), 10);
  EXPECT_TRUE(batch.isEmpty());
  batch.add(ObjectID(QStringLiteral("store"), QStringLiteral("Item"), 11));
  EXPECT_EQ(batch.take().size(), 1);
}

TEST(FetchRetryTest, OutOfOrderFailuresStopAfterThreeInARowAndLogOnce) {
  FetchRetry retry;
  const QString outOfOrder =
      QStringLiteral("The section \"Today\" is out of order: sort by the section key first.");
  const auto first = retry.failed(outOfOrder);
  EXPECT_TRUE(first.retry);
  EXPECT_TRUE(first.log);
  const auto second = retry.failed(outOfOrder);
  EXPECT_TRUE(second.retry);
  EXPECT_FALSE(second.log);
  for (int i = 0; i < 5; ++i) {
    const auto later = retry.failed(outOfOrder);
    EXPECT_FALSE(later.retry);
    EXPECT_FALSE(later.log);
  }
  retry.succeeded();
  EXPECT_TRUE(retry.failed(outOfOrder).retry);
  EXPECT_FALSE(retry.failed(QStringLiteral("disk I/O error")).retry);
}

TEST(ListSettingsTest, PreviewLinesStayBetweenZeroAndTen) {
  Settings& settings = Settings::shared();
  settings.setDefaultListPreview(10);
  ListSettingsPopup::stepPreviewLines(true);
  EXPECT_EQ(settings.defaultListPreview(), 10);
  ListSettingsPopup::stepPreviewLines(false);
  EXPECT_EQ(settings.defaultListPreview(), 9);
  settings.setDefaultListPreview(0);
  ListSettingsPopup::stepPreviewLines(false);
  EXPECT_EQ(settings.defaultListPreview(), 0);
  settings.setDefaultListPreview(12);  // written elsewhere: shown as is, stepped down one at a time
  ListSettingsPopup::stepPreviewLines(false);
  EXPECT_EQ(settings.defaultListPreview(), 11);
  UserDefaults::standard().removeObjectForKey(QStringLiteral("defaultListPreview"));
  EXPECT_EQ(ListSettingsPopup::previewLines(), ListSettingsPopup::kDefaultPreviewLines);
}

TEST(ListSourcesTest, FeedsGroupByDayAndFoldersByTheGroupSetting) {
  UserDefaults::standard().setInteger(1, QStringLiteral("defaultGroupField"));
  EXPECT_EQ(FeedItemsViewController::sectionKeyPath(nullptr), QStringLiteral("relativeDate"));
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
  DaySectionNamer namer;
  for (const QDateTime& date : dates)
    EXPECT_EQ(namer(QVariant::fromValue(date.toMSecsSinceEpoch())), StorageCommon::relativeDateText(date))
        << date.toString(Qt::ISODateWithMs).toStdString();
  // Without a date an article counts as today.
  EXPECT_EQ(namer(QVariant()), StorageCommon::relativeDateText(now));
  EXPECT_EQ(DaySectionNamer::dateKeyPath(), QStringLiteral("date"));
}

}  // namespace
}  // namespace tidewell
