// Folders: one made empty stays in the sidebar until the user deletes it, from the
// Folder menu, the Delete key or the folder manager; one that holds feeds is refused.
#include "subscriptions/ManageFoldersViewController.h"
#include "tests/e2e/support/FeedFixtures.h"
#include "tests/e2e/support/MainWindowParts.h"
#include "tests/e2e/support/Program.h"
#include "tests/e2e/support/StoreContents.h"
#include "tests/e2e/support/UserInput.h"

#include <gtest/gtest.h>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeView>

namespace tidewell::e2e {
namespace {

// Looks for a button whose text matches exactly. It returns null when no button matches, or when
// the match is not a QPushButton, so callers must assert the result is non-null before clicking
// it.
QPushButton* buttonTitled(QMessageBox* box, const QString& title) {
  for (QAbstractButton* button : box->buttons())
    if (button->text() == title) return qobject_cast<QPushButton*>(button);
  return nullptr;
}

// Goes through Folder ▸ New, the title field and Return, then waits for the sheet to close so the
// next step never meets it still open. Its fatal assertions stop only this helper, so each call is
// wrapped in ASSERT_NO_FATAL_FAILURE.
void addFolder(QMainWindow* window, const QString& title) {
  chooseMenuItem(window, QStringLiteral("Folder"), QStringLiteral("New"));
  auto* name = waitForWidget<QLineEdit>(QStringLiteral("newTitleField"));
  ASSERT_NE(name, nullptr) << "Folder ▸ New Folder… opened no sheet; " << describeWindows();
  typeText(name, title);
  pressKey(name, Qt::Key_Return);
  ASSERT_TRUE(waitUntilGone(QStringLiteral("AddFolderViewController"))) << describeWindows();
}

// A title counts as shown when findRow returns a valid index for it in the sidebar's model.
bool sidebarShows(const MainWindowParts& parts, const QString& title) {
  return findRow(parts.sidebar->model(), title).isValid();
}

TEST(Folders, AnEmptyFolderShowsUntilDeletedAndOneWithFeedsIsRefused) {
  FeedFixtures feeds;
  const QString opml = feeds.serveOpml(QStringLiteral("Coast Watch"), 1, 2);
  const QString feed = FeedFixtures::numbered(QStringLiteral("Coast Watch"), 1, 2).title;
  MainWindowParts parts;
  ASSERT_NO_FATAL_FAILURE(startWithSubscriptions(opml, parts));
  ASSERT_TRUE(parts.clickSource(feed)) << describeRows(parts.sidebar->model());

  ASSERT_NO_FATAL_FAILURE(addFolder(parts.window, QStringLiteral("Empty shelf")));
  ASSERT_TRUE(test::waitUntil([&] { return sidebarShows(parts, QStringLiteral("Empty shelf")); }))
      << "a new folder without feeds never showed; " << describeRows(parts.sidebar->model());

  // The folder that holds the feed: the Delete key says why it cannot go.
  ASSERT_TRUE(parts.clickSource(QStringLiteral("Subscriptions")));
  // Subscriptions is the folder that holds the imported feed, so Delete here must give the refusal
  // alert rather than the delete question.
  pressKey(parts.sidebar, Qt::Key_Delete);
  auto* refusal = waitForWidget<QMessageBox>(QStringLiteral("sidebarAlert"));
  ASSERT_NE(refusal, nullptr) << "Delete on a folder with feeds said nothing; " << describeWindows();
  EXPECT_EQ(refusal->text(), QStringLiteral("Only empty folders can be deleted"));
  // The alert is closed, and the test waits until it is gone, so that it cannot catch the next
  // menu choice.
  click(refusal->buttons().first());
  ASSERT_TRUE(waitUntilGone(QStringLiteral("sidebarAlert")));
  // The store still has exactly one Subscriptions folder, so the refusal deleted nothing.
  EXPECT_EQ(StoreContents::folderCount(QStringLiteral("Subscriptions")), 1);

  // The empty one: Folder ▸ Delete… asks, Cancel keeps it, Delete removes it.
  ASSERT_TRUE(parts.clickSource(QStringLiteral("Empty shelf")));
  // Cancel comes first: the folder must still exist for the second pass to ask about it again.
  // Only the Delete pass should remove it, and the checks after the loop see only that final
  // result.
  for (const QString& answer : {QStringLiteral("Cancel"), QStringLiteral("Delete")}) {
    chooseMenuItem(parts.window, QStringLiteral("Folder"), QStringLiteral("Delete"));
    auto* question = waitForWidget<QMessageBox>(QStringLiteral("deleteFolderSheet"));
    ASSERT_NE(question, nullptr) << "Folder ▸ Delete… asked nothing; " << describeWindows();
    EXPECT_TRUE(question->text().contains(QStringLiteral("Empty shelf"))) << question->text().toStdString();
    QPushButton* button = buttonTitled(question, answer);
    ASSERT_NE(button, nullptr);
    click(button);
    ASSERT_TRUE(waitUntilGone(QStringLiteral("deleteFolderSheet")));
  }
  // The sidebar follows the store's change some time after the sheet closes, so both the row and
  // the stored folder are awaited.
  EXPECT_TRUE(test::waitUntil([&] { return !sidebarShows(parts, QStringLiteral("Empty shelf")); }))
      << describeRows(parts.sidebar->model());
  EXPECT_TRUE(test::waitUntil([] { return StoreContents::folderCount(QStringLiteral("Empty shelf")) == 0; }));
  // The feed's row stays, since deleting the empty folder touched nothing outside it.
  EXPECT_TRUE(sidebarShows(parts, feed));

  // The folder manager lists the folders and deletes an empty one without a question.
  ASSERT_NO_FATAL_FAILURE(addFolder(parts.window, QStringLiteral("Second shelf")));
  ASSERT_TRUE(test::waitUntil([&] { return sidebarShows(parts, QStringLiteral("Second shelf")); }));
  chooseMenuItem(parts.window, QStringLiteral("Folder"), QStringLiteral("Manage Folders"));
  auto* manager = waitForWidget<ManageFoldersViewController>(QString());
  ASSERT_NE(manager, nullptr) << "Folder ▸ Manage Folders… opened nothing; " << describeWindows();
  // The whole list is compared in this order. An extra folder, a different order, or the deleted
  // Empty shelf would each fail the check.
  EXPECT_EQ(manager->folderTitles(), (QStringList{"Second shelf", "Subscriptions"}));
  manager->selectFolder(QStringLiteral("Subscriptions"));
  // Subscriptions still holds the feed, so the manager offers no delete for it.
  EXPECT_FALSE(manager->deleteEnabled());
  manager->selectFolder(QStringLiteral("Second shelf"));
  ASSERT_TRUE(manager->deleteEnabled());
  auto* remove = manager->findChild<QPushButton*>(QStringLiteral("deleteFolderButton"));
  ASSERT_NE(remove, nullptr);
  click(remove);
  // No question box is handled here: a single click on the button empties the folder from the
  // manager's list and then from the sidebar.
  EXPECT_TRUE(test::waitUntil([&] { return manager->folderTitles() == QStringList{"Subscriptions"}; }));
  EXPECT_TRUE(test::waitUntil([&] { return !sidebarShows(parts, QStringLiteral("Second shelf")); }));
  // Escape closes the manager, and the test waits until it is hidden so the case ends with no
  // window left open.
  pressKey(manager, Qt::Key_Escape);
  EXPECT_TRUE(test::waitUntil([manager] { return !manager->isVisible(); }));
}

}  // namespace
}  // namespace tidewell::e2e
