/*
 * Exercises creating, renaming, ordering, moving and deleting folders, the replay of folder
 * tombstones, and the default and system data checks, through the mutation operations against a
 * test store. The fixture observes the group-mutation feedback and owns one FakeCloud, which
 * useCloud installs for tests that need iCloud. Tests with a cloud per case rerun the store setup
 * and install a local FakeCloud each time, removing it at the end of the case. Helpers read
 * results back as "guid:position" or "table attribute id" strings, so each expectation is a single
 * list comparison. Work handed to the service or sync queue is waited for on that queue before
 * reading.
 */
#include "mutations/FeedMoveOperation.h"
#include "mutations/FeedsDragAndDropOperation.h"
#include "mutations/MutationAddGroupOperation.h"
#include "mutations/MutationDefaultDataCheckOperation.h"
#include "mutations/MutationDeleteGroupOperation.h"
#include "mutations/MutationFeedback.h"
#include "mutations/MutationManager.h"
#include "mutations/MutationSortOperation.h"
#include "mutations/MutationSystemDataCheckOperation.h"
#include "mutations/MutationUpdateGroup.h"
#include "mutations/MutationUpdateGroupStandard.h"
#include "mutations/MutationUpdateGroupTitle.h"
#include "platform/predicate/ObjectReference.h"
#include "store/NotificationNames.h"
#include "tests/mutations/FakeCloud.h"
#include "tests/mutations/MutationsTestStore.h"

namespace tidewell {
namespace {

using test::waitUntil;

class FolderChangesTest : public test::MutationsTestStore {
 protected:
  void SetUp() override {
    MutationsTestStore::SetUp();
    feedback_ = observe(MutationFeedback::groupMutationFeedBack);
  }

  void useCloud(bool connected = true) {
    // Turns iCloud on and installs the fixture's cloud, which lives as long as the fixture;
    // connected decides what isConnected answers.
    Settings::shared().setDefaultUseCloudKit(true);
    cloud_.connected = connected;
    MutationCloudServices::install(&cloud_);
  }

  // "guid:position" of the user folders in display order.
  static QStringList folderOrder() {
    return read<QStringList>([] {
      QStringList order;
      // System folders such as Smart Filters are left out; a folder without a position shows -9.
      FetchRequest request(Category::entity(), Predicate::fromFormat(QStringLiteral("system == 0")),
                           StorageCommon::categorySortDescriptors());
      for (ManagedObject* row : context().fetch(request)) {
        auto* folder = qobject_cast<Category*>(row);
        order << QStringLiteral("%1:%2").arg(folder->guid().value_or(QString())).arg(folder->position().value_or(-9));
      }
      return order;
    });
  }
  // "guid:position" of a folder's feeds in display order.
  static QStringList feedOrder(const QString& folderGuid) {
    return read<QStringList>([&] {
      QStringList order;
      // Sorted with the category sort descriptors, like the folders; a feed without a position
      // shows -9.
      FetchRequest request(Channel::entity(),
                           Predicate::fromFormat(QStringLiteral("channel_category.guid == %@"), {folderGuid}),
                           StorageCommon::categorySortDescriptors());
      for (ManagedObject* row : context().fetch(request)) {
        auto* feed = qobject_cast<Channel*>(row);
        order << QStringLiteral("%1:%2").arg(feed->guid().value_or(QString())).arg(feed->position().value_or(-9));
      }
      return order;
    });
  }
  static std::optional<qint64> folderSync(const QString& guid) {
    return read<std::optional<qint64>>([&] {
      Category* folder = MutationManager::fetchCategory(guid, &context());
      // Returns the folder's own optional sync, which may be empty, or -99 when no folder has the
      // guid.
      return folder ? folder->sync() : std::optional<qint64>(-99);
    });
  }
  static int folderCount(const QString& guid) {
    // Counted by guid, so 0 means the folder is gone and more than 1 means it was doubled.
    return read<int>([&] { return int(fetchAll(Category::entity(), QStringLiteral("guid == %@"), {guid}).size()); });
  }
  static QStringList tombstones() {
    return read<QStringList>([] {
      QStringList rows;
      for (ManagedObject* row : fetchAll(Tombstone::entity())) {
        auto* tombstone = qobject_cast<Tombstone*>(row);
        rows << QStringLiteral("%1 %2 %3").arg(tombstone->table().value_or(QString()),
                                               tombstone->attribute().value_or(QString()),
                                               tombstone->id().value_or(QString()));
      }
      return rows;
    });
  }
  QString lastMessage() { return feedback_->userInfo().value(MutationFeedback::messageKey).toString(); }
  bool lastResult() { return feedback_->userInfo().value(MutationFeedback::resultKey).toBool(); }

