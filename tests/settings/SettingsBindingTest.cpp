/*
 * Checks the two-way binding between settings controls and stored preferences. A table names each
 * control with its tab and key. The first test drives each control as a user would, then checks
 * what is stored and which notification is posted. It then writes the key directly and checks that
 * the control follows. The other tests cover stored values a combo box cannot show, the conversion
 * between a stored fraction and a whole percent, and how the list type enables the thumbnail
 * slider.
 */
#include "platform/defaults/UserDefaults.h"
#include "platform/runtime/NotificationCenter.h"
#include "settings/SettingsDisplayViewController.h"
#include "settings/SettingsWindowController.h"
#include "store/Settings.h"
#include "tests/support/Wait.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tidewell::test {
namespace {

UserDefaults& defaults() {
  return UserDefaults::standard();
}

// One bound control: the tab it is on, the value the user gives it (a check
// state, a combo box index or a number), what that stores, and, the other way
// round, a stored value and what the control then shows.
struct BoundControl {
  int tab;
  const char* control;
  const char* key;
  // userValue and shown are in the control's terms, while stored and storedElsewhere are in the
  // preference's terms. For example, choosing index 3 of the refresh popup stores 30, and a stored
  // 60 shows as index 4.
  QVariant userValue;
  QVariant stored;
  QVariant storedElsewhere;
  QVariant shown;
  // Notification that the change must post, or null where no post is checked.
  const char* notification = nullptr;
};

// Tab indexes follow the window's tab order: 0 General, 1 Storage, 3 Display, 4 Reading, 7
// Advanced.
const BoundControl kControls[] = {
    // General
    {0, "useCloudKitCheck", "defaultUseCloudKit", true, true, false, false},
    {0, "refreshIntervalPopup", "defaultRefreshInterval", 3, 30, 60, 4},
    {0, "refreshOnStartCheck", "defaultRefreshOnStart", true, true, false, false},
    {0, "dockBadgePopup", "defaultDockBadgeType", 2, 2, 1, 1},
    {0, "appIconPopup", "defaultDockApplicationIcon", 3, 3, 8, 8},
    {0, "closeAppCheck", "defaultCloseAppAfterClosingAllWindows", true, true, false, false},
    {0, "spotlightIndexCheck", "spotlightIndexArticles", true, true, false, false},
    {0, "spotlightImagesCheck", "spotlightIncludeImages", true, true, false, false},
    // Storage
    {1, "readRemovalPopup", "syncReadRemovalPeriod", 2, 7, 90, 5},
    {1, "unreadRemovalPopup", "syncUnreadRemovalPeriod", 7, 99999, 14, 3},
    {1, "snapshotUploadsCheck", "snapshotEnableUploads", true, true, false, false},
    {1, "snapshotThresholdSpin", "snapshotThreshold", 12, 12, 999999999, 999999999},
    // Display
    {3, "thumbnailSizeSlider", "defaultListThumbnailsSize", 80, 80.0, 100.0, 100, "listChanged"},
    {3, "listPreviewPopup", "defaultListPreview", 2, 2, 4, 4, "listChanged"},
    {3, "largeListFontCheck", "defaultUseLargeListFont", true, true, false, false, "listChanged"},
    {3, "plainSelectionOption", "defaultPlainSelection", true, true, false, false, "listChanged"},
    {3, "sidebarBadgesPopup", "defaultSidebarBadgesType", 1, 1, 2, 2, "feedsUpdated"},
    {3, "grayscaleIconsCheck", "useGrayscaleIcons", true, true, false, false, "themeChanged"},
    {3, "autoExpandCheck", "defaultAutoExpandDisabled", true, true, false, false, "sidebarChanged"},
    {3, "themePopup", "defaultTheme", 5, 5, 2, 2},
    // Reading
    {4, "skipButton", "defaultSkipFullArticles", true, true, false, false, "themeChanged"},
    {4, "fontSizeSpin", "defaultFontSize", 18, 18, 40, 40, "fontChanged"},
    {4, "lineHeightSpin", "defaultFontLineHeight", 20, 20, 12, 12, "fontChanged"},
    {4, "articleWidthSpin", "defaultArticleWidth", 800, 800, 1000, 1000, "fontChanged"},
    {4, "titleSectionCheck", "defaultUseSystemFontForTitle", true, true, false, false, "fontChanged"},
    {4, "headersInArticlesCheck", "defaultUseSystemFontForHeaders", true, true, false, false, "fontChanged"},
    {4, "markAsReadPopup", "defaultMarkAsReadAfterSelectionPeriod", 4, -1, 3, 2},
    {4, "markWhileScrollingCheck", "defaultMarkAsReadWhileScrolling", true, true, false, false,
     "scrollSettingChanged"},
    {4, "externalLinkCheck", "defaultShowExternalLink", true, true, false, false},
    // Advanced
    {7, "javaScriptCheck", "webDisableJavaScript", true, true, false, false, "browserChanged"},
    {7, "privacyModeCheck", "webPrivacyMode", true, true, false, false, "browserChanged"},
    {7, "mediaManuallyCheck", "webStartMediaManually", true, true, false, false, "browserChanged"},
    {7, "resetHistoryCheck", "webAlwaysResetHistory", true, true, false, false, "browserChanged"},
    {7, "downloadTimeoutSpin", "defaultDownloadTimeout", 45, 45, 90, 90},
    {7, "autoCorrectCheck", "defaultAutoCorrectInvalidFeeds", true, true, false, false},
    {7, "scanMetadataCheck", "defaultScanMetadata", true, true, false, false},
    {7, "loggingCheck", "defaultEnableLogging", true, true, false, false},
    // The opt-out is shown as an opt-in.
    {7, "analyticsCheck", "defaultDisableAnalytics", false, true, false, true},
};

// What a control shows: a check state, a combo index or a number.
QVariant shownValue(QWidget* control) {
  // Any other control type gives an invalid QVariant, which never equals a row's shown value.
  if (auto* box = qobject_cast<QCheckBox*>(control)) return box->isChecked();
  if (auto* box = qobject_cast<QComboBox*>(control)) return box->currentIndex();
  if (auto* box = qobject_cast<QSpinBox*>(control)) return box->value();
  if (auto* slider = qobject_cast<QSlider*>(control)) return slider->value();
  return {};
}

void changeAsUser(QWidget* control, const QVariant& value) {
  if (auto* box = qobject_cast<QCheckBox*>(control)) {
    // click() toggles the box, so it is used only when the state differs. An unconditional click
    // would invert a box that already matches.
    if (box->isChecked() != value.toBool()) box->click();
  } else if (auto* box = qobject_cast<QComboBox*>(control)) {
    box->setCurrentIndex(value.toInt());
    // setCurrentIndex alone does not emit activated, which Qt sends only for user choices, so it
    // is emitted by hand to reach whatever listens for it.
    emit box->activated(value.toInt());
  } else if (auto* box = qobject_cast<QSpinBox*>(control)) {
    // setValue on spin boxes and sliders emits valueChanged when the value changes, so no extra
    // signal is needed.
    box->setValue(value.toInt());
  } else if (auto* slider = qobject_cast<QSlider*>(control)) {
    slider->setValue(value.toInt());
  }
}

TEST(SettingsBindingTest, EveryControlWritesAndShowsItsPreference) {
  SettingsWindowController window;
  for (const BoundControl& row : kControls) {
    SCOPED_TRACE(row.control);
    const QString key = QString::fromLatin1(row.key);
    QWidget* pane = window.tabs()->widget(row.tab);
    // Controls are found by object name inside their tab's pane, so a renamed control, or one
    // moved to another tab, fails here.
    auto* control = pane->findChild<QWidget*>(QString::fromLatin1(row.control));
    ASSERT_NE(control, nullptr);
    // Each control carries its preference key in the settingsKey property.
    EXPECT_EQ(control->property("settingsKey").toString(), key);

    int posted = 0;
    NotificationCenter::ObserverToken token = 0;
    if (row.notification)
      token = NotificationCenter::defaultCenter().addObserver(
          QString::fromLatin1(row.notification), QVariant(), [&posted](const Notification&) { ++posted; });
    changeAsUser(control, row.userValue);
    // Both sides are compared as text, so a row's number need not match the QVariant type that the
    // store holds.
    EXPECT_EQ(defaults().objectForKey(key).toString(), row.stored.toString());
    if (row.notification) {
      // The post may arrive later, so this polls with waitUntil instead of reading posted at once.
      EXPECT_TRUE(waitUntil([&] { return posted > 0; })) << row.notification;
      NotificationCenter::defaultCenter().removeObserver(token);
    }

    // A change made elsewhere (another window, the cloud) reaches the control.
    defaults().setObject(row.storedElsewhere, key);
    // Unlike the notification, the control must show the new value without any wait.
    EXPECT_EQ(shownValue(control), row.shown);
  }
}

// A string stored under a combo box's key, and 17, which no refresh entry maps to, must leave both
// popups at index -1. Opening the window must not overwrite either stored value.
TEST(SettingsBindingTest, AStoredValueTheControlCannotShowIsKept) {
  defaults().setObject(QStringLiteral("every hour"), QStringLiteral("defaultDockApplicationIcon"));
  defaults().setInteger(17, QStringLiteral("defaultRefreshInterval"));
  SettingsWindowController window;
  QWidget* general = window.tabs()->widget(0);
  EXPECT_EQ(general->findChild<QComboBox*>(QStringLiteral("appIconPopup"))->currentIndex(), -1);
  EXPECT_EQ(general->findChild<QComboBox*>(QStringLiteral("refreshIntervalPopup"))->currentIndex(), -1);
  EXPECT_EQ(defaults().objectForKey(QStringLiteral("defaultDockApplicationIcon")).toString(),
            QStringLiteral("every hour"));
  EXPECT_EQ(defaults().integerForKey(QStringLiteral("defaultRefreshInterval")), 17);
  defaults().removeObjectForKey(QStringLiteral("defaultDockApplicationIcon"));
}

// The percent drops the fraction, so 0.257 gives 25 and not 26, and it is held to 0..100. 1e30
// gives 100 and -3 gives 0, while NaN, infinity, a string and an empty QVariant all give 0.
TEST(SettingsBindingTest, ReadTransparencyIsWholePercentHeldToItsRange) {
  const struct {
    QVariant stored;
    int percent;
  } cases[] = {
      {0.5, 50},
      {0.257, 25},
      {0.0, 0},
      {1.0, 100},
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {std::numeric_limits<double>::infinity(), 0},
      {1e30, 100},
      {-3.0, 0},
      {QStringLiteral("half"), 0},
      {QVariant(), 0},
  };
  for (const auto& row : cases)
    EXPECT_EQ(SettingsDisplayViewController::readTransparencyPercent(row.stored), row.percent)
        << row.stored.toString().toStdString();

  SettingsDisplayViewController pane;
  int posted = 0;
  const auto token = NotificationCenter::defaultCenter().addObserver(
      QStringLiteral("listChanged"), QVariant(), [&posted](const Notification&) { ++posted; });
  // Setting 25 stores the fraction 0.25 and posts listChanged exactly once.
  pane.setReadTransparency(25);
  EXPECT_NEAR(defaults().doubleForKey(QStringLiteral("defaultReadTransparency")), 0.25, 1e-6);
  EXPECT_EQ(pane.readTransparency(), 25);
  EXPECT_EQ(posted, 1);
  NotificationCenter::defaultCenter().removeObserver(token);
}

TEST(SettingsBindingTest, TheListTypeRadioButtonsEnableTheThumbnailSize) {
  SettingsDisplayViewController pane;
  auto* slider = pane.findChild<QSlider*>(QStringLiteral("thumbnailSizeSlider"));
  // Choosing list type 3 stores it and disables the thumbnail slider.
  pane.listTypeChanged(3);
  EXPECT_EQ(Settings::shared().defaultListType(), 3);
  EXPECT_FALSE(slider->isEnabled());
  // A change through the preference elsewhere updates the buttons.
  Settings::shared().setDefaultListType(1);
  // Setting type 1 directly in Settings reaches the pane later. It enables the slider again and
  // checks rightThumbnailOption.
  EXPECT_TRUE(waitUntil([&] { return slider->isEnabled(); }));
  EXPECT_TRUE(pane.findChild<QAbstractButton*>(QStringLiteral("rightThumbnailOption"))->isChecked());
}

}  // namespace
}  // namespace tidewell::test
