#pragma once

#include "cloud/CloudDownloads.h"
#include "cloud/CloudNames.h"
#include "cloud/CloudSyncDevice.h"
#include "cloud/CloudUploads.h"
#include "mutations/MutationManager.h"
#include "mutations/MutationUpdateFeedStatusOperation.h"
#include "mutations/MutationUpdateItemReaderOperation.h"
#include "mutations/MutationUpdateItemStatusOperation.h"
#include "parsing/RssParser.h"
#include "platform/clouddb/CloudContainer.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/predicate/ObjectReference.h"
#include "platform/runtime/OperationQueue.h"
#include "refresh/SyncDownloadOperation.h"
#include "store/Category.h"
#include "store/Channel.h"
#include "store/Item.h"
#include "store/Tombstone.h"
#include "tests/support/Wait.h"

#include <QLocale>

#include <functional>
#include <map>
#include <optional>
#include <random>
#include <vector>

namespace tidewell::test {

// Two machines editing the same account while iCloud misbehaves, then syncing until
// they agree: the edits, the syncs and what both must end up holding. Used in one
// process and, against the PostgreSQL server, from two.
class ConvergenceScenario {
 public:
  static constexpr int kPermanentFeeds = 5;
  static constexpr int kArticlesPerFeed = 20;
  static inline const QDateTime kStart = QDateTime::fromSecsSinceEpoch(1735689600, Qt::UTC);

  struct Feed {
    QString title, folderGuid;
    qint64 readMark = 0;  // milliseconds; 0 for none
    friend bool operator==(const Feed&, const Feed&) = default;
  };
  // What both machines must end up holding.
  struct Snapshot {
    std::map<QString, QString> folders;                 // guid: title
    std::map<QString, Feed> feeds;                      // by guid
    std::map<QString, std::pair<bool, bool>> articles;  // identifier: read, starred
    int unsentArticles = 0;                             // `sync` 0
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
  };
  // What the last edit of an article claims of its state: each field it settled;
  // none where the edit leaves it to the machines to agree.
  struct Claim {
    std::optional<bool> read, starred;
    friend bool operator==(const Claim&, const Claim&) = default;
  };
  using Expected = std::map<QString, Claim>;

  ConvergenceScenario(CloudSyncDevice& device, quint32 seed) : device_(device), random_(seed) {}

  // The folders, feeds and articles that are never deleted, made on the first machine.
  static void seed(ManagedObjectContext& context) {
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
  }

  // One full sync; with faults, any request may fail whole, and a tenth of the
  // records of every save fail on their own, as they would on a bad line. Answers
  // the errors the steps ended with. `afterStep` runs after each step.
  std::vector<Error> sync(bool faults, const std::function<void()>& afterStep = {}) {
    const std::vector<std::function<std::optional<Error>()>> steps = {
        [&] { return CloudUploads(device_).uploadFolders(); },
        [&] { return CloudUploads(device_).uploadFeeds(); },
        [&] { return CloudUploads(device_).uploadItemStates(); },
        [&] { return CloudUploads(device_).uploadDeletions(); },
        [&] { return CloudDownloads(device_).downloadZones(); },
        [&] { return CloudUploads(device_).uploadArchive(); },
    };
    const CloudOperationKind kinds[] = {CloudOperationKind::FetchRecords, CloudOperationKind::ModifyRecords,
                                        CloudOperationKind::FetchRecordZoneChanges,
                                        CloudOperationKind::FetchDatabaseChanges, CloudOperationKind::Query};
    const int codes[] = {CloudError::NetworkFailure, CloudError::ServerRecordChanged,
                         CloudError::InternalError, CloudError::PartialFailure};
    CloudFaultInjector& injector = device_.container().faultInjector();
    if (faults)
      injector.setRecordFailureRate(
          0.1,
          {CloudError(CloudError::ServerRecordChanged), CloudError(CloudError::InternalError),
           CloudError(CloudError::LimitExceeded)},
          quint32(random_()));
    std::vector<Error> errors;
    for (const auto& step : steps) {
      if (faults && random_() % 10 == 0)
        injector.failNextOperation(kinds[random_() % 5], CloudError(codes[random_() % 4]));
      if (std::optional<Error> error = step()) errors.push_back(*error);
      if (afterStep) afterStep();
    }
    return errors;
  }

