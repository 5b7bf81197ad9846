/*
 * Exercises ManagedObjectContext against a temporary SQLite-backed stack. It covers typed values
 * and lazy columns saved in one context and read in another, delete rules, fetches and counts that
 * combine unsaved changes with store rows, sorting in SQL and in memory, and batched faulting. It
 * also covers failed saves that keep their pending work, rollback, non-stored fields and queue
 * dispatch. Most tests insert through the view context with the test model's helpers, save, and
 * then check through another context or with raw SQL. countOf gives what a context sees, pending
 * changes included, and rowsInTable gives what the tables hold.
 */
#include "TestModel.h"

#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/predicate/ObjectReference.h"
#include "platform/predicate/Predicate.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <QDateTime>

namespace tidewell {
namespace {

using test::insertCategory;
using test::insertChannel;
using test::insertItem;

const QDateTime kDay = QDateTime(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC);

// Adds a predicate only when a format is given, so an empty format counts every object of the
// entity. A negative count marks a failure and reports the store error's message.
qint64 countOf(ManagedObjectContext& context, const QString& entity, const QString& format = QString(),
               const QVariantList& arguments = {}) {
  FetchRequest request(entity, format.isEmpty() ? Predicate() : Predicate::fromFormat(format, arguments));
  StoreError error;
  const qint64 count = context.count(request, &error);
  EXPECT_GE(count, 0) << qPrintable(error.message);
  return count;
}

// Counts table rows on the coordinator's connection, so unsaved changes and contexts play no part.
qint64 rowsInTable(test::TestStack& stack, const QString& table) {
  return stack.coordinator->withConnection([&](SqliteConnection* connection) {
    return connection->scalar(QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(table)).toLongLong();
  });
}

TEST(ManagedObjectContextTest, SavesTypedValuesAndReadsThemBackInAnotherContext) {
  test::TestStack stack;
  auto& context = *stack.viewContext;
  ManagedObject* category = insertCategory(context, QStringLiteral("News"), 3);
  ManagedObject* channel = insertChannel(context, category, QStringLiteral("Example"));
  channel->setValue(QStringLiteral("system"), false);
  // The explicit length 4 keeps the leading NUL byte, which a C string length would cut off, and
  // the round trip checks it comes back whole.
  channel->setValue(QStringLiteral("config"), QByteArray("\x00\x01{}", 4));
  ManagedObject* item = insertItem(context, channel, QStringLiteral("a1"), kDay);
  const ObjectID itemID = item->objectID();
  EXPECT_FALSE(itemID.isNull());
  ASSERT_FALSE(context.save().has_value());
  // The ID taken at insert still matches after the save.
  EXPECT_EQ(item->objectID(), itemID) << "IDs are permanent from insert";
  EXPECT_FALSE(context.hasChanges());

  auto other = stack.newBackgroundContext();
  other->performAndWait([&] {
    ManagedObject* loaded = other->existingObject(itemID);
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->isFault() == false);
    EXPECT_EQ(loaded->value(QStringLiteral("date")).toDateTime(), kDay);
    EXPECT_FALSE(loaded->value(QStringLiteral("read")).isValid());
    // Neither read nor sync was set by this test: read comes back null and sync as -1.
    EXPECT_EQ(loaded->value(QStringLiteral("sync")).toLongLong(), -1);
    EXPECT_EQ(loaded->value(QStringLiteral("content")).toString(), QStringLiteral("<p>Content of a1</p>"));
    ManagedObject* feed = loaded->toOne(QStringLiteral("item_channel"));
    ASSERT_NE(feed, nullptr);
    EXPECT_EQ(feed->value(QStringLiteral("system")), QVariant(false));
    EXPECT_EQ(feed->value(QStringLiteral("config")).toByteArray(), QByteArray("\x00\x01{}", 4));
    // The key path goes through the feed's folder. Position 3 is padded to six digits and followed
    // by the name, giving "000003News".
    EXPECT_EQ(feed->valueForKeyPath(QStringLiteral("channel_category.sortAttribute")).toString(),
              QStringLiteral("000003News"));
    // One object per row per context.
    EXPECT_EQ(other->objectWithID(itemID), loaded);
  });
}

TEST(ManagedObjectContextTest, LazyColumnsLoadOnFirstRead) {
  test::TestStack stack;
  ManagedObject* item = insertItem(*stack.viewContext, nullptr, QStringLiteral("lazy"), kDay);
  ASSERT_FALSE(stack.viewContext->save().has_value());
  auto other = stack.newBackgroundContext();
  other->performAndWait([&] {
    auto items = other->fetch(FetchRequest(QStringLiteral("Item")));
    ASSERT_EQ(items.size(), 1u);
    ManagedObject* loaded = items.front();
    // The fetched object is not a fault, yet content still has to be read back on first use.
    EXPECT_FALSE(loaded->isFault());
    EXPECT_EQ(loaded->value(QStringLiteral("content")).toString(), QStringLiteral("<p>Content of lazy</p>"));
    EXPECT_EQ(loaded->objectID(), item->objectID());
  });
}

TEST(ManagedObjectContextTest, DeletingAFeedTakesItsArticlesAndMediaAndLeavesTheFolder) {
  test::TestStack stack;
  auto& context = *stack.viewContext;
  ManagedObject* folder = insertCategory(context, QStringLiteral("Folder"), 1);
  ManagedObject* doomed = insertChannel(context, folder, QStringLiteral("Doomed"));
  ManagedObject* kept = insertChannel(context, folder, QStringLiteral("Kept"));
  // Five articles on the doomed feed are created with 2 media each and one on the kept feed with
  // 1. After the delete, only the kept feed's single Item and Media rows may remain.
  for (int i = 0; i < 5; ++i) insertItem(context, doomed, QStringLiteral("d%1").arg(i), kDay.addDays(i), 2);
  insertItem(context, kept, QStringLiteral("k0"), kDay, 1);
  ASSERT_FALSE(context.save().has_value());

  // Another context adds an article to the feed after this one loaded it: the
  // cascade still reaches it when the deletion is saved.
  auto background = stack.newBackgroundContext();
  // The late article is saved from another context, so the cascade has to reach a row the view
  // context did not insert.
  background->performAndWait([&] {
    ManagedObject* feed = background->objectWithID(doomed->objectID());
    insertItem(*background, feed, QStringLiteral("late"), kDay, 1);
    ASSERT_FALSE(background->save().has_value());
  });

  ASSERT_EQ(folder->relatedObjects(QStringLiteral("category_channels")).size(), 2u);
  context.deleteObject(doomed);
  EXPECT_TRUE(doomed->isDeleted());
  // The folder's to-many relationship drops the feed before any save.
  EXPECT_EQ(folder->relatedObjects(QStringLiteral("category_channels")).size(), 1u) << "inverse follows at once";
  // Of 7 saved articles, only the kept feed's one is counted, since the unsaved cascade already
  // removes the other 6.
  EXPECT_EQ(countOf(context, QStringLiteral("Item")), 1) << "unsaved cascade counts";
  ASSERT_FALSE(context.save().has_value());

  EXPECT_EQ(rowsInTable(stack, QStringLiteral("Channel")), 1);
  EXPECT_EQ(rowsInTable(stack, QStringLiteral("Item")), 1);
  EXPECT_EQ(rowsInTable(stack, QStringLiteral("Media")), 1);
  EXPECT_EQ(rowsInTable(stack, QStringLiteral("Category")), 1);

  // A folder's deletion only clears its feeds' folder.
  context.deleteObject(folder);
  ASSERT_FALSE(context.save().has_value());
  // The folder's row is gone, but the feed it held stays with no folder.
  EXPECT_EQ(rowsInTable(stack, QStringLiteral("Channel")), 1);
  EXPECT_EQ(kept->toOne(QStringLiteral("channel_category")), nullptr);
}

TEST(ManagedObjectContextTest, FetchesAndCountsIncludeUnsavedChanges) {
  test::TestStack stack;
  auto& context = *stack.viewContext;
  ManagedObject* feed = insertChannel(context, nullptr, QStringLiteral("Feed"));
  // Four saved articles, s0 to s3, one day apart.
  for (int i = 0; i < 4; ++i) insertItem(context, feed, QStringLiteral("s%1").arg(i), kDay.addDays(i));
  ASSERT_FALSE(context.save().has_value());

  // Unsaved: two inserts, one deletion, one saved article marked read.
  ManagedObject* fresh = insertItem(context, feed, QStringLiteral("new-guid"), kDay.addDays(10));
  insertItem(context, feed, QStringLiteral("n2"), kDay.addDays(-10));
  auto saved = context.fetch(FetchRequest(QStringLiteral("Item"), Predicate::fromFormat(QStringLiteral("guid == 's1'"))));
  ASSERT_EQ(saved.size(), 1u);
  context.deleteObject(saved.front());
  auto s2 = context.fetch(FetchRequest(QStringLiteral("Item"), Predicate::fromFormat(QStringLiteral("guid == 's2'"))));
  ASSERT_EQ(s2.size(), 1u);
  s2.front()->setValue(QStringLiteral("read"), kDay);

  // 4 saved + 2 inserted − s1 deleted = 5. With s2 read, 4 are unread, and all 5 belong to feed.
  EXPECT_EQ(countOf(context, QStringLiteral("Item")), 5);
  EXPECT_EQ(countOf(context, QStringLiteral("Item"), QStringLiteral("read == nil")), 4);
  EXPECT_EQ(countOf(context, QStringLiteral("Item"), QStringLiteral("item_channel == %@"),
                    {QVariant::fromValue<KeyValueObject*>(feed)}),
            5);

  // A lookup by guid finds the article inserted earlier in the same unsaved run.
  auto byGuid = context.fetch(
      FetchRequest(QStringLiteral("Item"), Predicate::fromFormat(QStringLiteral("guid == %@"), {QStringLiteral("new-guid")})));
  ASSERT_EQ(byGuid.size(), 1u);
  EXPECT_EQ(byGuid.front(), fresh);

  // Sorted by date descending, with a limit and an offset over saved and unsaved rows.
  FetchRequest newest(QStringLiteral("Item"), Predicate::fromFormat(QStringLiteral("read == nil")),
                      {SortDescriptor(QStringLiteral("date"), false)});
  auto all = context.fetch(newest);
  QStringList guids;
  for (auto* item : all) guids << item->value(QStringLiteral("guid")).toString();
  // Unread by date descending: new-guid (+10 days), s3 (+3), s0 (+0), n2 (−10). s1 is deleted and
  // s2 is read.
  EXPECT_EQ(guids, (QStringList{"new-guid", "s3", "s0", "n2"}));
  newest.fetchOffset = 1;
  newest.fetchLimit = 2;
  guids.clear();
  for (auto* item : context.fetch(newest)) guids << item->value(QStringLiteral("guid")).toString();
  // Offset 1 and limit 2 skip new-guid and take s3 and s0, and count applies the same offset and
  // limit.
  EXPECT_EQ(guids, (QStringList{"s3", "s0"}));
  EXPECT_EQ(context.count(newest), 2);

  // Without pending changes only the store counts.
  newest = FetchRequest(QStringLiteral("Item"));
  newest.includesPendingChanges = false;
  // Only the four saved rows count: the unsaved deletion of s1 and both inserts are ignored.
  EXPECT_EQ(context.count(newest), 4);
}

TEST(ManagedObjectContextTest, SortsThroughToOneRelationshipsCaseInsensitively) {
  test::TestStack stack;
  auto& context = *stack.viewContext;
  ManagedObject* b = insertCategory(context, QStringLiteral("b-folder"), 2);
  ManagedObject* a = insertCategory(context, QStringLiteral("A-folder"), 1);
  insertChannel(context, b, QStringLiteral("zeta"));
  insertChannel(context, a, QStringLiteral("Beta"));
  insertChannel(context, a, QStringLiteral("alpha"));
  insertChannel(context, nullptr, QStringLiteral("Loose"));
  // Folder position first, then title with the third argument set, which the expected order shows
  // to be case-insensitive.
  const std::vector<SortDescriptor> order{SortDescriptor(QStringLiteral("channel_category.position")),
                                          SortDescriptor(QStringLiteral("title"), true, true)};
  auto titles = [&] {
    QStringList result;
    for (auto* channel : context.fetch(FetchRequest(QStringLiteral("Channel"), {}, order)))
      result << channel->value(QStringLiteral("title")).toString();
    return result;
  };
  // Loose has no folder and comes first. A-folder's position 1 puts alpha before Beta regardless
  // of case, and zeta in b-folder comes last.
  const QStringList expected{"Loose", "alpha", "Beta", "zeta"};
  EXPECT_EQ(titles(), expected) << "in memory, unsaved";
  ASSERT_FALSE(context.save().has_value());
  // The same order must come out after the save, when the query runs in SQL.
  EXPECT_EQ(titles(), expected) << "in SQL";
  // Computed key paths sort in memory.
  QStringList byComputed;
  for (auto* channel : context.fetch(
           FetchRequest(QStringLiteral("Channel"), Predicate::fromFormat(QStringLiteral("channel_category != nil")),
                        {SortDescriptor(QStringLiteral("channel_category.sortAttribute"), false),
                         SortDescriptor(QStringLiteral("title"))})))
    byComputed << channel->value(QStringLiteral("title")).toString();
  // sortAttribute descending puts b-folder's feed first. The plain title sort then puts "Beta"
  // before "alpha", because 'B' sorts before 'a'.
  EXPECT_EQ(byComputed, (QStringList{"zeta", "Beta", "alpha"}));
}

TEST(ManagedObjectContextTest, BatchedFetchLoadsFaultsOneBatchAtATime) {
  test::TestStack stack;
  auto& context = *stack.viewContext;
  ManagedObject* feed = insertChannel(context, nullptr, QStringLiteral("Feed"));
  // Guids b00 to b49 are zero-padded, so guid order matches insertion order.
  for (int i = 0; i < 50; ++i) insertItem(context, feed, QStringLiteral("b%1").arg(i, 2, 10, QLatin1Char('0')), kDay.addSecs(i));
  ASSERT_FALSE(context.save().has_value());
  // reset empties the context, so the fetch below has to create new objects.
  context.reset();

  FetchRequest request(QStringLiteral("Item"), {}, {SortDescriptor(QStringLiteral("guid"))});
  request.fetchBatchSize = 20;
  auto items = context.fetch(request);
  ASSERT_EQ(items.size(), 50u);
  // With a batch size set, every result starts as a fault.
  for (auto* item : items) EXPECT_TRUE(item->isFault());
  // Reading item 25 fills only its batch, indexes 20 to 39, so items 19 and 40 stay faults.
  EXPECT_EQ(items[25]->value(QStringLiteral("guid")).toString(), QStringLiteral("b25"));
  EXPECT_FALSE(items[20]->isFault());
  EXPECT_FALSE(items[39]->isFault());
  EXPECT_TRUE(items[19]->isFault());
  EXPECT_TRUE(items[40]->isFault());
}

TEST(ManagedObjectContextTest, FailedSaveKeepsPendingChangesAndNamesTheObjects) {
  auto model = test::makeFeedModel();
  // A folder that refuses deletion while it holds feeds.
  auto denyModel = std::make_shared<ManagedObjectModel>();
  for (auto entity : model->entities()) {
    if (entity.name == QLatin1String("Category")) entity.relationships.front().deleteRule = DeleteRule::Deny;
    denyModel->addEntity(entity);
  }
  auto coordinator = std::make_shared<PersistentStoreCoordinator>(denyModel);
  ASSERT_FALSE(coordinator->open(test::makeTempFolder() + QStringLiteral("/deny.sqlite")).has_value());
  ManagedObjectContext context(ManagedObjectContext::ConcurrencyType::MainQueue, coordinator);
  ManagedObject* folder = insertCategory(context, QStringLiteral("Folder"), 1);
  ManagedObject* feed = insertChannel(context, folder, QStringLiteral("Feed"));
  ASSERT_FALSE(context.save().has_value());

  context.deleteObject(folder);
  feed->setValue(QStringLiteral("title"), QStringLiteral("Renamed"));
  // The save fails because the folder still holds the feed.
  auto error = context.save();
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->code, StoreErrorCode::DeleteDenied);
  EXPECT_EQ(StoreError::domain(), QStringLiteral("ObjectStore"));
  // The error names the folder alone, and both the deletion and the rename stay pending.
  ASSERT_EQ(error->affectedObjects.size(), 1u);
  EXPECT_EQ(error->affectedObjects.front(), folder->objectID());
  EXPECT_TRUE(context.hasChanges());
  EXPECT_TRUE(folder->isDeleted());

