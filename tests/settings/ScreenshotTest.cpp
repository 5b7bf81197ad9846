/*
 * Renders the settings window and the per-feed view options sheet to PNG files in the Fusion
 * style. Each is drawn once with the style's standard palette and once with darkPalette(), so
 * every pane can be looked at in both.
 */
#include "platform/objectstore/ObjectID.h"
#include "settings/SettingsWindow.h"
#include "settings/SettingsWindowController.h"
#include "settings/ViewOptionsViewController.h"
#include "tests/support/ScreenshotPalette.h"

#include <QApplication>
#include <QDir>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <cstdlib>

namespace tidewell::test {
namespace {

// Writes every tab of the settings window and the per-feed view options as
// pictures, light and dark, when TIDEWELL_SCREENSHOTS names a folder.
TEST(ScreenshotTest, EveryTabLightAndDark) {
  const char* folder = std::getenv("TIDEWELL_SCREENSHOTS");
  // An unset or empty variable skips the test instead of failing it, so ordinary runs write no
  // files.
  if (!folder || !*folder) GTEST_SKIP() << "TIDEWELL_SCREENSHOTS is not set";
  QDir().mkpath(QString::fromLocal8Bit(folder));
  // The style is set before any window exists so that every picture uses the same style.
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  const QPalette light = QApplication::style()->standardPalette();
  for (const auto& [name, palette] :
       {std::pair{QStringLiteral("light"), light}, std::pair{QStringLiteral("dark"), darkPalette()}}) {
    QApplication::setPalette(palette);
    SettingsWindowController window;
    window.show();
    for (int index = 0; index < window.tabs()->count(); ++index) {
      window.selectTab(index);
      // Lets the newly selected tab lay out and paint before grab() copies it.
      QApplication::processEvents();
      // Spaces are dropped from the tab text because it becomes part of the file name
      // settings-<index>-<title>-<light or dark>.png.
      const QString title = window.tabs()->tabText(index).remove(QLatin1Char(' '));
      EXPECT_TRUE(window.grab().save(QStringLiteral("%1/settings-%2-%3-%4.png")
                                         .arg(QString::fromLocal8Bit(folder))
                                         .arg(index)
                                         .arg(title, name)));
    }
    // The sheet reads its feed through this store. The stub answers every ID with one feed, and
    // its second callable returns an empty optional for any ID and number.
    ViewOptionsViewController::setFeedStore(ViewOptionsViewController::FeedStore{
        [](const ObjectID&) {
          return std::optional(ViewOptionsViewController::Feed{QStringLiteral("Example Feed"), 0});
        },
        [](const ObjectID&, qint64) { return std::optional<QString>(); }});
    ViewOptionsViewController* sheet =
        openViewOptions(ObjectID(QStringLiteral("STORE"), QStringLiteral("Channel"), 1), &window);
    QApplication::processEvents();
    EXPECT_TRUE(sheet->grab().save(
        QStringLiteral("%1/view-options-%2.png").arg(QString::fromLocal8Bit(folder), name)));
    sheet->close();
    // Clearing the store after each pass keeps the stub out of later tests.
    ViewOptionsViewController::setFeedStore(std::nullopt);
  }
}

}  // namespace
}  // namespace tidewell::test
