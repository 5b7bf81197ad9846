/*
 * Tests a store in use. A LiveArray must refilter and resort on edits. Copying the store must give
 * a single rollback-journal file. The whole store is swapped under contexts and a
 * FetchedResultsController that stay in use. The view context must answer reads while another
 * thread holds a write transaction, and two stacks run side by side on separate files. Each test
 * builds its own TestStack over a temporary file, and changes that reach a controller from
 * elsewhere are awaited with waitUntil rather than checked at once.
 */
#include "RecordingDelegate.h"
#include "TestModel.h"

#include "platform/objectstore/FetchRequest.h"
#include "platform/objectstore/FetchedResultsController.h"
#include "platform/objectstore/LiveArray.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/objectstore/PersistentStoreCoordinator.h"
#include "platform/predicate/Predicate.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace tidewell {
namespace {

const QDateTime kDay = QDateTime(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC);

// Keeps the order of the given objects, so comparing titles also checks sorting.
QStringList titlesOf(const std::vector<ManagedObject*>& objects) {
  QStringList titles;
  for (auto* object : objects) titles << object->value(QStringLiteral("title")).toString();
  return titles;
}

TEST(StoreLifecycleTest, LiveArrayFollowsFilterSortAndEdits) {
  test::TestStack stack;
  auto& view = *stack.viewContext;
  test::insertCategory(view, QStringLiteral("b"), 2);
  ManagedObject* a = test::insertCategory(view, QStringLiteral("a"), 1);
  LiveArray folders(&view, QStringLiteral("Category"));
  folders.setSortDescriptors({SortDescriptor(QStringLiteral("position"))});
  // Categories whose system flag is set are hidden; the two inserted above have none set and sort
  // by position 1 then 2, giving a, b.
  folders.setFilterPredicate(Predicate::fromFormat(QStringLiteral("system != 1")));
  EXPECT_EQ(titlesOf(folders.arrangedObjects()), (QStringList{"a", "b"}));

  int changes = 0;
  // Connected after the first read so only the edits below are counted.
  QObject::connect(&folders, &LiveArray::arrangedObjectsChanged, [&] { ++changes; });
  a->setValue(QStringLiteral("position"), 3);
  test::insertCategory(view, QStringLiteral("Smart"), -1)->setValue(QStringLiteral("system"), true);
  // Moving a to position 3 and inserting a hidden system category are processed together, so the
  // array signals once, resorts to b, a, and never shows Smart.
  view.processPendingChanges();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(titlesOf(folders.arrangedObjects()), (QStringList{"b", "a"}));
}

TEST(StoreLifecycleTest, CopyIsOneFileInJournalModeDeleteWithTheSameRows) {
  test::TestStack stack;
  ManagedObject* feed = test::insertChannel(*stack.viewContext, nullptr, QStringLiteral("Feed"));
  for (int i = 0; i < 3; ++i) test::insertItem(*stack.viewContext, feed, QStringLiteral("c%1").arg(i), kDay);
  ASSERT_FALSE(stack.viewContext->save().has_value());
  const QString copy = test::makeTempFolder() + QStringLiteral("/Tidewell.sqlite");
  // The destination must not exist: a second copy to the same path fails.
  ASSERT_FALSE(stack.coordinator->copyStore(copy).has_value());
  EXPECT_TRUE(stack.coordinator->copyStore(copy).has_value()) << "an existing destination is refused";
  EXPECT_FALSE(QFile::exists(copy + QStringLiteral("-wal")));
  QFile file(copy);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray header = file.read(20);
  // Bytes 18 and 19 of an SQLite header are the write and read format versions; 1 means rollback
  // journal, where WAL would give 2.
  EXPECT_EQ(header.at(18), 1) << "rollback journal, not WAL";
  EXPECT_EQ(header.at(19), 1);
  file.close();

  test::TestStack copied(copy);
  // A copy keeps the source's store identifier, so object URIs from the source stay valid in the
  // copy.
  EXPECT_EQ(copied.coordinator->storeIdentifier(), stack.coordinator->storeIdentifier());
  EXPECT_EQ(copied.viewContext->count(FetchRequest(QStringLiteral("Item"))), 3);

  PersistentStoreCoordinator closed(stack.model);
  // A coordinator that was never opened has nothing to copy; the arrow relies on the result
  // holding an error.
  EXPECT_EQ(closed.copyStore(copy + QStringLiteral("2"))->code, StoreErrorCode::NoStore);
}

TEST(StoreLifecycleTest, ReplacingTheStoreUnderLiveContexts) {
  // The store that will come back: one feed, its own UUID.
  test::TestStack restored;
  test::insertChannel(*restored.viewContext, nullptr, QStringLiteral("Restored feed"));
  ASSERT_FALSE(restored.viewContext->save().has_value());
  const QString backup = test::makeTempFolder() + QStringLiteral("/backup.sqlite");
  // The backup is a copy of this other store and carries that store's identifier.
  ASSERT_FALSE(restored.coordinator->copyStore(backup).has_value());

  test::TestStack live;
  auto& view = *live.viewContext;
  ManagedObject* old = test::insertChannel(view, nullptr, QStringLiteral("Live feed"));
  test::insertChannel(view, nullptr, QStringLiteral("Second live feed"));
  ASSERT_FALSE(view.save().has_value());
  FetchedResultsController controller(&view, FetchRequest(QStringLiteral("Channel"), {}, {SortDescriptor(QStringLiteral("title"))}));
  test::RecordingDelegate delegate(QStringLiteral("title"));
  controller.setDelegate(&delegate);
  ASSERT_FALSE(controller.performFetch().has_value());
  // Created before the replacement, to check that a background context keeps working across it.
  auto background = live.newBackgroundContext();
  background->performAndWait([&] { EXPECT_EQ(background->count(FetchRequest(QStringLiteral("Channel"))), 2); });

  // A file that is no store is refused and the live store stays.
  const QString junk = test::makeTempFolder() + QStringLiteral("/junk.sqlite");
  {
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a store");
  }
  // The junk file is refused, and the live store keeps answering with both channels.
  EXPECT_TRUE(live.coordinator->replaceStore(junk).has_value());
  EXPECT_EQ(view.count(FetchRequest(QStringLiteral("Channel"))), 2);

  const QString oldUri = old->objectID().uriString();
  ASSERT_FALSE(live.coordinator->replaceStore(backup).has_value());
  EXPECT_EQ(live.coordinator->storeIdentifier(), restored.coordinator->storeIdentifier()) << "a restored store brings its own UUID";
  // The controller's update arrives asynchronously, hence the wait for it to hold one object and
  // to have recorded calls.
  ASSERT_TRUE(test::waitUntil([&] { return controller.numberOfObjects() == 1 && !delegate.calls.isEmpty(); }));
  EXPECT_TRUE(old->isDeleted());
  // The old URI names the replaced store's identifier, so it resolves to nothing now.
  EXPECT_FALSE(live.coordinator->objectIDForURI(oldUri).has_value());
  EXPECT_EQ(titlesOf(controller.fetchedObjects()), QStringList{"Restored feed"});
  EXPECT_TRUE(delegate.calls.contains(QStringLiteral("insert 0/0 Restored feed")));
  // The background context, made before the swap, sees only the restored feed, and its save
  // reaches the view context's controller.
  background->performAndWait([&] {
    auto feeds = background->fetch(FetchRequest(QStringLiteral("Channel")));
    ASSERT_EQ(feeds.size(), 1u);
    feeds.front()->setValue(QStringLiteral("title"), QStringLiteral("Edited after restore"));
    EXPECT_FALSE(background->save().has_value());
  });
  ASSERT_TRUE(test::waitUntil([&] {
    return controller.numberOfObjects() == 1 &&
           controller.objectAtIndexPath({0, 0})->value(QStringLiteral("title")) == QStringLiteral("Edited after restore");
  }));
}

TEST(StoreLifecycleTest, TheWindowsReadsDoNotWaitForALongWriteElsewhere) {
  test::TestStack stack;
  ManagedObject* feed = test::insertChannel(*stack.viewContext, nullptr, QStringLiteral("Feed"));
  for (int i = 0; i < 2; ++i) test::insertItem(*stack.viewContext, feed, QStringLiteral("w%1").arg(i), kDay);
  ASSERT_FALSE(stack.viewContext->save().has_value());

  // A refresh's save holds the write connection in another thread until the read is done (or a minute passed).
  std::promise<void> held;
  std::promise<void> release;
  std::atomic<bool> released = false;
  // The writer takes the write lock with BEGIN IMMEDIATE, signals held, then waits up to 60
  // seconds for release before rolling back.
  std::thread writer([&] {
    stack.coordinator->withConnection([&](SqliteConnection* connection) {
      ASSERT_FALSE(connection->execute(QStringLiteral("BEGIN IMMEDIATE")).has_value());
      held.set_value();
      release.get_future().wait_for(std::chrono::seconds(60));
      released = true;
      connection->execute(QStringLiteral("ROLLBACK"));
    });
  });
  held.get_future().wait();
  const qint64 articles = stack.viewContext->count(FetchRequest(QStringLiteral("Item")));
  // released still being false means the count returned while the write transaction was open, not
  // after the wait ran out.
  const bool answeredWhileHeld = !released;
  // Releasing before join lets the writer roll back at once instead of sleeping out its timeout.
  release.set_value();
  writer.join();
  EXPECT_EQ(articles, 2);
  EXPECT_TRUE(answeredWhileHeld);

  // The read connection sees what the write connection commits next.
  test::insertItem(*stack.viewContext, feed, QStringLiteral("w2"), kDay);
  ASSERT_FALSE(stack.viewContext->save().has_value());
  EXPECT_EQ(stack.viewContext->count(FetchRequest(QStringLiteral("Item"))), 3);
}

TEST(StoreLifecycleTest, SeveralStacksOnDifferentFilesAtOnce) {
  // Each stack makes its own temporary folder, so the two files and their store identifiers
  // differ.
  test::TestStack first, second;
  test::insertCategory(*first.viewContext, QStringLiteral("one"), 1);
  test::insertCategory(*second.viewContext, QStringLiteral("two"), 1);
  test::insertCategory(*second.viewContext, QStringLiteral("three"), 2);
  ASSERT_FALSE(first.viewContext->save().has_value());
  ASSERT_FALSE(second.viewContext->save().has_value());
  EXPECT_NE(first.coordinator->storeIdentifier(), second.coordinator->storeIdentifier());
  EXPECT_EQ(first.viewContext->count(FetchRequest(QStringLiteral("Category"))), 1);
  EXPECT_EQ(second.viewContext->count(FetchRequest(QStringLiteral("Category"))), 2);
}

}  // namespace
}  // namespace tidewell