  // Moving the feed out lets the same pending work save.
  feed->setToOne(QStringLiteral("channel_category"), nullptr);
  ASSERT_FALSE(context.save().has_value());
  ManagedObjectContext reader(ManagedObjectContext::ConcurrencyType::MainQueue, coordinator);
  auto feeds = reader.fetch(FetchRequest(QStringLiteral("Channel")));
  ASSERT_EQ(feeds.size(), 1u);
  EXPECT_EQ(feeds.front()->value(QStringLiteral("title")).toString(), QStringLiteral("Renamed"));
  EXPECT_EQ(reader.count(FetchRequest(QStringLiteral("Category"))), 0);
}

// References are checked against the store before a save: one to a row another
// connection deleted fails the save and names the objects that hold it; rows that
// exist, new ones and unchanged references pass.
TEST(ManagedObjectContextTest, SaveRefusesReferencesToRowsDeletedElsewhere) {
  test::TestStack stack;
  auto& context = *stack.viewContext;
  // Merging is off so that the context does not hear of the raw SQL deletion below and still holds
  // feed 1.
  context.setAutomaticallyMergesChangesFromParent(false);
  std::vector<ManagedObject*> feeds;
  for (int index = 0; index < 4; ++index)
    feeds.push_back(insertChannel(context, nullptr, QStringLiteral("Feed %1").arg(index)));
  ManagedObject* moved = insertItem(context, feeds[0], QStringLiteral("moved"), kDay);
  ManagedObject* kept = insertItem(context, feeds[3], QStringLiteral("kept"), kDay);
  ASSERT_FALSE(context.save().has_value());
  // Feed 1 goes behind the context's back; feed 2 stays.
  ASSERT_FALSE(stack.coordinator->withConnection([&](SqliteConnection* connection) {
    // Deletes feed 1's row directly on the connection, bypassing every context.
    return connection->execute(QStringLiteral("DELETE FROM \"Channel\" WHERE \"_pk\" = ?"), {feeds[1]->rowID()});
  }).has_value());

  ManagedObject* fresh = insertChannel(context, nullptr, QStringLiteral("New"));
  ManagedObject* toNew = insertItem(context, fresh, QStringLiteral("to-new"), kDay);
  ManagedObject* toGone = insertItem(context, feeds[1], QStringLiteral("to-gone"), kDay);
  ManagedObject* toKept = insertItem(context, feeds[2], QStringLiteral("to-kept"), kDay);
  // Only moved, whose reference changes to feed 1, and to-gone, a new article on feed 1, point at
  // the deleted row. to-new points at an unsaved feed, to-kept at an existing one, and kept
  // changes only its title.
  moved->setToOne(QStringLiteral("item_channel"), feeds[1]);
  kept->setValue(QStringLiteral("title"), QStringLiteral("Changed, not moved"));
  auto error = context.save();
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->code, StoreErrorCode::DanglingReference);
  std::vector<ObjectID> named = error->affectedObjects;
  // Sorting by row ID makes the comparison independent of the order the error lists them in.
  std::sort(named.begin(), named.end(), [](const ObjectID& left, const ObjectID& right) {
    return left.rowID() < right.rowID();
  });
  EXPECT_EQ(named, (std::vector<ObjectID>{moved->objectID(), toGone->objectID()}));
  EXPECT_TRUE(context.hasChanges());

  // Repointing the two offenders lets the whole pending set save.
  moved->setToOne(QStringLiteral("item_channel"), feeds[2]);
  toGone->setToOne(QStringLiteral("item_channel"), fresh);
  ASSERT_FALSE(context.save().has_value());
  // Feed 2 now holds moved and to-kept.
  EXPECT_EQ(countOf(context, QStringLiteral("Item"), QStringLiteral("item_channel == %@"),
                    {QVariant::fromValue(ObjectReference::of(*feeds[2]))}),
            2);
  EXPECT_EQ(toNew->toOne(QStringLiteral("item_channel")), fresh);
  EXPECT_EQ(toKept->toOne(QStringLiteral("item_channel")), feeds[2]);
}

