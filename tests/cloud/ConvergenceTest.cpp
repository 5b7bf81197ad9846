#include "cloud/CloudAccountCheck.h"
#include "cloud/CloudDownloads.h"
#include "cloud/CloudNames.h"
#include "cloud/CloudUploads.h"
#include "mutations/MutationManager.h"
#include "store/Tombstone.h"
#include "tests/cloud/CloudTestDevice.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace tidewell::test {
namespace {

const QDateTime kStart = QDateTime::fromSecsSinceEpoch(1735689600, Qt::UTC);
constexpr int kPermanentFeeds = 5;
constexpr int kArticlesPerFeed = 20;

// What both machines must end up holding.
struct Snapshot {
  std::map<QString, QString> folders;                    // guid: title
  std::map<QString, std::pair<QString, QString>> feeds;  // guid: title, folder guid
  std::map<QString, std::pair<bool, bool>> articles;     // identifier: read, starred
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

class ConvergenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings::shared().setDefaultUseCloudKit(true);
    Settings::shared().setSyncChannelZonePurgeConfirmed(false);
    // The articles here are dated long ago; they are kept for ever.
    Settings::shared().setSyncReadRemovalPeriod(99999);
    Settings::shared().setSyncUnreadRemovalPeriod(99999);
    const QString container = makeTempFolder(QStringLiteral("container"));
    a = std::make_unique<CloudTestDevice>(makeTempFolder(QStringLiteral("a")), container, clock);
    b = std::make_unique<CloudTestDevice>(makeTempFolder(QStringLiteral("b")), container, clock);
    ASSERT_FALSE(CloudAccountCheck(*a->device).run(true));
  }

  QDateTime nextTime() { return kStart.addSecs(++tick_); }

  static void markChanged(ManagedObject& row, qint64 sync) {
    if (sync == 1) row.setValue(QStringLiteral("sync"), qint64(0));
  }

  // One full sync of a machine; faults may end any step, as they would on a bad line.
  void syncDevice(CloudTestDevice& device, bool faults) {
    const std::vector<std::function<std::optional<Error>()>> steps = {
        [&] { return CloudUploads(*device.device).uploadFolders(); },
        [&] { return CloudUploads(*device.device).uploadFeeds(); },
        [&] { return CloudUploads(*device.device).uploadItemStates(); },
        [&] { return CloudUploads(*device.device).uploadDeletions(); },
        [&] { return CloudDownloads(*device.device).downloadZones(); },
        [&] { return CloudUploads(*device.device).uploadArchive(); },
    };
    const CloudOperationKind kinds[] = {CloudOperationKind::FetchRecords, CloudOperationKind::ModifyRecords,
                                        CloudOperationKind::FetchRecordZoneChanges,
                                        CloudOperationKind::FetchDatabaseChanges, CloudOperationKind::Query};
    const int codes[] = {CloudError::NetworkFailure, CloudError::ServerRecordChanged,
                         CloudError::InternalError, CloudError::PartialFailure};
    for (const auto& step : steps) {
      if (faults && random_() % 10 == 0)
        device.container->faultInjector().failNextOperation(kinds[random_() % 5],
                                                            CloudError(codes[random_() % 4]));
      (void)step();
    }
  }

  static void clearFaults(CloudTestDevice& device) {
    for (int kind = 0; kind <= int(CloudOperationKind::ModifySubscriptions); ++kind)
      while (device.container->faultInjector().takeFailure(CloudOperationKind(kind))) {
      }
  }