  // A drop as the sidebar makes it, from its own objects.
  void drop(const QString& guid, bool isFolder, qint64 position, const QString& parent = QString()) {
    std::shared_ptr<Operation> operation;
    context().performAndWait([&] {
      // The dragged object is fetched as a folder or as a feed depending on isFolder; an empty
      // parent, or one that finds no folder, gives a null target.
      ManagedObject* dragged = isFolder ? static_cast<ManagedObject*>(MutationManager::fetchCategory(guid, &context()))
                                        : static_cast<ManagedObject*>(MutationManager::fetchChannel(guid, &context()));
      Category* target = parent.isEmpty() ? nullptr : MutationManager::fetchCategory(parent, &context());
      // The operation is built inside the context from its objects, then run outside it.
      operation = std::make_shared<FeedsDragAndDropOperation>(dragged, position, target);
    });
    run(operation);
  }

  test::FakeCloud cloud_;
  std::shared_ptr<Observed> feedback_;
};

TEST_F(FolderChangesTest, CreatingAFolderRefusesEmptyAndTakenNamesAndKeepsOddTitlesAsTyped) {
  struct Case {
    QString title;
    bool interactive;
    const char* message;  // empty: no feedback
    bool created;
  };
  // Whitespace-only titles count as empty even when not interactive. A taken name is reported only
  // for an interactive request; otherwise it is dropped without feedback. A name that differs only
  // in case is accepted.
  const Case cases[] = {
      {QStringLiteral("Tech"), true, "Folder has been successfully created.", true},
      {QString(), true, "Entered folder title is empty", false},
      {QStringLiteral("   "), true, "Entered folder title is empty", false},
      {QStringLiteral("\t\n"), false, "Entered folder title is empty", false},
      {QStringLiteral("Tech"), true, "Folder already exists or is equal to a previous one", false},
      {QStringLiteral("Tech"), false, "", false},
      {QStringLiteral("tech"), true, "Folder has been successfully created.", true},
      {QStringLiteral("a' OR 1 == 1 OR title == 'b"), true, "Folder has been successfully created.", true},
      {QStringLiteral("Sea\u0007side"), true, "Folder has been successfully created.", true},
  };
  // Running count of the folders expected in the store after each case.
  int folders = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title.toStdString());
    const int posts = feedback_->count;
    run(std::make_shared<MutationAddGroupOperation>(c.title, c.interactive));
    if (c.created) ++folders;
    EXPECT_EQ(read<int>([] { return int(fetchAll(Category::entity()).size()); }), folders);
    if (QString::fromLatin1(c.message).isEmpty()) {
      EXPECT_EQ(feedback_->count, posts);
      continue;
    }
    ASSERT_EQ(feedback_->count, posts + 1);
    EXPECT_EQ(lastMessage(), QString::fromLatin1(c.message));
    // The feedback result is true exactly for the cases that created a folder.
    EXPECT_EQ(lastResult(), c.created);
  }
  // Each created folder takes the next position from 0 in creation order, and its guid matches its
  // stored title.
  EXPECT_EQ(folderOrder(), (QStringList{"Tech:0", "tech:1", "a' OR 1 == 1 OR title == 'b:2", "Seaside:3"}))
      << "a title holding predicate syntax is stored as typed; control characters are dropped";
  // With iCloud off, a new folder keeps sync -1.
  EXPECT_EQ(folderSync(QStringLiteral("Tech")), -1);
}

