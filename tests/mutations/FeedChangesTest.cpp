/*
 * Exercises adding, reloading and deleting feeds through the mutation operations against a test
 * store. A loopback HTTP server serves the feed documents, and a FakeCloud is installed as the
 * cloud services where iCloud is on. Before each test the fixture serves a two-article RSS
 * document and observes the feed-mutation feedback, so tests can count posts and read the last
 * message and result. Tests that loop over cases rerun MutationsTestStore::SetUp for each case to
 * start from an empty store, and uninstall that case's FakeCloud before it goes out of scope. The
 * last test drives FeedDeletionBatches directly, without the store.
 */
#include "mutations/FeedDeletionBatches.h"
#include "mutations/MutationAddFeedOperation.h"
#include "mutations/MutationDeleteFeedOperation.h"
#include "mutations/MutationFeedback.h"
#include "mutations/MutationManager.h"
#include "platform/predicate/ObjectReference.h"
#include "store/NotificationNames.h"
#include "store/TextFunctions.h"
#include "tests/mutations/FakeCloud.h"
#include "tests/mutations/MutationsTestStore.h"
#include "tests/refresh/FeedDocuments.h"
#include "tests/support/LoopbackHttpServer.h"

namespace tidewell {
namespace {

using test::LoopbackHttpReply;
using test::LoopbackHttpServer;
using test::waitUntil;

class FeedChangesTest : public test::MutationsTestStore {
 protected:
  // Set once before any test in the suite, so whatever reads this variable sees the in-memory
  // value from the first test on.
  static void SetUpTestSuite() { qputenv("TIDEWELL_SECRETS_BACKEND", "memory"); }

  void SetUp() override {
    MutationsTestStore::SetUp();
    Settings::shared().setSyncReadRemovalPeriod(30);
    Settings::shared().setSyncUnreadRemovalPeriod(30);
    feedback_ = observe(MutationFeedback::feedMutationFeedBack);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Both articles are dated a minute or two before now, so they fall inside the removal periods
    // just set, and a successful download stores exactly two.
    server_.setReply(
        "/harbour.xml",
        LoopbackHttpReply{200,
                          {{"Content-Type", "application/rss+xml"}},
                          test::rssDocument({{"a-1", "Ferry times", now.addSecs(-60), "<p>one</p>", ""},
                                             {"a-2", "Tides", now.addSecs(-120), "<p>two</p>", ""}})});
  }

  void TearDown() override {
    MutationsTestStore::TearDown();
    // Cleared after the store teardown so that a test which turned syncing on does not leave it on
    // for the next test.
    SyncManager::shared().setSyncing(false);
  }

  QString feedUrl() const { return server_.url(QStringLiteral("/harbour.xml")).toString(); }

  std::shared_ptr<MutationAddFeedOperation> addFeed(const QString& title, const QString& url,
                                                    const QString& folder = QStringLiteral("News"),
                                                    FeedType type = FeedType::rss) {
    // The two nullopts and the final false fill the operation's optional arguments; every feed
    // added here gets the description "about".
    auto operation = std::make_shared<MutationAddFeedOperation>(title, url, QStringLiteral("about"), folder,
                                                                std::nullopt, std::nullopt, type, false);
    run(operation);
    // Returned so a test can read what the operation worked out, such as channelGuid.
    return operation;
  }

  static int articleCount(const QString& feedGuid) {
    return read<int>([&] {
      Channel* feed = MutationManager::fetchChannel(feedGuid, &context());
      // -1 marks a missing feed, so it is not confused with a stored feed that has no articles.
      return feed ? int(feed->channelItems().size()) : -1;
    });
  }
  static qint64 feedSync(const QString& guid) {
    return read<qint64>([&] {
      Channel* feed = MutationManager::fetchChannel(guid, &context());
      // Two sentinels: 99 when the feed has no sync value, -99 when no feed is stored at all; the
      // deletion tests expect -99.
      return feed ? feed->sync().value_or(99) : -99;
    });
  }
  static QStringList tombstones() {
    return read<QStringList>([] {
      QStringList rows;
      for (ManagedObject* row : fetchAll(Tombstone::entity()))
        rows << qobject_cast<Tombstone*>(row)->id().value_or(QString());
      return rows;
    });
  }
  QString lastMessage() { return feedback_->userInfo().value(MutationFeedback::messageKey).toString(); }

