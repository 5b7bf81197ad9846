#include "platform/objectstore/ObjectID.h"
#include "settings/SettingsSharingViewController.h"
#include "settings/SettingsWindow.h"
#include "settings/SettingsWindowController.h"
#include "settings/ViewOptionsViewController.h"
#include "tools/screenshots/ScreenshotSupport.h"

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
  if (!folder || !*folder) GTEST_SKIP() << "TIDEWELL_SCREENSHOTS is not set";
  QDir().mkpath(QString::fromLocal8Bit(folder));
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  const QPalette light = QApplication::style()->standardPalette();
  // The destinations as the sharing integrations list them, one service logged in.
  SettingsSharingViewController::setDestinationProvider([] {
    auto account = [](const QString& action) {
      SettingsSharingViewController::Account button;
      button.action = [action] { return action; };
      return std::optional(button);
    };
    return std::vector<SettingsSharingViewController::Destination>{
        {QStringLiteral("Instapaper"),
         QStringLiteral("Instapaper_built_in"),
         {},
         {},
         account(QStringLiteral("Login to Instapaper"))},
        {QStringLiteral("Pocket"),
         QStringLiteral("Pocket_built_in"),
         {},
         {},
         account(QStringLiteral("Remove access token"))},
        {QStringLiteral("Twitter"), QStringLiteral("Twitter_built_in"), {}, {}, std::nullopt},
        {QStringLiteral("Copy Link"),
         QStringLiteral("Copy_link"),
         QIcon::fromTheme(QStringLiteral("insert-link")),
         {},
         std::nullopt},
        {QStringLiteral("Email Link"),
         QStringLiteral("Email Link"),
         QIcon::fromTheme(QStringLiteral("mail-send")),
         {},
         std::nullopt},
        {QStringLiteral("Open in Firefox ESR"), QStringLiteral("org.mozilla.firefox"), {}, {}, std::nullopt}};
  });
  for (const auto& [name, palette] :
       {std::pair{QStringLiteral("light"), light}, std::pair{QStringLiteral("dark"), screenshots::darkPalette()}}) {
    QApplication::setPalette(palette);
    SettingsWindowController window;
    window.show();
    for (int index = 0; index < window.tabs()->count(); ++index) {
      window.selectTab(index);
      QApplication::processEvents();
      const QString title = window.tabs()->tabText(index).remove(QLatin1Char(' '));
      EXPECT_TRUE(window.grab().save(QStringLiteral("%1/settings-%2-%3-%4.png")
                                         .arg(QString::fromLocal8Bit(folder))
                                         .arg(index)
                                         .arg(title, name)));
    }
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
    ViewOptionsViewController::setFeedStore(std::nullopt);
  }
  SettingsSharingViewController::setDestinationProvider({});
}

}  // namespace
}  // namespace tidewell::test
