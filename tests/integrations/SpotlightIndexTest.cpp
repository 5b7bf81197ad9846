/*
 * Exercises the Spotlight indexing operation against a real object store and the on-disk search
 * index. Each test adds articles through the background context and runs one
 * MutationSpotlightIndexOperation on a queue until it finishes. It then inspects the index, its
 * client state and the last-index date kept in user defaults. Failures are injected by opening the
 * index's SQLite file directly and adding a trigger that aborts the insert of one title. The tests
 * cover batching and resuming, equal creation dates, articles that cannot be named, removals and
 * cancellation.
 */
#include "integrations/Integrations.h"
#include "integrations/MutationSpotlightIndexOperation.h"
#include "integrations/SpotlightIndex.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/runtime/OperationQueue.h"
#include "platform/searchindex/SearchableIndex.h"
#include "store/Channel.h"
#include "store/Item.h"
#include "tests/store/StoreTestStack.h"
#include "tests/support/Wait.h"
#include "window/WindowHooks.h"

#include <QFile>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace tidewell::test {
namespace {

// A fixed base time; articles are dated in whole seconds after it, so the expected dates are
// exact.
const QDateTime kBase = QDateTime::fromSecsSinceEpoch(1760000000, Qt::UTC);

struct NewArticle {
  QString identifier;
  QString title;
  QDateTime created;
  // Articles default to feed-a; addArticles gives feed-b the type json, which shows up as that
  // feed's container display name.
  QString feedGuid = QStringLiteral("feed-a");
};

class SpotlightIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qputenv("TIDEWELL_APP_GROUP_DIR", makeTempFolder(QStringLiteral("group")).toUtf8());
    store_ = std::make_unique<StoreTestStack>();
    context_ = store_->stack->backgroundManagedObjectContext();
    index_ = std::make_shared<SearchableIndex>();
    UserDefaults& defaults = UserDefaults::standard();
    // Both keys are cleared so each test starts with no last index date and no stored row.
    defaults.removeObjectForKey(MutationSpotlightIndexOperation::lastIndexDateKey());
    defaults.removeObjectForKey(MutationSpotlightIndexOperation::lastIndexRowKey());
    defaults.setObject(false, QStringLiteral("spotlightIncludeImages"));
  }

  void TearDown() override {
    // Waits for queued operations and drains the context before the stack is destroyed, so no
    // block runs against a freed store.
    queue_.waitUntilAllOperationsAreFinished();
    context_->performAndWait([] {});
  }

  void addArticles(const std::vector<NewArticle>& articles) {
    context_->performAndWait([&] {
      for (const NewArticle& article : articles) {
        // Feeds are cached in feed_ by guid, so all articles of one feed share the Channel created
        // on first use.
        Channel* feed = feed_.value(article.feedGuid);
        if (!feed) {
          feed = context_->insertNewObject<Channel>(Channel::entity());
          feed->setGuid(article.feedGuid);
          feed->setTitle(QStringLiteral("Feed ") + article.feedGuid);
          if (article.feedGuid == "feed-b") feed->setType(QStringLiteral("json"));
          feed_.insert(article.feedGuid, feed);
        }
        auto* item = context_->insertNewObject<Item>(Item::entity());
        // An empty identifier or title is left unset rather than stored empty, which is how the
        // skip test builds articles the indexer cannot name.
        if (!article.identifier.isEmpty()) item->setIdentifier(article.identifier);
        if (!article.title.isEmpty()) item->setTitle(article.title);
        item->setCreated(article.created);
        item->setDate(article.created);
        item->setLink(QStringLiteral("https://example.org/") + article.identifier);
        item->setPoster(QStringLiteral("https://example.org/p.jpg"));
        item->setItemChannel(feed);
      }
      // Runs inside the same performAndWait block that created the objects; the test expects save
      // to return a falsy result.
      EXPECT_FALSE(context_->save());
    });
  }

  // One run to its end; the operation is returned for its outcome.
  std::shared_ptr<MutationSpotlightIndexOperation> runIndexing() {
    auto operation = std::make_shared<MutationSpotlightIndexOperation>(index_);
    operation->setManagedObjectContext(store_->stack->backgroundContextReference());
    queue_.addOperation(operation);
    EXPECT_TRUE(waitUntil([&] { return operation->isFinished(); }, 60000));
    return operation;
  }

  std::optional<QDateTime> storedDate() {
    return UserDefaults::standard().dateForKey(MutationSpotlightIndexOperation::lastIndexDateKey());
  }

  // The index file refuses any article whose title is `title`, as a full disk would.
  void refuseTitle(const QString& title) {
    sqlite3* db = nullptr;
    ASSERT_EQ(
        sqlite3_open(QFile::encodeName(SearchableIndex::pathForName(SearchableIndex::defaultName())), &db),
        SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    // An empty title drops the trigger. The trigger always has the name refuse, so an existing one
    // has to be dropped before another is created, as the tests do.
    const QByteArray sql = title.isEmpty()
                               ? QByteArray("DROP TRIGGER IF EXISTS refuse")
                               : "CREATE TRIGGER refuse BEFORE INSERT ON items WHEN new.title = '" +
                                     title.toUtf8() + "' BEGIN SELECT RAISE(ABORT, 'full'); END";
    ASSERT_EQ(sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
    sqlite3_finalize(statement);
    sqlite3_close(db);
  }

  // A first full index builds its lookup by identifier once it has caught up.
  bool hasIdentifierLookup() {
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(SearchableIndex::pathForName(SearchableIndex::defaultName())), &db);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_schema WHERE name = 'items_identifier'", -1, &statement,
                       nullptr);
    const bool found = sqlite3_step(statement) == SQLITE_ROW;
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return found;
  }

  std::unique_ptr<StoreTestStack> store_;
  ManagedObjectContext* context_ = nullptr;
  std::shared_ptr<SearchableIndex> index_;
  QHash<QString, Channel*> feed_;
  OperationQueue queue_;
};

