// Sharing: a shortcut recorded in Settings ▸ Sharing reads as the menus write
// it and sends the article; a read-later service without an account says where
// to log in, as a note rather than an error.
#include "platform/defaults/UserDefaults.h"
#include "settings/KeyViewer.h"
#include "tests/e2e/support/FeedFixtures.h"
#include "tests/e2e/support/MainWindowParts.h"
#include "tests/e2e/support/Program.h"
#include "tests/e2e/support/SyncServer.h"
#include "tests/e2e/support/UserInput.h"

#include <gtest/gtest.h>
#include <QAbstractItemView>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>
#include <QTreeWidget>

namespace tidewell::e2e {
namespace {

// The shortcut field of the destination with that title in the Sharing tab.
KeyViewer* shortcutFieldOf(const QString& destination) {
  // Waits for the settings window by object name; with none shown, there is no field to find and
  // the result is null.
  auto* settings = waitForWidget<QWidget>(QStringLiteral("SettingsWindow"));
  if (!settings) return nullptr;
  // Scans every tree widget in the window for a row whose first column equals the destination,
  // then returns the first cell widget in that row that is a KeyViewer.
  for (QTreeWidget* table : settings->findChildren<QTreeWidget*>()) {
    for (int row = 0; row < table->topLevelItemCount(); ++row) {
      QTreeWidgetItem* item = table->topLevelItem(row);
      if (item->text(0) != destination) continue;
      for (int column = 0; column < table->columnCount(); ++column)
        if (auto* field = qobject_cast<KeyViewer*>(table->itemWidget(item, column))) return field;
    }
  }
  return nullptr;
}

// The window's Item ▸ Share entry for the destination.
QAction* shareMenuAction(QMainWindow* window, const QString& destination) {
  // The Item menu is found by its object name among the menu bar's children, and null is returned
  // if it is absent.
  auto* item = window->menuBar()->findChild<QMenu*>(QStringLiteral("Item"));
  if (!item) return nullptr;
  for (QAction* entry : item->actions())
    if (QMenu* share = entry->menu(); share && entry->text().remove(u'&') == QLatin1String("Share"))
      for (QAction* action : share->actions())
        if (action->text() == destination) return action;
  return nullptr;
}

// Returns the first visible message box among all application widgets, or null; callers poll it
// until an alert appears.
QMessageBox* shownAlert() {
  for (QWidget* widget : QApplication::allWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) return box;
  return nullptr;
}

TEST(Sharing, ARecordedShortcutReadsAsTheMenuAndAServiceWithoutAccountSaysWhereToLogIn) {
  FeedFixtures feeds;
  // One feed with two articles, which is why the article list is expected to hold exactly two
  // rows.
  const QString opml = feeds.serveOpml(QStringLiteral("Quayside"), 1, 2);
  MainWindowParts parts;
  ASSERT_NO_FATAL_FAILURE(startWithSubscriptions(opml, parts));
  ASSERT_TRUE(test::waitUntil([&] { return selectableRowTexts(parts.articleList).size() == 2; }));

  ASSERT_NO_FATAL_FAILURE(SyncServer::openSettingsTab(parts.window, QStringLiteral("Sharing")));
  auto* settings = waitForWidget<QWidget>(QStringLiteral("SettingsWindow"));
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->windowTitle(), QStringLiteral("Settings — Sharing"));
  KeyViewer* field = shortcutFieldOf(QStringLiteral("Pocket"));
  ASSERT_NE(field, nullptr) << describeWindows();
  click(field);
  // The field records keys only after the click has put it into recording mode, so the key press
  // must wait for that.
  ASSERT_TRUE(test::waitUntil([&] { return field->isRecording(); }));
  QTest::keyClick(field, Qt::Key_J, Qt::ControlModifier | Qt::ShiftModifier);
  // The field shows the portable Ctrl+Shift+J form, while the defaults store the same keys in the
  // ⇧⌘ notation, where Ctrl is written as ⌘.
  EXPECT_EQ(field->text(), QStringLiteral("Ctrl+Shift+J"));
  EXPECT_EQ(UserDefaults::standard().stringForKey(QStringLiteral("Pocket_built_in_shortcutkey")),
            QStringLiteral("⇧⌘J"));
  settings->close();

  // The menu picks up the new shortcut only after the settings change, so the lookup is repeated
  // on each poll until the action exists and carries a key sequence.
  QAction* pocket = nullptr;
  ASSERT_TRUE(test::waitUntil([&] {
    pocket = shareMenuAction(parts.window, QStringLiteral("Pocket"));
    return pocket && !pocket->shortcut().isEmpty();
  })) << "the share menu has no Pocket entry with a shortcut";
  // The menu's native text for the shortcut must match what the recording field showed.
  EXPECT_EQ(pocket->shortcut().toString(QKeySequence::NativeText), field->text());

  // Selects the first article so the shortcut has something to share.
  clickRow(parts.articleList,
           findRow(parts.articleList->model(), selectableRowTexts(parts.articleList).first()));
  activate(parts.window);
  // The keys go to the article list, not the menu, so the shortcut must reach the Pocket action
  // through the main window.
  pressKey(parts.articleList, Qt::Key_J, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_TRUE(test::waitUntil([] { return shownAlert() != nullptr; })) << describeWindows();
  QMessageBox* alert = shownAlert();
  EXPECT_EQ(alert->text(), QStringLiteral("Not logged in to Pocket"));
  // An Information icon marks the alert as a note rather than an error.
  EXPECT_EQ(alert->icon(), QMessageBox::Information);
  EXPECT_EQ(alert->informativeText(),
            QStringLiteral(
                "To share with Pocket, open the Sharing tab in Settings and click on 'Login to Pocket'."));
  alert->close();
}

}  // namespace
}  // namespace tidewell::e2e