TEST_F(FolderChangesTest, ACreatedFolderGoesToICloudAndIsInStepOnceItsRecordIsSaved) {
  useCloud();
  // The record is saved, so the folder is in step and nothing needs uploading.
  run(std::make_shared<MutationAddGroupOperation>(QStringLiteral("Saved")));
  EXPECT_EQ(folderSync(QStringLiteral("Saved")), 1) << "a saved record puts the folder in step";
  EXPECT_TRUE(cloud_.uploads().isEmpty());

  // kServerRecordChanged also leaves the folder in step, but queues a categories upload.
  cloud_.folderSaveError = test::FakeCloud::error(MutationCloudServices::kServerRecordChanged);
  run(std::make_shared<MutationAddGroupOperation>(QStringLiteral("Existing")));
  EXPECT_EQ(folderSync(QStringLiteral("Existing")), 1);
  EXPECT_EQ(cloud_.uploads(), QStringList{QStringLiteral("categories")});

  // Any other error leaves the folder at -1, and so does an unavailable account.
  cloud_.folderSaveError = test::FakeCloud::error(4);
  run(std::make_shared<MutationAddGroupOperation>(QStringLiteral("Failed")));
  EXPECT_EQ(folderSync(QStringLiteral("Failed")), -1);

  cloud_.accountAvailable = false;
  run(std::make_shared<MutationAddGroupOperation>(QStringLiteral("NoAccount")));
  EXPECT_EQ(folderSync(QStringLiteral("NoAccount")), -1);
  EXPECT_FALSE(hasUnsavedChanges());
}

TEST_F(FolderChangesTest, RenamingRefusesEmptyAndTakenNamesButAFolderMayTakeBackItsFirstName) {
  context().performAndWait([&] {
    // Tech starts titled Science and in step (sync 1); News keeps its own title and has never been
    // uploaded (sync -1).
    insertFolder(QStringLiteral("Tech"), 1, 1)->setTitle(QStringLiteral("Science"));
    insertFolder(QStringLiteral("News"), 2, -1);
    save();
  });
  struct Case {
    const char* guid;
    QString title;
    const char* message;  // "-" no feedback, "" success
    const char* storedTitle;
    qint64 sync;
  };
  // An unchanged title posts nothing. Refusals keep both the title and the sync. A rename that
  // succeeds moves an in-step folder to sync 0 and leaves -1 at -1. The unknown guid goes straight
  // to the operation and posts nothing.
  const Case cases[] = {
      {"Tech", QStringLiteral("Science"), "-", "Science", 1},
      {"Tech", QStringLiteral(" "), "Entered folder title is empty", "Science", 1},
      {"Tech", QStringLiteral("News"), "An equally named folder already exists", "Science", 1},
      {"News", QStringLiteral("Tech"), "", "Tech", -1},
      {"Tech", QStringLiteral("Tech"), "", "Tech", 0},
      {"Gone", QStringLiteral("Any"), "-", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title.toStdString());
    const int posts = feedback_->count;
    context().performAndWait([&] {
      // A known folder goes through renameGroup; an unknown guid goes through the operation
      // itself, queued on the service queue.
      if (Category* folder = MutationManager::fetchCategory(QString::fromLatin1(c.guid), &context()))
        MutationManager::shared().renameGroup(*folder, c.title);
      else
        SyncManager::shared().serviceQueue().addOperation(
            std::make_shared<MutationUpdateGroupTitle>(QString::fromLatin1(c.guid), c.title));
    });
    SyncManager::shared().serviceQueue().waitUntilAllOperationsAreFinished();
    const QString message = QString::fromLatin1(c.message);
    // Cases marked "-" end here: no feedback is expected and nothing else is checked.
    if (message == QLatin1String("-")) {
      EXPECT_EQ(feedback_->count, posts);
      continue;
    }
    ASSERT_EQ(feedback_->count, posts + 1);
    EXPECT_EQ(lastMessage(), message);
    EXPECT_EQ(read<QString>([&] {
                return MutationManager::fetchCategory(QString::fromLatin1(c.guid), &context())->title().value_or(QString());
              }),
              QString::fromLatin1(c.storedTitle));
    EXPECT_EQ(folderSync(QString::fromLatin1(c.guid)), c.sync);
  }
}