std::vector<NewArticle> numberedArticles(int count, int firstNumber = 0) {
  std::vector<NewArticle> articles;
  for (int n = firstNumber; n < firstNumber + count; ++n)
    articles.push_back(
        {QStringLiteral("id-%1").arg(n), QStringLiteral("Tide report %1 word%1").arg(n), kBase.addSecs(n)});
  return articles;
}

TEST_F(SpotlightIndexTest, IndexesInBatchesAndResumesAfterAFailedBatch) {
  addArticles(numberedArticles(250));
  index_->isIndexingAvailable();

  // The second batch (positions 101 to 201) fails: the first stays, the date does not move.
  refuseTitle(QStringLiteral("Tide report 150 word150"));
  runIndexing();
  // The first batch, positions 0 to 100, went in: its last position is the client state and the
  // count is 101.
  EXPECT_EQ(index_->fetchLastClientState(), QByteArray("100"));
  EXPECT_EQ(index_->count(), 101);
  // No last date is stored while any batch of the run has failed.
  EXPECT_FALSE(storedDate());

  // Now the final batch fails: the full second batch is in, the date still unset.
  refuseTitle(QString());
  refuseTitle(QStringLiteral("Tide report 230 word230"));
  runIndexing();
  // The run resumed after position 100 and took the whole second batch, giving state 201 and count
  // 202; article 230 sits in the failing third batch.
  EXPECT_EQ(index_->fetchLastClientState(), QByteArray("201"));
  EXPECT_EQ(index_->count(), 202);
  EXPECT_FALSE(storedDate());
  EXPECT_FALSE(hasIdentifierLookup());

  refuseTitle(QString());
  runIndexing();
  EXPECT_EQ(index_->fetchLastClientState(), QByteArray("250"));
  EXPECT_EQ(index_->count(), 250);
  // With every batch in, the date becomes the creation time of the newest article, id-249, at
  // kBase plus 249 seconds.
  EXPECT_EQ(storedDate(), kBase.addSecs(249));
  EXPECT_TRUE(hasIdentifierLookup());

  const std::vector<SearchableItem> found = index_->search(QStringLiteral("word230"), 50);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].uniqueIdentifier, "id-230");
  EXPECT_EQ(found[0].domainIdentifier, "feed-a");
  // feed-a has no type, so its display name is RSS; the container title is the Feed plus guid
  // title from addArticles, and cameraOwner is empty because images are off.
  EXPECT_EQ(found[0].attributeSet.containerDisplayName, "RSS");
  EXPECT_EQ(found[0].attributeSet.containerTitle, QStringLiteral("Feed feed-a"));
  EXPECT_EQ(found[0].attributeSet.url, QUrl("https://example.org/id-230"));
  EXPECT_FALSE(found[0].attributeSet.cameraOwner);
  EXPECT_EQ(index_->search(QStringLiteral("tide"), 500).size(), 250u);

  // Nothing new: the next run leaves index and date alone.
  runIndexing();
  EXPECT_EQ(index_->fetchLastClientState(), QByteArray("250"));
  EXPECT_EQ(storedDate(), kBase.addSecs(249));
}