  void clearFaults() {
    CloudFaultInjector& injector = device_.container().faultInjector();
    injector.setRecordFailureRate(0, {});
    for (int kind = 0; kind <= int(CloudOperationKind::ModifySubscriptions); ++kind)
      while (injector.takeFailure(CloudOperationKind(kind))) {
      }
  }

  // Marks every article of the feed read at `when`, as the user's "mark all read"
  // does: the feed takes the read mark and goes up with it; the articles take it
  // too (one whose only unsent change was a read mark is in step again, by the
  // program's own rule). Answers whether the feed is there.
  bool markAllRead(const QString& feedGuid, const QDateTime& when, Expected& expected) {
    ManagedObjectContext& context = device_.context();
    bool found = false;
    context.performAndWait([&] {
      Channel* feed = MutationManager::fetchChannel(feedGuid, &context);
      if (!feed) return;
      found = true;
      feed->setModified(when);
      feed->setRead(when);
      markChanged(*feed, feed->sync().value_or(1));
      for (ManagedObject* object : context.fetch(FetchRequest(
               Item::entity(), Predicate::fromFormat(QStringLiteral("item_channel == %@"),
                                                     {QVariant::fromValue(ObjectReference::of(*feed))})))) {
        auto* item = static_cast<Item*>(object);
        const QString identifier = item->identifier().value_or(QString());
        if (!item->read() || item->sync() == 0) {
          if (MutationUpdateFeedStatusOperation::onlyPendingChangeIsReadMark(*item)) item->setSync(1);
          item->setRead(when);
          item->setModified(when);
        }
        // Whether the article keeps a star set elsewhere depends on what this machine
        // had seen of it (an unsent article goes up whole); both machines must
        // agree, which the snapshots compare.
        expected[identifier] = {};
      }
      if (context.save()) context.rollback();
    });
    return found;
  }

  enum class Change { Read, Starred };
  // The user reads or stars an article (or takes it back) at `when`, as the
  // program's status change does.
  void changeArticle(const QString& identifier, Change change, bool value, const QDateTime& when,
                     Expected& expected) {
    ManagedObjectContext& context = device_.context();
    context.performAndWait([&] {
      Item* item = MutationManager::fetchItem(identifier, CloudNames::itemZone, &context);
      if (!item) return;
      using Type = MutationManagerOperationType;
      const Type type = change == Change::Read ? (value ? Type::statusRead : Type::statusUnread)
                                               : (value ? Type::statusStarred : Type::statusUnstarred);
      MutationUpdateItemStatusOperation::applyChange(*item, type, when, false);
      item->setModified(when);
      markChanged(*item, item->sync().value_or(1));
      // The article's state goes up whole, but a star set alone leaves an unread
      // article to a read mark made elsewhere before it.
      const bool read = item->read().has_value();
      expected[identifier] = {change == Change::Starred && value && !read ? std::nullopt : std::optional(read),
                              item->starred().has_value()};
      if (context.save()) context.rollback();
    });
  }

  // One article of a feed document: its guid, publication date and text.
  struct FeedArticle {
    QString guid;
    QDateTime published;
    QString text;
  };
  // The machine refreshes the feed from an RSS document holding these articles, with
  // the program's own refresh: an article it does not hold becomes its own copy, one
  // it holds whose date and text changed is rewritten. Nothing goes to the cloud.
  void refresh(const QString& feedGuid, const std::vector<FeedArticle>& articles) {
    QByteArray document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\"><channel>"
                          "<title>Feed</title><link>https://example.org/</link>";
    for (const FeedArticle& article : articles)
      document += QStringLiteral("<item><guid>%1</guid><title>%1</title><pubDate>%2 +0000</pubDate>"
                                 "<description>%3</description></item>")
                      .arg(article.guid,
                           QLocale::c().toString(article.published.toUTC(),
                                                 QStringLiteral("ddd, dd MMM yyyy HH:mm:ss")),
                           article.text.toHtmlEscaped())
                      .toUtf8();
    document += "</channel></rss>";
    const std::shared_ptr<FeedData> data = RssParser(document).parse();
    if (!data) return;
    ManagedObjectContext& context = device_.context();
    std::shared_ptr<SyncDownloadOperation> operation;
    context.performAndWait([&] {
      Channel* feed = MutationManager::fetchChannel(feedGuid, &context);
      if (!feed) return;
      operation = std::make_shared<SyncDownloadOperation>(feed, QDateTime::currentDateTimeUtc().addDays(-7),
                                                          UpdatePolicy::always);
      operation->setManagedObjectContext(device_.contextReference());
      operation->mergeFeedData(*data, feed->url().value_or(QString()));
    });
    if (operation) waitUntil([&] { return operation->isFinished(); });
  }