TEST_F(FolderChangesTest, RemoteChangesAndTheCollapsedStateApplyWithoutFeedback) {
  context().performAndWait([&] {
    Category* full = insertFolder(QStringLiteral("Full"), 1, 0);
    insertFeed(QStringLiteral("feed"), full);
    save();
  });
  // A remote update creates the folder with its title and position and marks it in step.
  run(std::make_shared<MutationUpdateGroup>(QStringLiteral("Remote"), QStringLiteral("From elsewhere"), 7));
  EXPECT_EQ(folderSync(QStringLiteral("Remote")), 1);
  // The deletion flag removes a folder only when it holds no feeds here.
  run(std::make_shared<MutationUpdateGroup>(QStringLiteral("Full"), QString(), 0, true));
  EXPECT_EQ(folderCount(QStringLiteral("Full")), 1) << "a folder with feeds here stays";
  run(std::make_shared<MutationUpdateGroup>(QStringLiteral("Remote"), QString(), 0, true));
  EXPECT_EQ(folderCount(QStringLiteral("Remote")), 0);

  // The standard flag is the collapsed state; setting it leaves the sync at the 0 the folder was
  // inserted with.
  run(std::make_shared<MutationUpdateGroupStandard>(QStringLiteral("Full"), true));
  EXPECT_TRUE(read<bool>([] { return MutationManager::fetchCategory(QStringLiteral("Full"), &context())->standard() == true; }));
  EXPECT_EQ(folderSync(QStringLiteral("Full")), 0) << "the collapsed state stays on this machine";
  // None of these operations posts feedback.
  EXPECT_EQ(feedback_->count, 0);
}

TEST_F(FolderChangesTest, OrderAfterCreatingSortingDraggingAndMovingIsNumberedWithoutGaps) {
  // Created in this order, the folders take positions 0, 1 and 2.
  for (const char* title : {"cherry", "Banana", "apple"}) run(std::make_shared<MutationAddGroupOperation>(title));
  context().performAndWait([&] {
    insertSmartLists();
    Category* apple = MutationManager::fetchCategory(QStringLiteral("apple"), &context());
    Category* banana = MutationManager::fetchCategory(QStringLiteral("Banana"), &context());
    Category* cherry = MutationManager::fetchCategory(QStringLiteral("cherry"), &context());
    // All three feeds share position 5, so only the sort decides their order.
    for (const char* guid : {"c", "a", "b"}) insertFeed(QString::fromLatin1(guid), apple, 5);
    insertFeed(QStringLiteral("banana-feed"), banana, 0);
    insertFeed(QStringLiteral("cherry-feed"), cherry, 0);
    save();
  });
  EXPECT_EQ(folderOrder(), (QStringList{"cherry:0", "Banana:1", "apple:2"}));

  // Sorting orders the folders by title regardless of case and numbers them from 1, after Smart
  // Filters, which stays at 0.
  run(std::make_shared<MutationSortOperation>());
  EXPECT_EQ(folderOrder(), (QStringList{"apple:1", "Banana:2", "cherry:3"}));
  // Sorting one folder's feeds numbers them from 0.
  run(std::make_shared<MutationSortOperation>(QStringLiteral("apple")));
  EXPECT_EQ(feedOrder(QStringLiteral("apple")), (QStringList{"a:0", "b:1", "c:2"}));

  // A drop at index 1 puts cherry first among the user folders and renumbers the rest without
  // gaps.
  drop(QStringLiteral("cherry"), true, 1);
  EXPECT_EQ(folderOrder(), (QStringList{"cherry:1", "apple:2", "Banana:3"}));
  EXPECT_EQ(read<qint64>([] {
              return MutationManager::fetchCategory(QStringLiteral("Smart Filters"), &context())->position().value_or(-9);
            }),
            0);
  drop(QStringLiteral("apple"), true, 0);
  drop(QStringLiteral("Smart Filters"), true, 2);
  EXPECT_EQ(folderOrder(), (QStringList{"cherry:1", "apple:2", "Banana:3"})) << "index 0 and the system folder do nothing";
  drop(QStringLiteral("cherry"), true, 99);
  EXPECT_EQ(folderOrder(), (QStringList{"apple:1", "Banana:2", "cherry:3"})) << "past the end goes last";

  // Feed drops renumber the target folder from 0; a feed from another folder is taken in at the
  // given index.
  drop(QStringLiteral("c"), false, 0, QStringLiteral("apple"));
  EXPECT_EQ(feedOrder(QStringLiteral("apple")), (QStringList{"c:0", "a:1", "b:2"}));
  drop(QStringLiteral("banana-feed"), false, 1, QStringLiteral("apple"));
  EXPECT_EQ(feedOrder(QStringLiteral("apple")), (QStringList{"c:0", "banana-feed:1", "a:2", "b:3"}));
  // An index past the end appends, and a negative one puts the feed first.
  drop(QStringLiteral("cherry-feed"), false, 42, QStringLiteral("apple"));
  EXPECT_EQ(feedOrder(QStringLiteral("apple")),
            (QStringList{"c:0", "banana-feed:1", "a:2", "b:3", "cherry-feed:4"}));
  drop(QStringLiteral("a"), false, -3, QStringLiteral("apple"));
  EXPECT_EQ(feedOrder(QStringLiteral("apple")),
            (QStringList{"a:0", "c:1", "banana-feed:2", "b:3", "cherry-feed:4"}));
  // A parent that does not exist leaves apple's feeds as they were.
  drop(QStringLiteral("a"), false, 0, QStringLiteral("No such folder"));
  EXPECT_EQ(feedOrder(QStringLiteral("apple")).size(), 5);

  std::shared_ptr<Operation> move;
  context().performAndWait([&] {
    // FeedMoveOperation takes the feed and folder objects, so they are fetched inside the context.
    move = std::make_shared<FeedMoveOperation>(MutationManager::fetchChannel(QStringLiteral("b"), &context()),
                                               MutationManager::fetchCategory(QStringLiteral("cherry"), &context()));
  });
  run(move);
  EXPECT_EQ(feedOrder(QStringLiteral("cherry")), (QStringList{"b:0"}));
  // The moved feed is marked changed with sync 0.
  EXPECT_EQ(read<qint64>([] { return MutationManager::fetchChannel(QStringLiteral("b"), &context())->sync().value_or(9); }), 0);
}