TEST_F(SpotlightIndexTest, ArticlesSharingTheLastCreationDateAreAllIndexed) {
  std::vector<NewArticle> articles = numberedArticles(5);
  // All five share one creation time, so the date saved after this run equals the creation time of
  // the articles added next.
  for (NewArticle& article : articles) article.created = kBase;
  addArticles(articles);
  runIndexing();
  EXPECT_EQ(index_->count(), 5);

  // Stored later, created at the same moment as the last indexed one.
  std::vector<NewArticle> more = numberedArticles(3, 5);
  for (NewArticle& article : more) article.created = kBase;
  more.push_back({QStringLiteral("later"), QStringLiteral("Later"), kBase.addSecs(5)});
  addArticles(more);
  runIndexing();
  // Nine means that the three later-stored articles created at the saved date were indexed, not
  // skipped, along with later.
  EXPECT_EQ(index_->count(), 9);
  EXPECT_EQ(index_->fetchLastClientState(), QByteArray("4"));
  EXPECT_TRUE(index_->item(QStringLiteral("id-7")));
}

TEST_F(SpotlightIndexTest, SkipsArticlesItCannotNameAndStillMovesTheDate) {
  // A value that is not a date sits under the date key; kept, created at kBase, is still indexed.
  UserDefaults::standard().setObject(QStringLiteral("not a date"),
                                     MutationSpotlightIndexOperation::lastIndexDateKey());
  UserDefaults::standard().setObject(true, QStringLiteral("spotlightIncludeImages"));
  addArticles({{QStringLiteral("kept"), QStringLiteral("Kept"), kBase, QStringLiteral("feed-b")},
               {QString(), QStringLiteral("No identifier"), kBase.addSecs(1)},
               {QStringLiteral("untitled"), QString(), kBase.addSecs(2)}});
  runIndexing();
  // Only kept is indexed: the second article has no identifier and the third has no title.
  EXPECT_EQ(index_->count(), 1);
  const auto kept = index_->item(QStringLiteral("kept"));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->attributeSet.containerDisplayName, "json");
  // With images enabled, the poster URL becomes cameraOwner.
  EXPECT_EQ(kept->attributeSet.cameraOwner, QStringLiteral("https://example.org/p.jpg"));
  // The date still moves to the newest creation time, kBase plus 2 seconds, which belongs to the
  // skipped untitled article.
  EXPECT_EQ(storedDate(), kBase.addSecs(2));
}

TEST_F(SpotlightIndexTest, RemovalsAndTheWindowHookReachTheSharedIndex) {
  addArticles(
      {{QStringLiteral("a1"), QStringLiteral("Harbour"), kBase},
       {QStringLiteral("a2"), QStringLiteral("Harbour"), kBase.addSecs(1)},
       {QStringLiteral("b1"), QStringLiteral("Harbour"), kBase.addSecs(2), QStringLiteral("feed-b")},
       {QStringLiteral("b2"), QStringLiteral("Harbour"), kBase.addSecs(3), QStringLiteral("feed-b")}});
  runIndexing();
  ASSERT_EQ(index_->count(), 4);

  installIntegrations();
  SpotlightIndex removal(index_);
  removal.removeItems({QStringLiteral("a1")});
  // Removing the domain feed-b takes b1 and b2, which leaves a2 as the only Harbour match after a1
  // is gone.
  removal.removeDomain(QStringLiteral("feed-b"));
  EXPECT_EQ(index_->search(QStringLiteral("harbour"), 10).size(), 1u);
  EXPECT_TRUE(index_->item(QStringLiteral("a2")));

  removal.removeAll();
  EXPECT_EQ(index_->count(), 0);
  // removeAll empties the index, and the stored date is cleared with it.
  EXPECT_FALSE(storedDate());
  EXPECT_TRUE(static_cast<bool>(WindowHooks::shared().spotlightIndex));
  // Clears the SearchIndexRemoval installation before the fixture and its index go away.
  SearchIndexRemoval::install(nullptr);
}

TEST_F(SpotlightIndexTest, ACancelledRunLeavesTheDateAlone) {
  addArticles(numberedArticles(30));
  auto operation = std::make_shared<MutationSpotlightIndexOperation>(index_);
  operation->setManagedObjectContext(store_->stack->backgroundContextReference());
  // The context is held busy until the cancel has happened.
  std::atomic<bool> release{false};
  // Holds the context's queue by spinning until release is set, so the operation cannot do its
  // work in the context before cancel is called.
  context_->perform([&] {
    while (!release) std::this_thread::yield();
  });
  queue_.addOperation(operation);
  // Waits until the operation has left the queue, so cancel reaches an operation that is running
  // or already done rather than one still waiting.
  ASSERT_TRUE(waitUntil([&] { return operation->isExecuting() || operation->isFinished(); }));
  operation->cancel();
  release = true;
  ASSERT_TRUE(waitUntil([&] { return operation->isFinished(); }));
  queue_.waitUntilAllOperationsAreFinished();
  context_->performAndWait([] {});
  EXPECT_FALSE(storedDate());
  EXPECT_EQ(index_->count(), 0);
}

}  // namespace
}  // namespace tidewell::test