  LoopbackHttpServer server_;
  std::shared_ptr<Observed> feedback_;
};

TEST_F(FeedChangesTest, BadRequestsAreRefusedWithTheirMessageAndStoreNothing) {
  context().performAndWait([&] {
    // The stored feed already uses feedUrl, so the case with a new title and that same URL is
    // refused as a duplicate.
    insertFeed(QStringLiteral("taken"), insertFolder(QStringLiteral("News"), 1))->setUrl(feedUrl());
    save();
  });
  struct Case {
    QString title;
    QString url;
    FeedType type;
    const char* message;  // empty: no feedback
  };
  const Case cases[] = {
      {QString(), feedUrl(), FeedType::rss, "Title and URL are mandatory fields"},
      {QStringLiteral("  \t"), feedUrl(), FeedType::rss, "Title and URL are mandatory fields"},
      {QStringLiteral("Harbour"), QStringLiteral(" "), FeedType::rss, "Title and URL are mandatory fields"},
      {QStringLiteral("Harbour"), QStringLiteral("ftp://example.org/feed"), FeedType::rss,
       "Invalid URL detected"},
      {QStringLiteral("Harbour"), feedUrl(), FeedType::rss, "You're already subscribed to this feed"},
      {QString(), QStringLiteral("@someone"), FeedType::mastodon, ""},
  };
  // In every case the single pre-inserted feed must stay the only one. A case with a message posts
  // exactly one failed feedback; the FeedType::mastodon case with an empty title posts none.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Compared with the count taken before this case, because feedback from earlier cases stays
    // counted.
    const int posts = feedback_->count;
    addFeed(c.title, c.url, QStringLiteral("News"), c.type);
    settleMainQueue();
    EXPECT_EQ(read<int>([] { return int(fetchAll(Channel::entity()).size()); }), 1);
    if (QString::fromLatin1(c.message).isEmpty()) {
      EXPECT_EQ(feedback_->count, posts);
    } else {
      ASSERT_EQ(feedback_->count, posts + 1);
      EXPECT_EQ(lastMessage(), QString::fromLatin1(c.message));
      EXPECT_FALSE(feedback_->userInfo().value(MutationFeedback::resultKey).toBool());
    }
  }
  // A differently written address is another feed.
  addFeed(QStringLiteral("Harbour"),
          feedUrl().toUpper().replace(QStringLiteral("HTTP:"), QStringLiteral("http:")));
  // Upper-casing the whole address and restoring only the scheme gives a URL that differs only in
  // case, and the test expects it to be stored as a second feed.
  EXPECT_EQ(read<int>([] { return int(fetchAll(Channel::entity()).size()); }), 2);
}

TEST_F(FeedChangesTest, ANewFeedIsStoredInItsFolderAndItsArticlesArriveFromTheFollowUpDownload) {
  auto feedsUpdated = observe(NotificationName::feedsUpdated);
  auto itemsUpdated = observe(NotificationName::itemsUpdated);
  auto operation = addFeed(QStringLiteral("Harbour"), feedUrl(), QStringLiteral("Brand new folder"));
  // The feed's guid is the MD5 hex of its URL, so the test can find the feed without asking the
  // operation.
  const QString guid = md5Hex(feedUrl());
  EXPECT_EQ(operation->channelGuid(), guid);
  EXPECT_TRUE(waitUntil([&] { return feedback_->count == 1; }));
  EXPECT_TRUE(feedback_->userInfo().value(MutationFeedback::resultKey).toBool());
  // A success post carries a true result and no message key at all.
  EXPECT_FALSE(feedback_->userInfo().contains(MutationFeedback::messageKey));
  EXPECT_TRUE(waitUntil([&] { return feedsUpdated->count >= 1; }));

  // The article download runs on the sync queue after the add, so articles are counted only once
  // that queue is empty.
  SyncManager::shared().syncQueue().waitUntilAllOperationsAreFinished();
  EXPECT_EQ(articleCount(guid), 2);
  EXPECT_TRUE(waitUntil([&] { return itemsUpdated->count >= 1; }));
  EXPECT_EQ(feedSync(guid), -1) << "iCloud off: the feed waits for the next sync's upload";
  // Joins the folder title, the type and the refreshed flag into one string: the folder named at
  // add time is created for the feed, the type is stored as "rss", and refreshed is true.
  EXPECT_EQ(read<QString>([&] {
              Channel* feed = MutationManager::fetchChannel(guid, &context());
              return feed->channelCategory()->title().value_or(QString()) + u' ' +
                     feed->type().value_or(QString()) +
                     (feed->refreshed() == true ? QStringLiteral(" notifying") : QString());
            }),
            QStringLiteral("Brand new folder rss notifying"));
}

TEST_F(FeedChangesTest, ANewFeedJoinsItsFolderAfterEveryFeedAlreadyThere) {
  context().performAndWait([&] {
    Category* news = insertFolder(QStringLiteral("News"), 1);
    // Numbered as the sidebar numbers them, plus a gap and a tie left by other computers.
    insertFeed(QStringLiteral("Feed 0"), news, 0);
    insertFeed(QStringLiteral("Feed 1"), news, 1);
    insertFeed(QStringLiteral("Feed 2"), news, 4);
    insertFeed(QStringLiteral("Feed 3"), news, 4);
    save();
  });
  // Titles that sort before, between and after the others all land at the end, in
  // the order they were added.
  int order = 0;
  // order++ gives each feed its own path, /new/0, /new/1 and /new/2, so none is refused as a
  // duplicate of another.
  for (const char* title : {"Feed 0.5", "Alpha", "Zulu"})
    addFeed(QString::fromUtf8(title), server_.url(QStringLiteral("/new/%1").arg(order++)).toString());
  // The raw positions are collected only to explain a failing comparison.
  const QStringList positions = read<QStringList>([] {
    QStringList titles;
    for (ManagedObject* row : fetchAll(Channel::entity())) {
      auto* feed = qobject_cast<Channel*>(row);
      titles << feed->title().value_or(QString()) + u'@' + QString::number(feed->position().value_or(-1));
    }
    return titles;
  });
  const QStringList displayed = read<QStringList>([] {
    FetchRequest request(Channel::entity(), {}, StorageCommon::channelSortDescriptors());
    QStringList titles;
    for (ManagedObject* row : context().fetch(request))
      titles << qobject_cast<Channel*>(row)->title().value_or(QString());
    return titles;
  });
  EXPECT_EQ(displayed, (QStringList{"Feed 0", "Feed 1", "Feed 2", "Feed 3", "Feed 0.5", "Alpha", "Zulu"}))
      << positions.join(u' ').toStdString();
  // Checks that adding left no feed, new or old, with sync 0.
  EXPECT_EQ(read<int>([] { return int(fetchAll(Channel::entity(), QStringLiteral("sync == 0")).size()); }), 0)
      << "the feeds already there keep their places and stay in step";
}

TEST_F(FeedChangesTest, TheFollowUpDownloadIsQueuedWhateverICloudAnswers) {
  struct Case {
    const char* name;
    std::function<void(test::FakeCloud&)> answers;
    qint64 sync;
    QStringList uploads;
  };
  const Case cases[] = {
      // In step once its record is stored (1), then changed by its first download (0);
      // a feed not yet in iCloud keeps -1 through the download.
      {"record stored", {}, 0, {"channels", "archive"}},
      {"account error",
       [](test::FakeCloud& cloud) { cloud.accountError = test::FakeCloud::error(4); },
       -1,
       {"archive"}},
      {"no account", [](test::FakeCloud& cloud) { cloud.accountAvailable = false; }, -1, {"archive"}},
      {"record not saved",
       [](test::FakeCloud& cloud) { cloud.feedSaveError = test::FakeCloud::error(4); },
       -1,
       {"archive"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rerunning the store setup empties the store for each case; the cloud setting is turned on
    // after it.
    MutationsTestStore::SetUp();
    test::FakeCloud cloud;
    if (c.answers) c.answers(cloud);
    Settings::shared().setDefaultUseCloudKit(true);
    // The cloud is a local of this iteration, so it is uninstalled again at the end of the loop
    // body, before it is destroyed.
    MutationCloudServices::install(&cloud);
    addFeed(QStringLiteral("Harbour"), feedUrl());
    SyncManager::shared().syncQueue().waitUntilAllOperationsAreFinished();
    const QString guid = md5Hex(feedUrl());
    EXPECT_EQ(articleCount(guid), 2);
    EXPECT_EQ(feedSync(guid), c.sync);
    // Only a stored record queues the channels upload; the archive upload is expected in every
    // case.
    EXPECT_EQ(cloud.uploads(), c.uploads);
    EXPECT_FALSE(hasUnsavedChanges());
    MutationCloudServices::install(nullptr);
  }
}

TEST_F(FeedChangesTest, WhileARefreshRunsTheRefreshDownloadsTheNewFeed) {
  // With a sync marked as running, the add must not queue its own download, so the sync queue
  // stays empty and the feed has no articles; TearDown clears the flag.
  SyncManager::shared().setSyncing(true);
  addFeed(QStringLiteral("Harbour"), feedUrl());
  EXPECT_EQ(SyncManager::shared().syncQueue().operationCount(), 0);
  EXPECT_EQ(articleCount(md5Hex(feedUrl())), 0);
}

TEST_F(FeedChangesTest, AnOfflineFeedStaysEmptyUntilTheServerAnswersAndAReloadFetchesIt) {
  // A second server whose reply the test changes partway through; its first answer is a 503.
  LoopbackHttpServer later;
  const QString url = later.url(QStringLiteral("/later.xml")).toString();
  later.setReply(QStringLiteral("/later.xml"), LoopbackHttpReply{503, {}, "down"});
  addFeed(QStringLiteral("Later"), url);
  SyncManager::shared().syncQueue().waitUntilAllOperationsAreFinished();
  const QString guid = md5Hex(url);
  // A failed first download leaves the feed stored but empty.
  EXPECT_EQ(articleCount(guid), 0);

  later.setReply(QStringLiteral("/later.xml"),
                 LoopbackHttpReply{
                     200,
                     {{"Content-Type", "application/rss+xml"}},
                     test::rssDocument({{"l-1", "Back", QDateTime::currentDateTimeUtc(), "<p>b</p>", ""}})});
  // Atomic because the completion may run on another thread while waitUntil polls it.
  std::atomic<bool> done{false};
  // reloadFeed takes the feed as an object of this context, so the feed is fetched and passed
  // inside performAndWait.
  context().performAndWait([&] {
    MutationManager::shared().reloadFeed(*MutationManager::fetchChannel(guid, &context()),
                                         StorageCommon::removalCutoffDate(), [&] { done = true; });
  });
  ASSERT_TRUE(waitUntil([&] { return done.load(); }));
  // The new document has one item, so the reload stores exactly one article.
  EXPECT_EQ(articleCount(guid), 1);

  // A feed deleted before its reload runs: the completion still comes.
  std::atomic<bool> gone{false};
  context().performAndWait([&] {
    Channel* feed = MutationManager::fetchChannel(guid, &context());
    MutationManager::shared().reloadFeed(*feed, StorageCommon::removalCutoffDate(), [&] { gone = true; });
    // Deleted and saved in the same block that queued the reload, so the reload runs after the
    // feed is gone.
    context().deleteObject(feed);
    save();
  });
  EXPECT_TRUE(waitUntil([&] { return gone.load(); }));
}

TEST_F(FeedChangesTest, DeletingAFeedLeavesNoArticlesMediaOrStaleCounters) {
  context().performAndWait([&] {
    insertSmartLists();
    Category* folder = insertFolder(QStringLiteral("News"), 1);
    Channel* doomed = insertFeed(QStringLiteral("doomed"), folder);
    Channel* kept = insertFeed(QStringLiteral("kept"), folder);
    // Each of the doomed feed's three items gets a media row tied to it through media_item; the
    // kept feed gets one item and no media.
    for (int number = 0; number < 3; ++number) {
      Item* item = insertItem(QStringLiteral("d%1").arg(number), doomed);
      auto* media = context().insertNewObject<Media>(Media::entity());
      media->setUrl(QStringLiteral("https://example.org/%1.jpg").arg(number));
      media->setToOne(QStringLiteral("media_item"), item);
    }
    insertItem(QStringLiteral("k1"), kept);
    // An unread count on the doomed feed that must not remain in the totals after the deletion.
    doomed->setUnread(3);
    save();
  });
  // Counts are recomputed before the observers start, so the observers see only notifications
  // caused by the deletion.
  run(MutationManager::shared().makeUpdateAllCounts());
  auto feedsUpdated = observe(NotificationName::feedsUpdated);
  auto itemsUpdated = observe(NotificationName::itemsUpdated);
  context().performAndWait([&] {
    MutationManager::shared().deleteFeed(
        *MutationManager::fetchChannel(QStringLiteral("doomed"), &context()));
  });
  // The deletion work runs on the service queue. Waiting for that queue, then for both
  // notifications, then for the recount, makes the reads come after all of it.
  SyncManager::shared().serviceQueue().waitUntilAllOperationsAreFinished();
  EXPECT_TRUE(waitUntil([&] { return feedsUpdated->count >= 1 && itemsUpdated->count >= 1; }));
  awaitRecount();
  // Expected: the kept feed's one item, no media left, and the Unread Items smart list counting
  // only the kept item.
  EXPECT_EQ(read<QString>([] {
              return QStringLiteral("%1 items, %2 media, unread items %3")
                  .arg(fetchAll(Item::entity()).size())
                  .arg(fetchAll(Media::entity()).size())
                  .arg(MutationManager::fetchChannel(StorageCommon::unreadItemsGuid, &context())
                           ->unread()
                           .value_or(0));
            }),
            QStringLiteral("1 items, 0 media, unread items 1"));
  EXPECT_TRUE(tombstones().isEmpty()) << "iCloud off";
}

TEST_F(FeedChangesTest, ADeletionThatCannotReachICloudLeavesOneTombstoneAndAReplayClearsIt) {
  struct Case {
    const char* name;
    bool connected;
    std::function<void(test::FakeCloud&)> answers;
    bool tombstone;
  };
  // A tombstone is expected whenever iCloud was unreachable or refused the request. kZoneNotFound
  // on the feed deletion counts as nothing left to delete, so that case leaves no tombstone.
  const Case cases[] = {
      {"deleted in iCloud", true, {}, false},
      {"offline", false, {}, true},
      {"account error", true, [](test::FakeCloud& cloud) { cloud.accountError = test::FakeCloud::error(4); },
       true},
      {"no account", true, [](test::FakeCloud& cloud) { cloud.accountAvailable = false; }, true},
      {"deletion failed", true,
       [](test::FakeCloud& cloud) { cloud.feedDeleteError = test::FakeCloud::error(2); }, true},
      {"article zone gone", true,
       [](test::FakeCloud& cloud) {
         cloud.feedDeleteError = test::FakeCloud::error(MutationCloudServices::kZoneNotFound);
       },
       false},
  };
  Settings::shared().setDefaultUseCloudKit(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MutationsTestStore::SetUp();
    // Set again because the store setup has just run again for this case.
    Settings::shared().setDefaultUseCloudKit(true);
    test::FakeCloud cloud;
    cloud.connected = c.connected;
    if (c.answers) c.answers(cloud);
    MutationCloudServices::install(&cloud);
    context().performAndWait([&] {
      insertFeed(QStringLiteral("doomed"), insertFolder(QStringLiteral("News"), 1));
      save();
    });
    run(std::make_shared<MutationDeleteFeedOperation>(QStringLiteral("doomed")));
    // The local feed is deleted whatever the cloud answers.
    EXPECT_EQ(feedSync(QStringLiteral("doomed")), -99) << "gone here in every case";
    EXPECT_EQ(tombstones(), c.tombstone ? QStringList{QStringLiteral("doomed")} : QStringList{});

    if (c.tombstone) {
      // The replay: the same answers keep the one tombstone; once iCloud answers, it goes.
      Tombstone* row =
          read<Tombstone*>([] { return qobject_cast<Tombstone*>(fetchAll(Tombstone::entity()).front()); });
      // Replayed with the same failing answers, which must not duplicate the tombstone.
      run(std::make_shared<MutationDeleteFeedOperation>(QStringLiteral("doomed"), row));
      // The replay does not save on its own, so the test saves before counting.
      context().performAndWait([&] { save(); });
      EXPECT_EQ(tombstones().size(), 1);
      // Every failing answer is cleared, so the next replay reaches iCloud and succeeds.
      cloud.connected = true;
      cloud.accountError.reset();
      cloud.accountAvailable = true;
      cloud.feedDeleteError.reset();
      // Fetched again after the save rather than reusing the pointer from before the replay.
      row = read<Tombstone*>([] { return qobject_cast<Tombstone*>(fetchAll(Tombstone::entity()).front()); });
      run(std::make_shared<MutationDeleteFeedOperation>(QStringLiteral("doomed"), row));
      context().performAndWait([&] { save(); });
      EXPECT_TRUE(tombstones().isEmpty());
    }
    EXPECT_FALSE(hasUnsavedChanges());
    MutationCloudServices::install(nullptr);
  }
}

TEST_F(FeedChangesTest, AReplayOfAFeedAddedAgainSinceOnlyDropsTheTombstone) {
  Settings::shared().setDefaultUseCloudKit(true);
  test::FakeCloud cloud;
  MutationCloudServices::install(&cloud);
  Tombstone* row = nullptr;
  context().performAndWait([&] {
    Channel* feed = insertFeed(QStringLiteral("back"), insertFolder(QStringLiteral("News"), 1));
    // Created now, after the tombstone's date one day back, so the replay sees a feed that was
    // added again since the deletion.
    feed->setCreated(QDateTime::currentDateTimeUtc());
    row = Tombstone::recordDeletion(context(), QStringLiteral("Channel"), QStringLiteral("guid"),
                                    QStringLiteral("back"), QDateTime::currentDateTimeUtc().addDays(-1));
    save();
  });
  run(std::make_shared<MutationDeleteFeedOperation>(QStringLiteral("back"), row));
  context().performAndWait([&] { save(); });
  EXPECT_TRUE(tombstones().isEmpty());
  EXPECT_EQ(feedSync(QStringLiteral("back")), 1);
  // The replay drops only the tombstone: the feed stays, with sync 1, and the cloud is never asked
  // to delete it.
  EXPECT_FALSE(cloud.calls().contains(QStringLiteral("delete feed back")));
}

TEST(FeedDeletionBatchesTest, AnswersOnceAfterEveryBatchHasEndedAndKeepsTheTombstoneOnAnyFailure) {
  struct Batch {
    std::optional<Error> error;
    int deleted;
  };
  struct Case {
    const char* name;
    int records;
    std::vector<Batch> endings;  // in the order the batches end
    bool failed;
  };
  const Error failure(QStringLiteral("CKErrorDomain"), 4, QStringLiteral("network"));
  // The cases expect one batch for 300 records, two for 301 and for 600, three for 700 and none
  // for 0. Endings may arrive in any order, and a batch that deleted nothing counts as a failure
  // just as an error does.
  const Case cases[] = {
      {"no records", 0, {}, false},
      {"exactly one batch", 300, {{std::nullopt, 300}}, false},
      {"the last batch ends first", 301, {{std::nullopt, 1}, {std::nullopt, 300}}, false},
      {"a failed middle batch", 700, {{std::nullopt, 100}, {failure, 0}, {std::nullopt, 300}}, true},
      {"a batch that deleted nothing", 600, {{std::nullopt, 300}, {std::nullopt, 0}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Guards the case table: every case must list exactly as many endings as batchCount gives.
    ASSERT_EQ(FeedDeletionBatches::batchCount(c.records), int(c.endings.size()));
    int answers = 0;
    std::optional<Error> answer;
    FeedDeletionBatches batches(FeedDeletionBatches::batchCount(c.records),
                                [&](const std::optional<Error>& error) {
                                  ++answers;
                                  answer = error;
                                });
    for (size_t index = 0; index < c.endings.size(); ++index) {
      // Checked before each ending, so the answer may come only after the last one.
      EXPECT_EQ(answers, 0) << "answered before every batch ended";
      batches.batchEnded(c.endings[index].error, c.endings[index].deleted);
    }
    batches.batchEnded(std::nullopt, 1);  // a stray late answer changes nothing
    EXPECT_EQ(answers, 1);
    // The answer carries an error exactly when the case expects failure.
    EXPECT_EQ(answer.has_value(), c.failed);
  }
}

}  // namespace
}  // namespace tidewell
