/*
 * Drives the main window the way a person does. find waits for the window and its sidebar and
 * article list by object name; the methods then click, read or wait on those panes through the
 * input and wait helpers. The free functions make up a first start: the welcome window, the
 * start-up refresh, then the import through the file chooser. startWithSubscriptions runs them in
 * that order and returns at the first fatal failure, and it finds the parts only after the welcome
 * window has gone.
 */
#include "tests/e2e/support/MainWindowParts.h"

#include "sidebar/SidebarModel.h"
#include "tests/e2e/support/Program.h"
#include "tests/e2e/support/UserInput.h"

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

namespace tidewell::e2e {

MainWindowParts MainWindowParts::find() {
  MainWindowParts parts;
  parts.window = Program::mainWindow();
  parts.sidebar = waitForWidget<QTreeView>(QStringLiteral("outlineView"));
  parts.articleList = waitForWidget<QAbstractItemView>(QStringLiteral("tableView"));
  return parts;
}

bool MainWindowParts::clickSource(const QString& title) const {
  QModelIndex row;
  // The row is written from inside the wait, so it keeps the index found on the last try.
  if (!test::waitUntil([&] { return (row = findRow(sidebar->model(), title)).isValid(); })) return false;
  // Folders the row is in open as a person would open them, with a double click.
  std::vector<QModelIndex> folders;
  // Folders are put outermost first, so each parent opens before its child: a row in B inside A
  // gives [A, B].
  for (QModelIndex parent = row.parent(); parent.isValid(); parent = parent.parent())
    folders.insert(folders.begin(), parent);
  for (const QModelIndex& folder : folders) {
    // A folder that is already open is left alone, because a double click would close it again.
    if (sidebar->isExpanded(folder)) continue;
    // Scrolling first keeps the folder's rectangle inside the viewport, where the click lands.
    sidebar->scrollTo(folder);
    QTest::mouseDClick(sidebar->viewport(), Qt::LeftButton, Qt::NoModifier,
                       sidebar->visualRect(folder).center());
    if (!test::waitUntil([&] { return sidebar->isExpanded(folder); })) return false;
  }
  clickRow(sidebar, row);
  return true;
}

QString MainWindowParts::sidebarCounter(const QString& title) const {
  // No wait here: a title with no row gives an invalid index, whose data reads as an empty string.
  return findRow(sidebar->model(), title).data(SidebarModel::CounterRole).toString();
}

bool MainWindowParts::waitForArticles(const QStringList& titles) const {
  // Equal lists only, so an extra, missing or reordered title keeps the wait going.
  return test::waitUntil([&] { return selectableRowTexts(articleList) == titles; });
}

bool MainWindowParts::waitForTitle(const QString& start) const {
  return test::waitUntil([&] { return window->windowTitle().startsWith(start); });
}

void importSubscriptions(QMainWindow* window, const QString& path) {
  chooseMenuItem(window, QStringLiteral("File"), QStringLiteral("Import"));
  auto* dialog = waitForWidget<QFileDialog>(QString());
  ASSERT_NE(dialog, nullptr) << "File > Import Subscriptions showed no file chooser";
  auto* fileName = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(fileName, nullptr);
  typeText(fileName, path);
  auto* buttons = dialog->findChild<QDialogButtonBox*>();
  ASSERT_NE(buttons, nullptr);
  // The button with the accept role is the one that imports; any other role is ignored.
  QPushButton* import = nullptr;
  for (QAbstractButton* button : buttons->buttons())
    if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole)
      import = qobject_cast<QPushButton*>(button);
  ASSERT_NE(import, nullptr);
  // Return is pressed only once the field holds the whole path and the button is enabled, so the
  // key does not go to a chooser that cannot accept yet.
  ASSERT_TRUE(test::waitUntil([&] { return fileName->text() == path && import->isEnabled(); }))
      << "the chooser does not take " << path.toStdString() << ", its field shows "
      << fileName->text().toStdString();
  // A QPointer turns null if the chooser is deleted once accepted, so the wait below reads it
  // without touching a freed object.
  QPointer<QFileDialog> chooser(dialog);
  pressKey(fileName, Qt::Key_Return);
  ASSERT_TRUE(test::waitUntil([&] { return !chooser || !chooser->isVisible(); })) << describeWindows();
}

void passWelcomeWithoutStarterFeeds() {
  auto* start = waitForWidget<QPushButton>(QStringLiteral("startButton"));
  ASSERT_NE(start, nullptr) << "no welcome window on a first start";
  click(start);
  auto* starterFeeds = waitForWidget<QCheckBox>(QStringLiteral("starterPackageOption"));
  ASSERT_NE(starterFeeds, nullptr) << "the welcome window offers no quick start";
  // Toggling only when ticked, since toggling an unticked box would tick it.
  if (starterFeeds->isChecked()) toggle(starterFeeds);
  ASSERT_FALSE(starterFeeds->isChecked());
  // The same start button takes the second step.
  click(start);
  ASSERT_TRUE(waitUntilGone(QStringLiteral("welcomeWindow")));
}

void startWithSubscriptions(const QString& opml, MainWindowParts& parts) {
  Program::start();
  ASSERT_NO_FATAL_FAILURE(passWelcomeWithoutStarterFeeds());
  parts = MainWindowParts::find();
  // The window is activated before the refresh wait, so the input that follows goes to it.
  activate(parts.window);
  ASSERT_TRUE(Program::waitForStartupRefresh());
  ASSERT_NO_FATAL_FAILURE(importSubscriptions(parts.window, opml));
}

}  // namespace tidewell::e2e
