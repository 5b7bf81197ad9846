/*
 * Checks the desktop helpers in AppKitCommon: aspect-fill cropping, reading weight and slant from
 * face names, greyscale icons, the shown article's info map, the mark-all-as-read confirmation,
 * and the theme menu and toolbar updates. Image tests fill the band that should survive with green
 * and the rest with red or blue, so a crop off by one row shows a foreign colour at an edge.
 */
#include "platform/desktop/AppKitCommon.h"

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QToolBar>

#include <QColor>

#include <gtest/gtest.h>

namespace tidewell {
namespace {

// A picture whose rows (or columns) inside [from, to) are green and the others
// red before and blue after, so the output shows exactly which band was drawn.
QImage banded(const QSize& size, bool alongHeight, int from, int to) {
  QImage image(size, QImage::Format_ARGB32);
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x) {
      const int position = alongHeight ? y : x;
      image.setPixelColor(x, y, position < from ? Qt::red : position < to ? Qt::green : Qt::blue);
    }
  return image;
}

// The comparison is exact, so even one blended edge pixel fails.
bool allGreen(const QImage& image) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, y) != QColor(Qt::green)) return false;
  return true;
}

TEST(AppKitCommonTest, AspectFillingCropTakesTheCentredBandOfAWidePicture) {
  // 400 × 200 to 100 × 100 draws the source rectangle (100, 0, 200, 200).
  const QImage resized = AppKitCommon::resizedImage(banded({400, 200}, false, 100, 300), {100, 100});
  ASSERT_EQ(resized.size(), QSize(100, 100));
  EXPECT_TRUE(allGreen(resized));
}

TEST(AppKitCommonTest, AspectFillingCropKeepsMoreOfTheUpperPartOfATallPicture) {
  // 200 × 400 to 100 × 100 draws (0, 142, 200, 200) counted from the bottom edge,
  // which is rows 58 to 257 counted from the top.
  const QImage resized = AppKitCommon::resizedImage(banded({200, 400}, true, 58, 258), {100, 100});
  ASSERT_EQ(resized.size(), QSize(100, 100));
  EXPECT_TRUE(allGreen(resized));
  // One row off either way shows a foreign band at an edge.
  EXPECT_FALSE(allGreen(AppKitCommon::resizedImage(banded({200, 400}, true, 59, 258), {100, 100})));
  EXPECT_FALSE(allGreen(AppKitCommon::resizedImage(banded({200, 400}, true, 58, 257), {100, 100})));
}

TEST(AppKitCommonTest, AZeroTargetSideAnswersTheSourceItself) {
  const QImage source = banded({40, 20}, false, 0, 40);
  // Either side being zero is enough, and the image must come back equal to the source.
  EXPECT_EQ(AppKitCommon::resizedImage(source, {0, 100}), source);
  EXPECT_EQ(AppKitCommon::resizedImage(source, {100, 0}), source);
}

TEST(AppKitCommonTest, FaceNamesGiveTheirWeightAndSlant) {
  // Abbreviated and combined names count: "It" and "Oblique" mark italic, Extra-Light is 200,
  // Ultra Bold and Black are 900, and a name with no weight word gives 400.
  const struct {
    const char* face;
    int weight;
    bool italic;
  } cases[] = {{"Extra-Light Italic", 200, true}, {"SemiBold", 600, false},
               {"Regular", 400, false},           {"Oblique", 400, true},
               {"Condensed Black", 900, false},   {"Bold It", 700, true},
               {"Ultra Bold", 900, false},        {"Thin", 100, false}};
  for (const auto& each : cases) {
    const auto [weight, italic] = AppKitCommon::faceWeight(QString::fromUtf8(each.face));
    EXPECT_EQ(weight, each.weight) << each.face;
    EXPECT_EQ(italic, each.italic) << each.face;
  }
}

TEST(AppKitCommonTest, GreyIconsKeepTheirTransparency) {
  QImage icon(4, 4, QImage::Format_ARGB32);
  // Half-transparent red, so a conversion that dropped alpha would show as 255 here.
  icon.fill(QColor(200, 40, 40, 128));
  const QImage grey = AppKitCommon::grayscaleIcon(icon);
  const QColor pixel = grey.pixelColor(1, 1);
  EXPECT_EQ(pixel.red(), pixel.green());
  EXPECT_EQ(pixel.green(), pixel.blue());
  EXPECT_EQ(pixel.alpha(), 128);
  // A null icon gives a null image.
  EXPECT_TRUE(AppKitCommon::grayscaleIcon(QImage()).isNull());
}

