// Tidewell asked for from outside its window: a click on the tray icon and a
// second start bring a minimised window back, not only raise it in the panel;
// the tray's menu syncs.
#include "app/AppDelegate.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/StatusItem.h"
#include "platform/runtime/NotificationCenter.h"
#include "refresh/SyncManager.h"
#include "tests/e2e/support/MainWindowParts.h"
#include "tests/e2e/support/Program.h"
#include "tests/e2e/support/UserInput.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTest>

#include <atomic>
#include <functional>

namespace tidewell::e2e {
namespace {

QStringList menuTexts(const QMenu* menu) {
  QStringList texts;
  for (const QAction* action : menu->actions()) texts << (action->isSeparator() ? QStringLiteral("—") : action->text());
  return texts;
}

TEST(BringForward, TheTrayIconAndASecondStartBringBackAMinimisedWindow) {
  // The tray icon without the count beside it.
  UserDefaults::standard().setInteger(1, QStringLiteral("defaultAppReactivation"));
  Program::start();
  ASSERT_NO_FATAL_FAILURE(passWelcomeWithoutStarterFeeds());
  const MainWindowParts parts = MainWindowParts::find();
  activate(parts.window);
  ASSERT_TRUE(Program::waitForStartupRefresh());
  StatusItem* item = AppDelegate::shared().statusItem();
  ASSERT_NE(item, nullptr) << "no tray icon";
  auto* trayIcon = item->findChild<QSystemTrayIcon*>();
  ASSERT_NE(trayIcon, nullptr);

  struct Way {
    const char* name;
    std::function<void()> ask;
  } const ways[] = {
      // What the tray delivers for a left click on the icon.
      {"a click on the tray icon", [trayIcon] { emit trayIcon->activated(QSystemTrayIcon::Trigger); }},
      {"a second start",
       [] {
         QProcess second;
         second.start(QStringLiteral(TIDEWELL_PROGRAM), {});
         ASSERT_TRUE(second.waitForStarted());
         // The running program answers the hand-over from this thread's event loop.
         ASSERT_TRUE(test::waitUntil([&second] { return second.state() == QProcess::NotRunning; }));
         EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
       }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    parts.window->showMinimized();
    ASSERT_TRUE(test::waitUntil([&] { return parts.window->isMinimized(); }));
    way.ask();
    EXPECT_TRUE(test::waitUntil([&] { return !parts.window->isMinimized() && parts.window->isVisible(); }))
        << "the window stayed minimised";
    EXPECT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == parts.window; }))
        << "the window did not come forward; " << describeWindows();
  }

  // The menu a right click opens, and its Sync.
  QMenu* menu = AppDelegate::shared().statusMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menuTexts(menu), (QStringList{QStringLiteral("Sync"), QStringLiteral("—"), QStringLiteral("Quit Tidewell")}));
  std::atomic<int> statusLines = 0;
  const auto observer = NotificationCenter::defaultCenter().addObserver(
      QString(SyncManager::syncStatusUpdateNotification), QVariant(),
      [&statusLines](const Notification&) { ++statusLines; });
  menu->popup(parts.window->geometry().center());
  ASSERT_TRUE(test::waitUntil([menu] { return menu->isVisible(); }));
  QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(menu->actions().first()).center());
  const bool synced = test::waitUntil([&statusLines] { return statusLines > 0 && !SyncManager::shared().syncing(); });
  NotificationCenter::defaultCenter().removeObserver(observer);
  EXPECT_TRUE(synced) << "the tray's Sync ran no sync";
}

}  // namespace
}  // namespace tidewell::e2e