TEST_F(FolderChangesTest, DropsAndMovesUploadAtOnceOnlyWithTheCloudReachable) {
  context().performAndWait([&] {
    Category* one = insertFolder(QStringLiteral("one"), 1);
    insertFolder(QStringLiteral("two"), 2);
    insertFeed(QStringLiteral("feed"), one, 0);
    save();
  });
  useCloud(false);
  // While offline, the drop uploads nothing.
  drop(QStringLiteral("feed"), false, 0, QStringLiteral("two"));
  EXPECT_TRUE(cloud_.uploads().isEmpty());
  cloud_.connected = true;
  drop(QStringLiteral("feed"), false, 0, QStringLiteral("one"));
  // Once online, the drop queues category and channel uploads on the sync queue, so the list is
  // read only after that queue is empty.
  SyncManager::shared().syncQueue().waitUntilAllOperationsAreFinished();
  EXPECT_EQ(cloud_.uploads(), (QStringList{"categories", "channels"}));
}

TEST_F(FolderChangesTest, DeletingAFolder) {
  struct Case {
    const char* name;
    bool cloudOn;
    bool connected;
    std::function<void(test::FakeCloud&)> answers;
    bool deleted;
    const char* message;  // "" success feedback, "-" none
    QStringList tombstones;
  };
  // The tombstone left when a folder deletion cannot reach iCloud, written in the tombstones()
  // format.
  const QString tombstone = QStringLiteral("Category guid Empty");
  // The local folder is deleted unless iCloud still holds feeds in it, the query about those feeds
  // fails, or no account is available. kUnknownItem on the record deletion counts as done.
  const Case cases[] = {
      {"iCloud off", false, true, {}, true, "", {}},
      {"offline", true, false, {}, true, "", {tombstone}},
      {"online", true, true, {}, true, "", {}},
      {"record already gone", true, true,
       [](test::FakeCloud& cloud) { cloud.folderDeleteError = test::FakeCloud::error(MutationCloudServices::kUnknownItem); },
       true, "", {}},
      {"record deletion failed", true, true,
       [](test::FakeCloud& cloud) { cloud.folderDeleteError = test::FakeCloud::error(4); }, true, "", {tombstone}},
      {"feeds still in iCloud", true, true, [](test::FakeCloud& cloud) { cloud.feedsInFolder = true; }, false,
       "The folder could not be deleted", {}},
      {"query failed", true, true, [](test::FakeCloud& cloud) { cloud.folderQueryError = test::FakeCloud::error(4); },
       false, "The folder could not be deleted", {}},
      {"no account", true, true, [](test::FakeCloud& cloud) { cloud.accountAvailable = false; }, false, "-", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MutationsTestStore::SetUp();
    test::FakeCloud cloud;
    if (c.answers) c.answers(cloud);
    cloud.connected = c.connected;
    // Set after the store setup, which runs again for each case.
    Settings::shared().setDefaultUseCloudKit(c.cloudOn);
    MutationCloudServices::install(&cloud);
    context().performAndWait([&] {
      insertFolder(QStringLiteral("Empty"), 1);
      save();
    });
    const int posts = feedback_->count;
    context().performAndWait(
        [&] { MutationManager::shared().deleteGroup(*MutationManager::fetchCategory(QStringLiteral("Empty"), &context())); });
    // deleteGroup queues its work on the service queue; the main queue is settled as well before
    // feedback is counted.
    SyncManager::shared().serviceQueue().waitUntilAllOperationsAreFinished();
    settleMainQueue();
    EXPECT_EQ(folderCount(QStringLiteral("Empty")), c.deleted ? 0 : 1);
    EXPECT_EQ(tombstones(), c.tombstones);
    EXPECT_FALSE(hasUnsavedChanges());
    const QString message = QString::fromLatin1(c.message);
    if (message == QLatin1String("-")) {
      EXPECT_EQ(feedback_->count, posts);
    } else {
      ASSERT_EQ(feedback_->count, posts + 1);
      // The result is true exactly when the case expects the success feedback, whose message is
      // empty.
      EXPECT_EQ(lastResult(), message.isEmpty());
      EXPECT_EQ(lastMessage(), message);
    }
    MutationCloudServices::install(nullptr);
  }
}

TEST_F(FolderChangesTest, AFolderWithFeedsIsRefusedAndAnOfflineTombstoneIsWrittenOnce) {
  context().performAndWait([&] {
    insertFeed(QStringLiteral("feed"), insertFolder(QStringLiteral("Full"), 1));
    save();
  });
  // A folder holding a feed is refused locally, whether or not a cloud is installed.
  run(std::make_shared<MutationDeleteGroupOperation>(QStringLiteral("Full")));
  EXPECT_EQ(folderCount(QStringLiteral("Full")), 1);
  EXPECT_EQ(lastMessage(), QStringLiteral("Only empty folders can be deleted"));

  context().performAndWait([&] {
    // The second identical call must not add a second row.
    MutationManager::addTombstone(QStringLiteral("Category"), QStringLiteral("guid"), QStringLiteral("Full"), &context());
    MutationManager::addTombstone(QStringLiteral("Category"), QStringLiteral("guid"), QStringLiteral("Full"), &context());
  });
  EXPECT_EQ(tombstones(), QStringList{QStringLiteral("Category guid Full")});
}

TEST_F(FolderChangesTest, AReplayDeletesTheRecordOrBringsTheFolderBackWithoutDoublingIt) {
  useCloud();
  // Each replay adds the tombstone, which merges with any row already there, then replays the
  // deletion with that row.
  auto replay = [&] {
    Tombstone* row = nullptr;
    context().performAndWait([&] {
      MutationManager::addTombstone(QStringLiteral("Category"), QStringLiteral("guid"), QStringLiteral("Gone"),
                                    &context());
      row = qobject_cast<Tombstone*>(fetchAll(Tombstone::entity()).front());
    });
    run(std::make_shared<MutationDeleteGroupOperation>(QStringLiteral("Gone"), row));
    // The deletions replay saves once all its replays have run.
    context().performAndWait([&] { save(); });
  };
  // A failed query about the folder's feeds keeps the tombstone and posts nothing.
  cloud_.folderQueryError = test::FakeCloud::error(4);
  replay();
  EXPECT_EQ(tombstones().size(), 1) << "a failed query keeps the tombstone";
  EXPECT_EQ(feedback_->count, 0);

  cloud_.folderQueryError.reset();
  // With feeds still in iCloud, the replay restores the folder from the fetched record instead of
  // deleting it.
  cloud_.feedsInFolder = true;
  const QDateTime created(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
  cloud_.folderRecord = MutationCloudServices::FolderRecord{QStringLiteral("Gone"), QStringLiteral("Back again"), 4,
                                                            created, created};
  context().performAndWait([&] {
    insertFolder(QStringLiteral("Gone"), 9, 0);  // made again here meanwhile
    save();
  });
  replay();
  // The copy made here is updated, not doubled: one folder, at the record's position 4, in step,
  // with the tombstone gone.
  EXPECT_EQ(folderCount(QStringLiteral("Gone")), 1);
  EXPECT_EQ(folderOrder(), QStringList{QStringLiteral("Gone:4")});
  EXPECT_EQ(folderSync(QStringLiteral("Gone")), 1);
  EXPECT_TRUE(tombstones().isEmpty());

  // With no feeds left in iCloud, the replay asks the cloud to delete the record.
  cloud_.feedsInFolder = false;
  replay();
  EXPECT_TRUE(tombstones().isEmpty());
  EXPECT_EQ(folderCount(QStringLiteral("Gone")), 1) << "a replay never deletes here";
  EXPECT_TRUE(cloud_.calls().contains(QStringLiteral("delete folder Gone")));
}

TEST_F(FolderChangesTest, TheDefaultCheckMakesSubscriptionsOnceAndTheSystemCheckRepairsARenamedList) {
  context().performAndWait([&] {
    insertSmartLists();
    MutationManager::fetchChannel(QStringLiteral("Unread Items"), &context())->setTitle(QStringLiteral("Mine"));
    MutationManager::fetchCategory(QStringLiteral("Smart Filters"), &context())->setTitle(QStringLiteral("Lists"));
    save();
  });
  // The system check restores the renamed list's title and keeps exactly one Smart Filters folder.
  run(std::make_shared<MutationSystemDataCheckOperation>());
  EXPECT_EQ(read<QStringList>([] {
              QStringList titles;
              for (ManagedObject* row : fetchAll(Channel::entity(), QStringLiteral("system == 1"))) {
                titles << qobject_cast<Channel*>(row)->title().value_or(QString());
              }
              titles.sort();
              return titles;
            }),
            (QStringList{"Favorites", "Latest Zivi", "Unread Items"}));
  EXPECT_EQ(folderCount(QStringLiteral("Smart Filters")), 1);

  // Run twice in a row, the default check must still create the Subscriptions folder only once.
  run(std::make_shared<MutationDefaultDataCheckOperation>());
  run(std::make_shared<MutationDefaultDataCheckOperation>());
  // The folder may appear after the operation has finished, so the test waits for it and then for
  // the sync queue.
  EXPECT_TRUE(waitUntil([] { return folderCount(QStringLiteral("Subscriptions")) == 1; }, 5000));
  SyncManager::shared().syncQueue().waitUntilAllOperationsAreFinished();
  // Waiting here is expected to time out, which shows that no second folder appears later.
  EXPECT_FALSE(waitUntil([] { return folderCount(QStringLiteral("Subscriptions")) > 1; }, 1500));
  EXPECT_EQ(feedback_->count, 0);

  // A third run after the folder exists must not add another.
  run(std::make_shared<MutationDefaultDataCheckOperation>());
  EXPECT_FALSE(waitUntil([] { return folderCount(QStringLiteral("Subscriptions")) > 1; }, 1500));
}

}  // namespace
}  // namespace tidewell