TEST(ManagedObjectContextTest, RollbackRestoresAndRelationshipsFollowInMemory) {
  test::TestStack stack;
  auto& context = *stack.viewContext;
  ManagedObject* first = insertChannel(context, nullptr, QStringLiteral("First"));
  ManagedObject* second = insertChannel(context, nullptr, QStringLiteral("Second"));
  ManagedObject* item = insertItem(context, first, QStringLiteral("i"), kDay);
  ASSERT_FALSE(context.save().has_value());

  // Both sides of the relationship update in memory before any save.
  item->setToOne(QStringLiteral("item_channel"), second);
  EXPECT_TRUE(first->relatedObjects(QStringLiteral("channel_items")).empty());
  ASSERT_EQ(second->relatedObjects(QStringLiteral("channel_items")).size(), 1u);
  EXPECT_TRUE(item->isUpdated());
  // Only the relationship counts as changed.
  EXPECT_EQ(item->changedValues().keys(), QStringList{"item_channel"});
  insertItem(context, second, QStringLiteral("j"), kDay);

  // rollback restores the saved feed and drops the unsaved article j, leaving the one saved
  // article.
  context.rollback();
  EXPECT_FALSE(context.hasChanges());
  EXPECT_EQ(item->toOne(QStringLiteral("item_channel")), first);
  EXPECT_EQ(first->relatedObjects(QStringLiteral("channel_items")).size(), 1u);
  EXPECT_TRUE(second->relatedObjects(QStringLiteral("channel_items")).empty());
  EXPECT_EQ(context.count(FetchRequest(QStringLiteral("Item"))), 1);
}

