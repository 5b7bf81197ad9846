// A dark main window opens dark windows: the settings window and the Add Feed
// sheet take its appearance rather than the light one of the platform.
#include "tests/e2e/support/MainWindowParts.h"
#include "tests/e2e/support/Program.h"
#include "tests/e2e/support/UserInput.h"

#include <gtest/gtest.h>
#include <QLineEdit>
#include <QMainWindow>
#include <QPalette>

namespace tidewell::e2e {
namespace {

bool isDark(const QWidget* window) {
  return window->palette().color(QPalette::Window).lightness() < 128 &&
         window->palette().color(QPalette::WindowText).lightness() > 128;
}

std::string colours(const QWidget* window) {
  return window->palette().color(QPalette::Window).name().toStdString() + " on " +
         window->palette().color(QPalette::WindowText).name().toStdString();
}

TEST(Appearance, SettingsAndAddFeedFollowADarkMainWindow) {
  Program::start();
  ASSERT_NO_FATAL_FAILURE(passWelcomeWithoutStarterFeeds());
  const MainWindowParts parts = MainWindowParts::find();
  activate(parts.window);

  // Next Theme goes round the themes; the person goes on until the window is dark.
  for (int step = 0; step < 6 && !isDark(parts.window); ++step) {
    pressKey(parts.window, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    test::waitUntil([&] { return isDark(parts.window); }, 2000);
  }
  ASSERT_TRUE(isDark(parts.window)) << "the main window never turned dark: " << colours(parts.window);

  chooseMenuItem(parts.window, QStringLiteral("File"), QStringLiteral("Settings"));
  auto* settings = waitForWidget<QWidget>(QStringLiteral("SettingsWindow"));
  ASSERT_NE(settings, nullptr) << describeWindows();
  EXPECT_TRUE(isDark(settings)) << "Settings shows " << colours(settings);
  settings->close();
  ASSERT_TRUE(test::waitUntil([&] { return !settings->isVisible(); }));

  activate(parts.window);
  pressKey(parts.window, Qt::Key_N, Qt::ControlModifier);
  auto* address = waitForWidget<QLineEdit>(QStringLiteral("feedTextField"));
  ASSERT_NE(address, nullptr) << "Ctrl+N opened no Add Feed sheet";
  EXPECT_TRUE(isDark(address->window())) << "Add Feed shows " << colours(address->window());
  EXPECT_TRUE(address->palette().color(QPalette::Base).lightness() < 128)
      << "the address field shows " << address->palette().color(QPalette::Base).name().toStdString();
}

}  // namespace
}  // namespace tidewell::e2e