  // The article view keeps a reader-mode extraction of the article's text, as the
  // program's own operation stores it.
  void storeReaderText(const QString& feedGuid, const QString& guid, const QString& reader) {
    auto operation =
        std::make_shared<MutationUpdateItemReaderOperation>(guid, feedGuid, reader, std::nullopt, qint64(1));
    operation->setManagedObjectContext(device_.contextReference());
    OperationQueue queue;
    queue.addOperation(operation);
    operation->waitUntilFinished();
  }

  void renameFeed(const QString& feedGuid, const QString& title, const QDateTime& when) {
    ManagedObjectContext& context = device_.context();
    context.performAndWait([&] {
      Channel* feed = MutationManager::fetchChannel(feedGuid, &context);
      if (!feed) return;
      feed->setTitle(title);
      feed->setModified(when);
      markChanged(*feed, feed->sync().value_or(1));
      if (context.save()) context.rollback();
    });
  }

  void moveFeed(const QString& feedGuid, const QString& folderGuid, const QDateTime& when) {
    ManagedObjectContext& context = device_.context();
    context.performAndWait([&] {
      Channel* feed = MutationManager::fetchChannel(feedGuid, &context);
      Category* folder = MutationManager::fetchCategory(folderGuid, &context);
      if (!feed || !folder) return;
      feed->setChannelCategory(folder);
      feed->setModified(when);
      markChanged(*feed, feed->sync().value_or(1));
      if (context.save()) context.rollback();
    });
  }

  // The user deletes a feed while the machine cannot reach the cloud, as the
  // program's deletion does then: the feed and its articles go, and a tombstone
  // keeps the deletion for the next sync.
  void deleteFeed(const QString& feedGuid, const QDateTime& when) {
    ManagedObjectContext& context = device_.context();
    context.performAndWait([&] {
      Channel* feed = MutationManager::fetchChannel(feedGuid, &context);
      if (!feed) return;
      context.deleteObject(feed);
      Tombstone::recordDeletion(context, CloudNames::channelType, QStringLiteral("guid"), feedGuid, when);
      if (context.save()) context.rollback();
    });
  }

  // The user makes a folder, as the program's "new folder" does: it has never been
  // uploaded.
  void addFolder(const QString& guid, qint64 position) {
    ManagedObjectContext& context = device_.context();
    context.performAndWait([&] {
      auto* folder = context.insertNewObject<Category>(Category::entity());
      folder->setGuid(guid);
      folder->setTitle(guid);
      folder->setSystem(false);
      folder->setPosition(position);
      folder->setSync(-1);
      if (context.save()) context.rollback();
    });
  }

  void renameFolder(const QString& guid, const QString& title, const QDateTime& when) {
    ManagedObjectContext& context = device_.context();
    context.performAndWait([&] {
      Category* folder = MutationManager::fetchCategory(guid, &context);
      if (!folder) return;
      folder->setTitle(title);
      folder->setModified(when);
      markChanged(*folder, folder->sync().value_or(1));
      if (context.save()) context.rollback();
    });
  }

  // The read marks of feeds go up at once when the machine is online.
  std::optional<Error> uploadReadMark(const QString& feedGuid) {
    return CloudUploads(device_).uploadFeedStatus({feedGuid});
  }