  void randomEdit(CloudTestDevice& device, const QString& prefix) {
    const int choice = int(random_() % 10);
    const QDateTime when = nextTime();
    device.edit([&](ManagedObjectContext& context) {
      auto feeds = context.fetch(
          FetchRequest(Channel::entity(), Predicate::fromFormat(QStringLiteral("system == 0"), {})));
      auto folders = context.fetch(
          FetchRequest(Category::entity(), Predicate::fromFormat(QStringLiteral("system == 0"), {})));
      auto permanentFolder = [&]() -> Category* {
        return MutationManager::fetchCategory(QStringLiteral("home%1").arg(random_() % 3), &context);
      };
      if (choice < 5) {  // read, unread, star, unstar
        const QString feedGuid = QStringLiteral("permanent%1").arg(random_() % kPermanentFeeds);
        const QString identifier = feedGuid + QString::number(random_() % kArticlesPerFeed);
        Item* item = MutationManager::fetchItem(identifier, CloudNames::itemZone, &context);
        if (!item) return;
        const bool value = random_() % 2;
        if (choice < 3)
          item->setRead(value ? std::optional<QDateTime>(when) : std::nullopt);
        else
          item->setStarred(value ? std::optional<QDateTime>(when) : std::nullopt);
        item->setModified(when);
        markChanged(*item, item->sync().value_or(1));
        expected_[identifier] = {item->read().has_value(), item->starred().has_value()};
      } else if (choice == 5) {  // add a feed
        auto* feed = context.insertNewObject<Channel>(Channel::entity());
        feed->setGuid(prefix + QStringLiteral("feed%1").arg(tick_));
        feed->setTitle(QStringLiteral("New"));
        feed->setUrl(QStringLiteral("https://example.org/") + *feed->guid());
        feed->setSystem(false);
        feed->setSync(-1);
        feed->setModified(when);
        feed->setChannelCategory(permanentFolder());
      } else if (choice == 6 && !feeds.empty()) {  // rename or move a feed
        auto* feed = static_cast<Channel*>(feeds[random_() % feeds.size()]);
        if (random_() % 2)
          feed->setTitle(prefix + QStringLiteral("title%1").arg(tick_));
        else if (Category* folder = permanentFolder())
          feed->setChannelCategory(folder);
        feed->setModified(when);
        markChanged(*feed, feed->sync().value_or(1));
      } else if (choice == 7 && !feeds.empty()) {  // delete an added feed
        auto* feed = static_cast<Channel*>(feeds[random_() % feeds.size()]);
        const QString guid = feed->guid().value_or(QString());
        if (guid.startsWith(QLatin1String("permanent"))) return;
        context.deleteObject(feed);
        Tombstone::recordDeletion(context, CloudNames::channelType, QStringLiteral("guid"), guid, when);
      } else if (choice == 8) {  // add or rename a folder
        if (random_() % 2 || folders.empty()) {
          auto* folder = context.insertNewObject<Category>(Category::entity());
          folder->setGuid(prefix + QStringLiteral("folder%1").arg(tick_));
          folder->setTitle(*folder->guid());
          folder->setSystem(false);
          folder->setPosition(qint64(tick_));
          folder->setSync(-1);
        } else {
          auto* folder = static_cast<Category*>(folders[random_() % folders.size()]);
          folder->setTitle(prefix + QStringLiteral("name%1").arg(tick_));
          folder->setModified(when);
          markChanged(*folder, folder->sync().value_or(1));
        }
      } else if (choice == 9 && !folders.empty()) {  // delete an added, empty folder
        auto* folder = static_cast<Category*>(folders[random_() % folders.size()]);
        const QString guid = folder->guid().value_or(QString());
        if (guid.startsWith(QLatin1String("home")) || guid == CloudNames::defaultFolderGuid ||
            !folder->categoryChannels().empty())
          return;
        context.deleteObject(folder);
        Tombstone::recordDeletion(context, CloudNames::categoryType, QStringLiteral("guid"), guid, when);
      }
    });
  }

