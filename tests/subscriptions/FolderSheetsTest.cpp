/*
 * Tests the folder and rename sheets against a store seeded with three folders, Science, Harbour
 * and Empty, where only Harbour holds a feed. SheetText::isUsableTitle and
 * RenameViewController::canSave are checked first as plain rules. The sheet tests call
 * setTitleText and then saveTitle. A refused title leaves feedback on a sheet that stays visible,
 * while an accepted one hides the sheet. storedFolders() reads back the sorted titles through a
 * background read.
 */
#include "subscriptions/AddFolderViewController.h"
#include "subscriptions/ManageFoldersViewController.h"
#include "subscriptions/RenameViewController.h"
#include "subscriptions/SheetText.h"
#include "tests/mutations/MutationsTestStore.h"

namespace tidewell {
namespace {

using test::waitUntil;

TEST(SheetTextTest, TitlesMustHoldTextAndFitIn254Bytes) {
  EXPECT_FALSE(SheetText::isUsableTitle(""));
  EXPECT_FALSE(SheetText::isUsableTitle(" \t "));
  EXPECT_TRUE(SheetText::isUsableTitle(" Work "));
  // The limit counts UTF-8 bytes, not characters: 254 ASCII letters fit, and 127 é at two bytes
  // each make 254 bytes, while 128 make 256.
  EXPECT_TRUE(SheetText::isUsableTitle(QString(254, QLatin1Char('a'))));
  EXPECT_FALSE(SheetText::isUsableTitle(QString(255, QLatin1Char('a'))));
  EXPECT_TRUE(SheetText::isUsableTitle(QString(127, QChar(0x00E9))));
  EXPECT_FALSE(SheetText::isUsableTitle(QString(128, QChar(0x00E9))));
  // Saving is refused only for an exactly equal title; a change of case counts as new.
  EXPECT_FALSE(RenameViewController::canSave("Science", QStringLiteral("Science")));
  EXPECT_TRUE(RenameViewController::canSave("science", QStringLiteral("Science")));
}

class FolderSheetsTest : public test::MutationsTestStore {
 protected:
  void SetUp() override {
    MutationsTestStore::SetUp();
    context().performAndWait([] {
      insertFolder(QStringLiteral("Science"), 1);
      Category* full = insertFolder(QStringLiteral("Harbour"), 2);
      insertFolder(QStringLiteral("Empty"), 3);
      insertFeed(QStringLiteral("ferries"), full);
      save();
    });
    settleMainQueue();
  }

  static QStringList storedFolders() {
    return read<QStringList>([] {
      QStringList titles;
      for (ManagedObject* object : fetchAll(Category::entity()))
        titles << qobject_cast<Category*>(object)->title().value_or(QString());
      titles.sort();
      return titles;
    });
  }

  static Category* viewFolder(const QString& guid) {
    const auto found = CoreDataStackManager::shared().managedObjectContext()->fetch(
        FetchRequest(Category::entity(), Predicate::fromFormat(QStringLiteral("guid == %@"), {guid})));
    // Returns null when no folder has that guid.
    return found.empty() ? nullptr : qobject_cast<Category*>(found.front());
  }
};

TEST_F(FolderSheetsTest, RenamingAFolderToATakenTitleIsRefusedAndAFreeOneSaved) {
  RenameViewController sheet(nullptr);
  sheet.setSource(viewFolder(QStringLiteral("Science")));
  sheet.show();
  EXPECT_EQ(sheet.originalTitleText(), "Rename 'Science' to:");
  // Save starts disabled while the text still equals the original title.
  EXPECT_FALSE(sheet.saveEnabled());

  sheet.setTitleText(QStringLiteral("Harbour"));
  sheet.saveTitle();
  // A taken title is refused after an asynchronous check, with feedback shown, the sheet still
  // open and nothing renamed.
  ASSERT_TRUE(waitUntil([&] { return !sheet.feedbackText().isEmpty(); }));
  EXPECT_TRUE(sheet.isVisible());
  EXPECT_EQ(storedFolders(), (QStringList{"Empty", "Harbour", "Science"}));

  sheet.setTitleText(QStringLiteral("Physics"));
  sheet.saveTitle();
  ASSERT_TRUE(waitUntil([&] { return !sheet.isVisible(); }));
  EXPECT_EQ(storedFolders(), (QStringList{"Empty", "Harbour", "Physics"}));
}

TEST_F(FolderSheetsTest, RenamingAFeedClosesAtOnce) {
  Channel* feed = nullptr;
  const auto found =
      CoreDataStackManager::shared().managedObjectContext()->fetch(FetchRequest(Channel::entity()));
  ASSERT_EQ(found.size(), 1u);
  feed = qobject_cast<Channel*>(found.front());
  RenameViewController sheet(nullptr);
  sheet.setSource(feed);
  sheet.show();
  sheet.setTitleText(QStringLiteral("Ferry times"));
  sheet.saveTitle();
  // A feed rename hides the sheet at once, before the store changes; the new title is then polled
  // for up to 10000 ms.
  EXPECT_FALSE(sheet.isVisible());
  EXPECT_TRUE(waitUntil(
      [] {
        return read<QString>([] {
                 return qobject_cast<Channel*>(fetchAll(Channel::entity()).front())
                     ->title()
                     .value_or(QString());
               }) == QLatin1String("Ferry times");
      },
      10000));
}

TEST_F(FolderSheetsTest, AddingAFolderRefusesADuplicateAndStoresANewOne) {
  AddFolderViewController sheet(nullptr);
  sheet.show();
  EXPECT_EQ(sheet.feedbackText(), AddFolderViewController::hint);
  sheet.setTitleText(QStringLiteral("Science"));
  sheet.saveTitle();
  // The refusal of a duplicate folder title begins with the prefix that SheetText::warning gives
  // for an empty message.
  ASSERT_TRUE(waitUntil([&] { return sheet.feedbackText().startsWith(SheetText::warning("")); }));
  EXPECT_TRUE(sheet.isVisible());

  sheet.setTitleText(QStringLiteral(" Work "));
  sheet.saveTitle();
  ASSERT_TRUE(waitUntil([&] { return !sheet.isVisible(); }));
  // Titles are stored untrimmed, so the spaces around Work are kept.
  EXPECT_TRUE(storedFolders().contains(" Work "));
}

TEST_F(FolderSheetsTest, OnlyAnEmptyFolderCanBeDeleted) {
  ManageFoldersViewController sheet(nullptr);
  sheet.show();
  EXPECT_EQ(sheet.folderTitles(), (QStringList{"Empty", "Harbour", "Science"}));
  sheet.selectFolder(QStringLiteral("Harbour"));
  // Harbour holds a feed, so delete stays disabled; Empty holds none.
  EXPECT_FALSE(sheet.deleteEnabled());
  sheet.selectFolder(QStringLiteral("Empty"));
  ASSERT_TRUE(sheet.deleteEnabled());
  sheet.deleteFolder();
  // Delete turns off straight after deleting, even before the list drops the folder.
  EXPECT_FALSE(sheet.deleteEnabled());
  ASSERT_TRUE(waitUntil([&] { return !sheet.folderTitles().contains("Empty"); }));
  EXPECT_EQ(storedFolders(), (QStringList{"Harbour", "Science"}));
}

}  // namespace
}  // namespace tidewell