TEST(ManagedObjectContextTest, TransientFieldsResetWhenLoadedAnew) {
  test::TestStack stack;
  auto* feed = qobject_cast<test::TestChannel*>(insertChannel(*stack.viewContext, nullptr, QStringLiteral("Feed")));
  ASSERT_NE(feed, nullptr);
  ASSERT_FALSE(stack.viewContext->save().has_value());
  // iconRetrievals is not stored. Reloading the feed through refreshObject sets it back to 0,
  // while title reads again from the store.
  feed->iconRetrievals = 3;
  stack.viewContext->refreshObject(feed, true);
  EXPECT_EQ(feed->iconRetrievals, 0);
  EXPECT_EQ(feed->value(QStringLiteral("title")).toString(), QStringLiteral("Feed"));
}

TEST(ManagedObjectContextTest, PerformRunsOnTheContextsQueueAndAndWaitIsReentrant) {
  test::TestStack stack;
  auto background = stack.newBackgroundContext();
  bool inlineRan = false;
  background->performAndWait([&] {
    EXPECT_TRUE(background->isOnQueue());
    // A performAndWait nested in another on the same queue runs at once instead of waiting for the
    // outer block to finish.
    background->performAndWait([&] { inlineRan = true; });
  });
  EXPECT_TRUE(inlineRan);
  std::atomic<bool> ran{false};
  // perform returns without waiting for the block. The flag is atomic because the block may run on
  // another thread.
  background->perform([&] { ran = background->isOnQueue(); });
  EXPECT_TRUE(test::waitUntil([&] { return ran.load(); }));
  bool onMain = false;
  // The view context's perform queues its block on the main queue, and waitUntil waits until it
  // has run.
  stack.viewContext->perform([&] { onMain = stack.viewContext->isOnQueue(); });
  EXPECT_TRUE(test::waitUntil([&] { return onMain; }));
}

}  // namespace
}  // namespace tidewell
