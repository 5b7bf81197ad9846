// Settings: the window opens again on the tab last chosen; the Reading tab's
// controls reach the article view's preferences.
#include "platform/defaults/UserDefaults.h"
#include "tests/e2e/support/MainWindowParts.h"
#include "tests/e2e/support/Program.h"
#include "tests/e2e/support/UserInput.h"

#include <gtest/gtest.h>
#include <QAbstractItemView>
#include <QComboBox>
#include <QMainWindow>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>

namespace tidewell::e2e {
namespace {

// The tab button of the settings window with that title.
QToolButton* tabButton(QWidget* settings, const QString& title) {
  // Looks through every toolbar in the settings window and matches an action by its tooltip, not
  // its text, then asks the toolbar for the widget that shows that action.
  for (QToolBar* bar : settings->findChildren<QToolBar*>())
    for (QAction* action : bar->actions())
      if (action->toolTip() == title) return qobject_cast<QToolButton*>(bar->widgetForAction(action));
  // Null when no action has that tooltip or its widget is not a QToolButton; every caller asserts
  // on the result before clicking.
  return nullptr;
}

TEST(Settings, OpenAgainOnTheTabLastChosen) {
  Program::start();
  ASSERT_NO_FATAL_FAILURE(passWelcomeWithoutStarterFeeds());
  const MainWindowParts parts = MainWindowParts::find();
  activate(parts.window);

  chooseMenuItem(parts.window, QStringLiteral("File"), QStringLiteral("Settings"));
  QWidget* settings = waitForWidget<QWidget>(QStringLiteral("SettingsWindow"));
  ASSERT_NE(settings, nullptr) << describeWindows();
  auto* tabs = settings->findChild<QTabWidget*>();
  ASSERT_NE(tabs, nullptr);
  QToolButton* reading = tabButton(settings, QStringLiteral("Reading"));
  ASSERT_NE(reading, nullptr);
  click(reading);
  // The window title carries the chosen tab's name, so waiting on it confirms that the click
  // switched tabs.
  ASSERT_TRUE(
      test::waitUntil([&] { return settings->windowTitle() == QStringLiteral("Settings — Reading"); }));

  // A choice in the Reading tab is what the article view reads.
  auto* linkClicks = waitForWidget<QComboBox>(QStringLiteral("linkClickPopup"));
  ASSERT_NE(linkClicks, nullptr);
  linkClicks->setFocus();
  // Down moves the focused combo box to its next entry; the wait below passes on any nonzero
  // stored value.
  pressKey(linkClicks, Qt::Key_Down);
  EXPECT_TRUE(test::waitUntil(
      [] { return UserDefaults::standard().integerForKey(QStringLiteral("defaultLinkClickAction")) != 0; }));

  QToolButton* display = tabButton(settings, QStringLiteral("Display"));
  ASSERT_NE(display, nullptr);
  click(display);
  ASSERT_TRUE(
      test::waitUntil([&] { return settings->windowTitle() == QStringLiteral("Settings — Display"); }));
  // The test keeps this same pointer, so the reopen below relies on the window being hidden rather
  // than destroyed.
  settings->close();
  ASSERT_TRUE(test::waitUntil([&] { return !settings->isVisible(); }));

  chooseMenuItem(parts.window, QStringLiteral("File"), QStringLiteral("Settings"));
  ASSERT_TRUE(test::waitUntil([&] { return settings->isVisible(); }));
  // Both the title and the tab widget's current tab must show Display, so the window did not
  // reopen on Reading.
  EXPECT_EQ(settings->windowTitle(), QStringLiteral("Settings — Display"));
  EXPECT_EQ(tabs->tabText(tabs->currentIndex()), QStringLiteral("Display"));
  settings->close();
}

}  // namespace
}  // namespace tidewell::e2e