  // One random edit at `when`: read, star, mark a feed read, add, rename, move or
  // delete feeds and folders. An article state it sets goes into `expected`.
  void randomEdit(const QString& prefix, const QDateTime& when, int tick, Expected& expected) {
    const int choice = int(random_() % 11);
    if (choice == 10) {
      const QString feedGuid = QStringLiteral("permanent%1").arg(random_() % kPermanentFeeds);
      if (markAllRead(feedGuid, when, expected) && random_() % 2) (void)uploadReadMark(feedGuid);
      return;
    }
    ManagedObjectContext& context = device_.context();
    context.performAndWait([&] {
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
        const bool value = random_() % 2;
        changeArticle(identifier, choice < 3 ? Change::Read : Change::Starred, value, when, expected);
      } else if (choice == 5) {  // add a feed
        auto* feed = context.insertNewObject<Channel>(Channel::entity());
        feed->setGuid(prefix + QStringLiteral("feed%1").arg(tick));
        feed->setTitle(QStringLiteral("New"));
        feed->setUrl(QStringLiteral("https://example.org/") + *feed->guid());
        feed->setSystem(false);
        feed->setSync(-1);
        feed->setModified(when);
        feed->setChannelCategory(permanentFolder());
      } else if (choice == 6 && !feeds.empty()) {  // rename or move a feed
        auto* feed = static_cast<Channel*>(feeds[random_() % feeds.size()]);
        if (random_() % 2)
          renameFeed(feed->guid().value_or(QString()), prefix + QStringLiteral("title%1").arg(tick), when);
        else if (Category* folder = permanentFolder()) {
          feed->setChannelCategory(folder);
          feed->setModified(when);
          markChanged(*feed, feed->sync().value_or(1));
        }
      } else if (choice == 7 && !feeds.empty()) {  // delete an added feed
        auto* feed = static_cast<Channel*>(feeds[random_() % feeds.size()]);
        const QString guid = feed->guid().value_or(QString());
        if (!guid.startsWith(QLatin1String("permanent"))) {
          context.deleteObject(feed);
          Tombstone::recordDeletion(context, CloudNames::channelType, QStringLiteral("guid"), guid, when);
        }
      } else if (choice == 8) {  // add or rename a folder
        if (random_() % 2 || folders.empty()) {
          addFolder(prefix + QStringLiteral("folder%1").arg(tick), qint64(tick));
        } else {
          auto* folder = static_cast<Category*>(folders[random_() % folders.size()]);
          renameFolder(folder->guid().value_or(QString()), prefix + QStringLiteral("name%1").arg(tick), when);
        }
      } else if (choice == 9 && !folders.empty()) {  // delete an added, empty folder
        auto* folder = static_cast<Category*>(folders[random_() % folders.size()]);
        const QString guid = folder->guid().value_or(QString());
        if (!guid.startsWith(QLatin1String("home")) && guid != CloudNames::defaultFolderGuid &&
            folder->categoryChannels().empty()) {
          context.deleteObject(folder);
          Tombstone::recordDeletion(context, CloudNames::categoryType, QStringLiteral("guid"), guid, when);
        }
      }
      if (context.save()) context.rollback();
    });
  }

  static Snapshot snapshot(ManagedObjectContext& context) {
    Snapshot result;
    context.performAndWait([&] {
      context.refreshAllObjects();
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
            feed->channelCategory() ? feed->channelCategory()->guid().value_or(QString()) : QString(),
            feed->read() ? feed->read()->toMSecsSinceEpoch() : 0};
      }
      for (ManagedObject* object : context.fetch(FetchRequest(Item::entity()))) {
        const auto* item = static_cast<Item*>(object);
        result.articles[item->identifier().value_or(QString())] = {item->read().has_value(),
                                                                   item->starred().has_value()};
        if (item->sync() == 0) ++result.unsentArticles;
      }
    });
    return result;
  }

 private:
  static void markChanged(ManagedObject& row, qint64 sync) {
    if (sync == 1) row.setValue(QStringLiteral("sync"), qint64(0));
  }

  CloudSyncDevice& device_;
  std::mt19937 random_;
};

}  // namespace tidewell::test