  static Snapshot snapshot(CloudTestDevice& device) {
    return device.read<Snapshot>([](ManagedObjectContext& context) {
      Snapshot result;
      for (ManagedObject* object : context.fetch(FetchRequest(Category::entity()))) {
        const auto* folder = static_cast<Category*>(object);
        // A folder made only to hold feeds of another machine carries no record.
        if (folder->categoryChannels().empty() && folder->guid() == CloudNames::defaultFolderGuid) continue;
        result.folders[folder->guid().value_or(QString())] = folder->title().value_or(QString());
      }
      for (ManagedObject* object : context.fetch(FetchRequest(Channel::entity()))) {
        const auto* feed = static_cast<Channel*>(object);
        result.feeds[feed->guid().value_or(QString())] = {
            feed->title().value_or(QString()),
            feed->channelCategory() ? feed->channelCategory()->guid().value_or(QString()) : QString()};
      }
      for (ManagedObject* object : context.fetch(FetchRequest(Item::entity()))) {
        const auto* item = static_cast<Item*>(object);
        result.articles[item->identifier().value_or(QString())] = {item->read().has_value(),
                                                                   item->starred().has_value()};
      }
      return result;
    });
  }

  TestClock clock;
  std::unique_ptr<CloudTestDevice> a, b;
  std::mt19937 random_{20261212};
  // Each edited article's state right after its last edit, by whichever machine.
  std::map<QString, std::pair<bool, bool>> expected_;

 private:
  int tick_ = 0;
};

TEST_F(ConvergenceTest, TwoMachinesEditingThroughFaultsEndInStep) {
  a->edit([&](ManagedObjectContext& context) {
    for (int index = 0; index < 3; ++index) {
      auto* folder = context.insertNewObject<Category>(Category::entity());
      folder->setGuid(QStringLiteral("home%1").arg(index));
      folder->setTitle(*folder->guid());
      folder->setSystem(false);
      folder->setPosition(index);
      folder->setSync(-1);
    }
    Category* home = MutationManager::fetchCategory(QStringLiteral("home0"), &context);
    for (int index = 0; index < kPermanentFeeds; ++index) {
      auto* feed = context.insertNewObject<Channel>(Channel::entity());
      feed->setGuid(QStringLiteral("permanent%1").arg(index));
      feed->setTitle(*feed->guid());
      feed->setUrl(QStringLiteral("https://example.org/") + *feed->guid());
      feed->setSystem(false);
      feed->setSync(-1);
      feed->setModified(kStart);
      feed->setChannelCategory(home);
      for (int article = 0; article < kArticlesPerFeed; ++article) {
        auto* item = context.insertNewObject<Item>(Item::entity());
        item->setGuid(QString::number(article));
        item->setIdentifier(*feed->guid() + QString::number(article));
        item->setTitle(QStringLiteral("Article"));
        item->setDate(kStart);
        item->setModified(kStart);
        item->setSync(-1);
        item->setItemChannel(feed);
      }
    }
  });
  syncDevice(*a, false);
  syncDevice(*b, false);
  ASSERT_EQ(snapshot(*a).articles.size(), snapshot(*b).articles.size());

  for (int round = 0; round < 10; ++round) {
    for (int edit = 0; edit < 20; ++edit) {
      randomEdit(*a, QStringLiteral("a-"));
      randomEdit(*b, QStringLiteral("b-"));
    }
    syncDevice(*a, true);
    syncDevice(*b, true);
  }

  clearFaults(*a);
  clearFaults(*b);
  for (int pass = 0; pass < 2; ++pass) {
    syncDevice(*a, false);
    syncDevice(*b, false);
  }
  syncDevice(*a, false);
  const Snapshot endA = snapshot(*a);
  const Snapshot endB = snapshot(*b);
  EXPECT_EQ(endA.folders, endB.folders);
  EXPECT_EQ(endA.feeds, endB.feeds);
  EXPECT_EQ(endA.articles, endB.articles);
  EXPECT_EQ(endA.articles.size(), size_t(kPermanentFeeds * kArticlesPerFeed));
  EXPECT_GT(endA.feeds.size(), size_t(kPermanentFeeds));
  // No edit is lost: every article holds the state its last edit gave it.
  ASSERT_GT(expected_.size(), size_t(20));
  for (const auto& [identifier, state] : expected_)
    EXPECT_EQ(endA.articles.at(identifier), state) << identifier.toStdString();
}

}  // namespace
}  // namespace tidewell::test