TEST(AppKitCommonTest, TheShownArticlesInfoNeedsAGuidAndForcesTheType) {
  // Without a guid there is no info map, whatever the other arguments.
  EXPECT_FALSE(AppKitCommon::detailItemInfo(std::nullopt, 4, true, true, false));
  const QVariantMap info =
      *AppKitCommon::detailItemInfo(QStringLiteral("g1"), std::nullopt, true, false, false);
  // No type given reads as 0 in the map.
  EXPECT_EQ(info.value(QStringLiteral("type")).toLongLong(), 0);
  EXPECT_TRUE(info.value(QStringLiteral("starred")).toBool());
  EXPECT_FALSE(info.value(QStringLiteral("media")).toBool());
  // Given 14 with these flags, the stored type is expected as 6, not the value passed.
  EXPECT_EQ(AppKitCommon::detailItemInfo(QStringLiteral("g1"), 14, false, true, true)
                ->value(QStringLiteral("type")),
            QVariant(qint64(6)));
}

TEST(AppKitCommonTest, MarkingAllReadAsksOnlyAboveTheThresholdAndCancelMarksNothing) {
  QWidget window;
  window.show();
  int marked = 0;
  // A count equal to the threshold marks at once; only a larger count asks.
  AppKitCommon::confirmMarkAllAsRead(10, 10, &window, [&] { ++marked; });
  EXPECT_EQ(marked, 1) << "as many as the setting: no question";

  AppKitCommon::confirmMarkAllAsRead(11, 10, &window, [&] { ++marked; });
  EXPECT_EQ(marked, 1);
  // The alert is found as a child of the window by its object name, and nothing is marked while it
  // waits.
  auto* alert = window.findChild<QMessageBox*>(QStringLiteral("markAllAsReadAlert"));
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->informativeText(), QStringLiteral("This will mark 11 items as read in the current list."));
  alert->button(QMessageBox::Cancel)->click();
  EXPECT_EQ(marked, 1);

  AppKitCommon::confirmMarkAllAsRead(11, 10, &window, [&] { ++marked; });
  // The cancelled alert may still be a child of the window, so the visible one is picked.
  QMessageBox* second = nullptr;
  for (auto* each : window.findChildren<QMessageBox*>(QStringLiteral("markAllAsReadAlert")))
    if (each->isVisible()) second = each;
  ASSERT_NE(second, nullptr);
  // The confirming button is found by its text.
  for (QAbstractButton* button : second->buttons())
    if (button->text() == QStringLiteral("Mark All as Read")) button->click();
  EXPECT_EQ(marked, 2);
}

TEST(AppKitCommonTest, TheThemeMenuTicksTheChosenThemeAndTheToolbarShowsTheNamedItems) {
  QMenu themes;
  // Each action's data holds its theme number, which the chosen theme is matched against.
  for (int theme = 0; theme < 3; ++theme) themes.addAction(QString::number(theme))->setData(theme);
  AppKitCommon::updateThemeMenu(&themes, 1);
  EXPECT_FALSE(themes.actions()[0]->isChecked());
  EXPECT_TRUE(themes.actions()[1]->isChecked());

  QToolBar toolbar;
  QAction refresh(QStringLiteral("Refresh"));
  refresh.setObjectName(QStringLiteral("refresh"));
  QAction share(QStringLiteral("Share"));
  share.setObjectName(QStringLiteral("share"));
  toolbar.addAction(&refresh);
  // Names give the order and pick actions by object name; "missing" has no action and is skipped,
  // and refresh, already on the toolbar, ends up once, after share.
  AppKitCommon::applyToolbarItems({"share", "missing", "refresh"}, &toolbar, {&refresh, &share});
  ASSERT_EQ(toolbar.actions().size(), 2);
  EXPECT_EQ(toolbar.actions()[0], &share);
  EXPECT_EQ(toolbar.actions()[1], &refresh);
}

}  // namespace
}  // namespace tidewell
