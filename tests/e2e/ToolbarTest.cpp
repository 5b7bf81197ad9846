// The toolbar's buttons show only pictures: resting the pointer on one names
// its command.
#include "tests/e2e/support/MainWindowParts.h"
#include "tests/e2e/support/Program.h"
#include "tests/e2e/support/UserInput.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QMainWindow>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>

namespace tidewell::e2e {
namespace {

TEST(Toolbar, RestingThePointerOnAButtonNamesItsCommand) {
  Program::start();
  ASSERT_NO_FATAL_FAILURE(passWelcomeWithoutStarterFeeds());
  const MainWindowParts parts = MainWindowParts::find();
  activate(parts.window);
  auto* toolbar = parts.window->findChild<QToolBar*>(QStringLiteral("toolbar"));
  ASSERT_NE(toolbar, nullptr);

  // Counts the buttons checked, so an empty toolbar cannot pass.
  int looked = 0;
  for (QToolButton* button : toolbar->findChildren<QToolButton*>()) {
    // Hidden buttons and Qt's overflow extension button, which carries no command of its own, are
    // skipped.
    if (!button->isVisible() || button->objectName() == QLatin1String("qt_toolbar_ext_button")) continue;
    // A button made for an action is named by its action's text, any other by its own.
    const QString command = button->defaultAction() ? button->defaultAction()->text() : button->text();
    SCOPED_TRACE(command.toStdString());
    ++looked;
    QTest::mouseMove(button, button->rect().center());
    // The tip need only begin with the command's name; text after it does not fail the check.
    EXPECT_TRUE(test::waitUntil([&] { return QToolTip::isVisible() && QToolTip::text().startsWith(command); }))
        << "the tip reads \"" << QToolTip::text().toStdString() << "\"";
    // Hiding the tip makes the next button's check wait for a tip of its own.
    QToolTip::hideText();
  }
  // Fewer than five buttons checked means the toolbar lost buttons, even if every checked one
  // passed.
  EXPECT_GE(looked, 5) << "the toolbar shows too few buttons; " << describeWindows();
}

}  // namespace
}  // namespace tidewell::e2e
