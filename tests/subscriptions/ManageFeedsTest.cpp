/*
 * Tests the subscription management sheet against a store seeded with one folder holding three
 * feeds whose refreshed and background values are cleared. Each case loads and shows a
 * ManageFeedsViewController, acts on its rows, calls save where it writes, waits for the sync
 * manager's service queue to drain, and then reads the store back. Rows appear in title order, so
 * row 0 is ferries, row 1 harbour and row 2 tides. The value the sheet's notification box writes
 * shows up in the store as the feed's refreshed value, which stays unset on any row that was not
 * touched.
 */
#include "platform/net/UrlSession.h"
#include "platform/objectstore/FetchRequest.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "refresh/IconManager.h"
#include "store/CoreDataStackManager.h"
#include "subscriptions/ManageFeedsViewController.h"
#include "tests/mutations/MutationsTestStore.h"
#include "tests/support/LoopbackHttpServer.h"

#include <QAction>
#include <QBuffer>
#include <QImage>
#include <QTableWidget>

namespace tidewell {
namespace {

using test::waitUntil;

class ManageFeedsTest : public test::MutationsTestStore {
 protected:
  void SetUp() override {
    MutationsTestStore::SetUp();
    // The program makes it at launch; the saving operation finds feeds through it.
    MutationManager::shared();
    // Clearing refreshed and background to nullopt lets a case tell a value the sheet saved as
    // false apart from a row it never wrote.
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
    // Lets the main-queue work that follows the seeding save run before a case opens the sheet.
    settleMainQueue();
  }

  // Takes the first feed with the guid, so it assumes the guid was seeded; an empty fetch has no
  // front.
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
  // Titles come back sorted, which is why the index 1 used below means harbour.
  EXPECT_EQ(sheet.titles(), (QStringList{"ferries", "harbour", "tides"}));
  EXPECT_EQ(sheet.statusLabelText(), "3 subscriptions");
  sheet.setNotification(1, false);
  sheet.save();
  // save hands its work to the service queue, so the store is read only after that queue is empty.
  SyncManager::shared().serviceQueue().waitUntilAllOperationsAreFinished();
  // Only row 1 was switched; the two unset neighbours show that save writes just the touched row.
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
  // The label changes at once, while the rows leave the store later, which is why the store is
  // polled.
  sheet.deleteFeed(true);
  EXPECT_EQ(sheet.statusLabelText(), "No subscriptions");
  SyncManager::shared().serviceQueue().waitUntilAllOperationsAreFinished();
  // Counts only feeds whose system value is 0 or unset, so the rows inserted by insertSmartLists
  // do not keep the count above zero; allows ten seconds.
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

namespace tidewell {
namespace {

TEST_F(ManageFeedsTest, TheRowsMenuSwitchesTheSelectedRowsOnly) {
  ManageFeedsViewController sheet(nullptr);
  sheet.loadSubscriptions();
  sheet.show();
  auto* table = sheet.findChild<QTableWidget*>();
  ASSERT_NE(table, nullptr);
  QAction* silence = nullptr;
  // The row menu's entries are actions on the table, found here by their text.
  for (QAction* action : table->actions())
    if (action->text() == QLatin1String("Don't Notify Selected")) silence = action;
  ASSERT_NE(silence, nullptr);
  EXPECT_FALSE(silence->isEnabled()) << "nothing selected yet";
  // In title order rows 0 and 2 are ferries and tides, leaving harbour between them untouched.
  sheet.selectRows({0, 2});  // ferries, tides
  EXPECT_TRUE(silence->isEnabled());
  silence->trigger();
  sheet.save();
  SyncManager::shared().serviceQueue().waitUntilAllOperationsAreFinished();
  EXPECT_EQ(refreshed("ferries"), false);
  EXPECT_EQ(refreshed("tides"), false);
  EXPECT_EQ(refreshed("harbour"), std::nullopt);
}

TEST_F(ManageFeedsTest, RowsWithoutACachedIconFetchIt) {
  // Builds a 32 by 32 PNG in memory for the loopback server to serve as harbour's icon.
  QImage picture(32, 32, QImage::Format_ARGB32);
  picture.fill(Qt::darkCyan);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "PNG");
  test::LoopbackHttpServer server;
  server.setReply(QStringLiteral("/harbour.png"), {200, {{"Content-Type", "image/png"}}, png});
  const QString address = server.url(QStringLiteral("/harbour.png")).toString();
  context().performAndWait([&] {
    qobject_cast<Channel*>(
        fetchAll(Channel::entity(), QStringLiteral("guid == %@"), {QStringLiteral("harbour")}).front())
        ->setIcon(address);
    save();
  });
  settleMainQueue();

  IconManager icons(UrlSession::shared(), SyncManager::shared());
  QStringList asked;
  ManageFeedsViewController sheet(nullptr);
  // Records every feed the sheet asks about; feeds other than harbour complete at once with no
  // bytes, so only harbour goes through the IconManager.
  sheet.setIconRetriever([&](Channel& feed, auto completion) {
    asked << feed.guid().value_or(QString());
    // Only the feed whose icon is served here is looked up for real.
    if (feed.guid() != QStringLiteral("harbour")) return completion(std::nullopt);
    icons.retrieveIcon(
        feed, [completion](const std::optional<QByteArray>& bytes, const auto&) { completion(bytes); });
  });
  sheet.loadSubscriptions();
  sheet.show();
  asked.sort();
  // No feed has a cached icon yet, so loading asks once for each of the three.
  EXPECT_EQ(asked, (QStringList{"ferries", "harbour", "tides"}));
  auto* table = sheet.findChild<QTableWidget*>();
  // Row 1 is harbour; its icon arrives from the server within fifteen seconds, while row 0 keeps
  // none because its lookup completed empty.
  ASSERT_TRUE(waitUntil(
      [&] { return !table->item(1, ManageFeedsViewController::subscriptionColumn)->icon().isNull(); },
      15000));
  EXPECT_TRUE(table->item(0, ManageFeedsViewController::subscriptionColumn)->icon().isNull());
  // Reads harbour through the main context to check that the fetched bytes were kept with the
  // feed.
  auto* feed = qobject_cast<Channel*>(
      CoreDataStackManager::shared()
          .managedObjectContext()
          ->fetch(FetchRequest(Channel::entity(), Predicate::fromFormat(QStringLiteral("guid == 'harbour'"))))
          .front());
  EXPECT_TRUE(feed->favicon().has_value()) << "the icon is cached with the feed";

  // Once cached, the next opening asks for no icon of that feed.
  asked.clear();
  sheet.loadSubscriptions();
  EXPECT_FALSE(asked.contains(QStringLiteral("harbour")));
}

}  // namespace
}  // namespace tidewell
