#include "subscriptions/ManageFeedsViewController.h"
#include "tests/mutations/MutationsTestStore.h"

namespace tidewell {
namespace {

using test::waitUntil;

class ManageFeedsTest : public test::MutationsTestStore {
 protected:
  void SetUp() override {
    MutationsTestStore::SetUp();
    // The program makes it at launch; the saving operation finds feeds through it.
    MutationManager::shared();
    context().performAndWait([] {
      Category* folder = insertFolder(QStringLiteral("News"), 1);
      for (const char* guid : {"tides", "ferries", "harbour"}) {
        Channel* feed = insertFeed(QString::fromLatin1(guid), folder);
        feed->setRefreshed(std::nullopt);
        feed->setBackground(std::nullopt);
      }
      insertSmartLists();
      save();
    });
    settleMainQueue();
  }

  static std::optional<bool> refreshed(const QString& guid) {
    return read<std::optional<bool>>([&] {
      return qobject_cast<Channel*>(fetchAll(Channel::entity(), QStringLiteral("guid == %@"), {guid}).front())
          ->refreshed();
    });
  }
};

TEST_F(ManageFeedsTest, OnlyTheTouchedBoxIsSaved) {
  ManageFeedsViewController sheet(nullptr);
  sheet.loadSubscriptions();
  sheet.show();
  EXPECT_EQ(sheet.titles(), (QStringList{"ferries", "harbour", "tides"}));
  EXPECT_EQ(sheet.statusLabelText(), "3 subscriptions");
  sheet.setNotification(1, false);
  sheet.save();
  SyncManager::shared().serviceQueue().waitUntilAllOperationsAreFinished();
  EXPECT_EQ(refreshed("harbour"), false);
  EXPECT_EQ(refreshed("tides"), std::nullopt);
  EXPECT_EQ(refreshed("ferries"), std::nullopt);
}

TEST_F(ManageFeedsTest, DeletingThreeSelectedFeedsAsksWithTheirCountAndRemovesThem) {
  EXPECT_EQ(ManageFeedsViewController::deletionQuestion(3, "x").first,
            "Are you sure you want to delete the 3 selected subscriptions?");
  EXPECT_EQ(ManageFeedsViewController::statusText(1), "1 subscription");
  ManageFeedsViewController sheet(nullptr);
  sheet.loadSubscriptions();
  sheet.show();
  sheet.selectRows({0, 1, 2});
  sheet.deleteFeed(true);
  EXPECT_EQ(sheet.statusLabelText(), "No subscriptions");
  SyncManager::shared().serviceQueue().waitUntilAllOperationsAreFinished();
  EXPECT_TRUE(waitUntil(
      [] {
        return read<qsizetype>([] {
                 return static_cast<qsizetype>(
                     fetchAll(Channel::entity(), "system == 0 OR system == nil").size());
               }) == 0;
      },
      10000));
}

}  // namespace
}  // namespace tidewell
