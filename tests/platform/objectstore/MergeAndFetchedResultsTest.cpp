#include "RecordingDelegate.h"
#include "TestModel.h"

#include "platform/objectstore/FetchedResultsController.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/predicate/Predicate.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <QDateTime>

namespace tidewell {
namespace {

using test::insertCategory;
using test::insertChannel;
using test::insertItem;

const QDateTime kDay = QDateTime(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC);

QStringList guidsOf(const std::vector<ManagedObject*>& objects) {
  QStringList guids;
  for (auto* object : objects) guids << object->value(QStringLiteral("guid")).toString();
  return guids;
}

// A feed with articles a0 (oldest) … a3 (newest), saved.
struct FeedFixture {
  test::TestStack stack;
  ManagedObject* feed = nullptr;
  std::vector<ManagedObject*> items;

  FeedFixture() {
    feed = insertChannel(*stack.viewContext, nullptr, QStringLiteral("Feed"));
    for (int i = 0; i < 4; ++i) items.push_back(insertItem(*stack.viewContext, feed, QStringLiteral("a%1").arg(i), kDay.addSecs(i * 60)));
    EXPECT_FALSE(stack.viewContext->save().has_value());
  }

  FetchRequest unreadNewestFirst() const {
    return FetchRequest(QStringLiteral("Item"),
                        Predicate::fromFormat(QStringLiteral("item_channel == %@ AND read == nil"),
                                              {QVariant::fromValue<KeyValueObject*>(feed)}),
                        {SortDescriptor(QStringLiteral("date"), false)});
  }
};

TEST(MergeAndFetchedResultsTest, BackgroundSaveReachesTheViewControllerWhileItsOwnEditSurvives) {
  FeedFixture fixture;
  auto& view = *fixture.stack.viewContext;
  FetchedResultsController controller(&view, fixture.unreadNewestFirst());
  test::RecordingDelegate delegate;
  controller.setDelegate(&delegate);
  ASSERT_FALSE(controller.performFetch().has_value());
  EXPECT_EQ(guidsOf(controller.fetchedObjects()), (QStringList{"a3", "a2", "a1", "a0"}));

  // The view context renames a1 without saving.
  ManagedObject* a1 = fixture.items[1];
  a1->setValue(QStringLiteral("title"), QStringLiteral("Renamed in the view"));
  view.processPendingChanges();
  EXPECT_EQ(delegate.takeChanges(), QStringList{"update 0/2>0/2 a1"});

  // The background refresh adds the newest article, marks a2 read and touches a1.
  const ObjectID feedID = fixture.feed->objectID();
  const ObjectID a1ID = a1->objectID(), a2ID = fixture.items[2]->objectID();
  auto background = fixture.stack.newBackgroundContext();
  background->performAndWait([&] {
    ManagedObject* feed = background->objectWithID(feedID);
    insertItem(*background, feed, QStringLiteral("b-new"), kDay.addDays(1));
    background->objectWithID(a2ID)->setValue(QStringLiteral("read"), kDay);
    ManagedObject* other = background->objectWithID(a1ID);
    other->setValue(QStringLiteral("title"), QStringLiteral("Title from the feed"));
    other->setValue(QStringLiteral("sync"), 1);
    ASSERT_FALSE(background->save().has_value());
  });
  ASSERT_TRUE(test::waitUntil([&] { return !delegate.calls.isEmpty(); }));
  QStringList changes = delegate.takeChanges();
  changes.sort();
  EXPECT_EQ(changes, (QStringList{"delete 0/1 a2", "insert 0/0 b-new", "update 0/2>0/2 a1"}));
  EXPECT_EQ(guidsOf(controller.fetchedObjects()), (QStringList{"b-new", "a3", "a1", "a0"}));
  EXPECT_EQ(controller.indexPathForObject(a1), (IndexPath{0, 2}));

  // Property-object-trump: the unsaved title stays, the store's other change shows.
  EXPECT_EQ(a1->value(QStringLiteral("title")).toString(), QStringLiteral("Renamed in the view"));
  EXPECT_EQ(a1->value(QStringLiteral("sync")).toLongLong(), 1);
  EXPECT_EQ(view.count(fixture.unreadNewestFirst()), 4) << "a count right after the merge sees its rows";
  ASSERT_FALSE(view.save().has_value());
  background->performAndWait([&] {
    background->refreshAllObjects();
    ManagedObject* stored = background->objectWithID(a1ID);
    EXPECT_EQ(stored->value(QStringLiteral("title")).toString(), QStringLiteral("Renamed in the view"));
    EXPECT_EQ(stored->value(QStringLiteral("sync")).toLongLong(), 1);
  });
}

// The window shows a change at once and hands it to another context to store: that
// preview gives way to whatever the store holds next, so a later change made
// elsewhere (all of a feed marked read) reaches the shown objects and the live lists.
TEST(MergeAndFetchedResultsTest, APreviewGivesWayToTheStoreSoLaterChangesShow) {
  FeedFixture fixture;
  auto& view = *fixture.stack.viewContext;
  FetchedResultsController controller(
      &view, FetchRequest(QStringLiteral("Item"), {}, {SortDescriptor(QStringLiteral("guid"))}));
  test::RecordingDelegate delegate;
  controller.setDelegate(&delegate);
  ASSERT_FALSE(controller.performFetch().has_value());
  ManagedObject* a1 = fixture.items[1];
  ManagedObject* a2 = fixture.items[2];
  const ObjectID a1ID = a1->objectID(), a2ID = a2->objectID();
  auto background = fixture.stack.newBackgroundContext();
  auto storeElsewhere = [&](const std::function<void()>& change) {
    delegate.calls.clear();
    background->performAndWait([&] {
      change();
      ASSERT_FALSE(background->save().has_value());
    });
    ASSERT_TRUE(test::waitUntil([&] { return !delegate.calls.isEmpty(); }));
  };

  // a1 is starred and a2 marked read in the window; their stores follow.
  a1->setValue(QStringLiteral("starred"), kDay);
  view.markChangesAsPreview(a1);
  a2->setValue(QStringLiteral("read"), kDay);
  view.markChangesAsPreview(a2);
  view.processPendingChanges();
  // Another change of a1's row leaves the preview that the store has not caught up with.
  storeElsewhere(
      [&] { background->objectWithID(a1ID)->setValue(QStringLiteral("title"), QStringLiteral("New")); });
  EXPECT_EQ(a1->value(QStringLiteral("starred")).toDateTime(), kDay);
  EXPECT_EQ(a1->value(QStringLiteral("title")).toString(), QStringLiteral("New"));
  EXPECT_TRUE(a1->hasChanges());
  // Stored a moment later than shown: the store's value shows, and nothing is left to save.
  storeElsewhere([&] {
    background->objectWithID(a1ID)->setValue(QStringLiteral("starred"), kDay.addSecs(1));
    background->objectWithID(a2ID)->setValue(QStringLiteral("read"), kDay.addSecs(1));
  });
  EXPECT_EQ(a1->value(QStringLiteral("starred")).toDateTime(), kDay.addSecs(1));
  EXPECT_FALSE(a1->hasChanges());
  EXPECT_FALSE(view.hasChanges());

  // All marked read elsewhere, a2 unread again: every row shows it and is reported.
  storeElsewhere([&] {
    for (ManagedObject* item : background->fetch(FetchRequest(QStringLiteral("Item"))))
      item->setValue(QStringLiteral("read"),
                     item->objectID() == a2ID ? QVariant() : QVariant(kDay.addDays(1)));
  });
  QStringList changes = delegate.takeChanges();
  changes.sort();
  EXPECT_EQ(changes, (QStringList{"update 0/0>0/0 a0", "update 0/1>0/1 a1", "update 0/2>0/2 a2",
                                  "update 0/3>0/3 a3"}));
  EXPECT_EQ(a1->value(QStringLiteral("read")).toDateTime(), kDay.addDays(1));
  EXPECT_FALSE(a2->value(QStringLiteral("read")).isValid());
  EXPECT_FALSE(view.hasChanges());
}

TEST(MergeAndFetchedResultsTest, FeedDeletedElsewhereLeavesNoOrphansInTheOpenList) {
  FeedFixture fixture;
  auto& view = *fixture.stack.viewContext;
  ManagedObject* otherFeed = insertChannel(view, nullptr, QStringLiteral("Other"));
  insertItem(view, otherFeed, QStringLiteral("o0"), kDay, 1);
  ASSERT_FALSE(view.save().has_value());
  FetchedResultsController controller(&view, FetchRequest(QStringLiteral("Item"), {}, {SortDescriptor(QStringLiteral("guid"))}));
  test::RecordingDelegate delegate;
  controller.setDelegate(&delegate);
  ASSERT_FALSE(controller.performFetch().has_value());
  ASSERT_EQ(controller.numberOfObjects(), 5);

  const ObjectID feedID = fixture.feed->objectID();
  auto background = fixture.stack.newBackgroundContext();
  background->performAndWait([&] {
    background->deleteObject(background->objectWithID(feedID));
    ASSERT_FALSE(background->save().has_value());
  });
  ASSERT_TRUE(test::waitUntil([&] { return !delegate.calls.isEmpty(); }));
  EXPECT_EQ(delegate.takeChanges(), (QStringList{"delete 0/0 a0", "delete 0/1 a1", "delete 0/2 a2", "delete 0/3 a3"}));
  EXPECT_EQ(guidsOf(controller.fetchedObjects()), QStringList{"o0"});
  EXPECT_TRUE(fixture.feed->isDeleted());
  for (auto* item : fixture.items) EXPECT_TRUE(item->isDeleted());
  EXPECT_EQ(view.count(FetchRequest(QStringLiteral("Item"))), 1);
  // An edit of a row that is gone saves nothing and fails nothing.
  fixture.items[0]->setValue(QStringLiteral("title"), QStringLiteral("too late"));
  EXPECT_FALSE(view.save().has_value());
}

TEST(MergeAndFetchedResultsTest, ErrorPolicyReportsConflictsAndMergingCanBeSwitchedOff) {
  FeedFixture fixture;
  auto& view = *fixture.stack.viewContext;
  view.setAutomaticallyMergesChangesFromParent(false);
  view.setMergePolicy(ManagedObjectContext::MergePolicy::Error);
  ManagedObject* a0 = fixture.items[0];
  ASSERT_EQ(a0->value(QStringLiteral("title")).toString(), QStringLiteral("Title of a0"));
  const ObjectID id = a0->objectID();
  auto background = fixture.stack.newBackgroundContext();
  SaveNotification saved;
  background->performAndWait([&] {
    QObject::connect(background.get(), &ManagedObjectContext::didSave, [&](const SaveNotification& n) { saved = n; });
    background->objectWithID(id)->setValue(QStringLiteral("title"), QStringLiteral("elsewhere"));
    ASSERT_FALSE(background->save().has_value());
  });
  QCoreApplication::processEvents();
  EXPECT_EQ(a0->value(QStringLiteral("title")).toString(), QStringLiteral("Title of a0")) << "not merged";
  a0->setValue(QStringLiteral("sync"), 0);
  auto error = view.save();
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->code, StoreErrorCode::MergeConflict);
  EXPECT_EQ(error->affectedObjects, std::vector<ObjectID>{id});

  // Merging the notification by hand brings the row up to date; the edit stays and saves.
  ASSERT_EQ(saved.updated, std::vector<ObjectID>{id});
  view.mergeChangesFromContextDidSave(saved);
  EXPECT_EQ(a0->value(QStringLiteral("title")).toString(), QStringLiteral("elsewhere"));
  EXPECT_EQ(a0->value(QStringLiteral("sync")).toLongLong(), 0);
  EXPECT_FALSE(view.save().has_value());
}

// A saved row's version is the one the store holds, also when another context changed
// it meanwhile: the error policy then finds only real conflicts.
TEST(MergeAndFetchedResultsTest, SavedVersionsStayExactForTheErrorPolicy) {
  FeedFixture fixture;
  auto& view = *fixture.stack.viewContext;
  view.setAutomaticallyMergesChangesFromParent(false);
  ManagedObject* a0 = fixture.items[0];
  ASSERT_EQ(a0->value(QStringLiteral("title")).toString(), QStringLiteral("Title of a0"));
  const ObjectID id = a0->objectID();
  auto background = fixture.stack.newBackgroundContext();
  auto editElsewhere = [&](const QString& title) {
    background->performAndWait([&] {
      background->objectWithID(id)->setValue(QStringLiteral("title"), title);
      ASSERT_FALSE(background->save().has_value());
    });
  };
  editElsewhere(QStringLiteral("elsewhere"));
  // Under the default policy this edit saves over the other one.
  a0->setValue(QStringLiteral("sync"), 0);
  ASSERT_FALSE(view.save().has_value());

  view.setMergePolicy(ManagedObjectContext::MergePolicy::Error);
  for (const qint64 sync : {1, 2}) {
    a0->setValue(QStringLiteral("sync"), sync);
    EXPECT_FALSE(view.save().has_value()) << "no one else changed the row since";
  }
  editElsewhere(QStringLiteral("again"));
  a0->setValue(QStringLiteral("sync"), 3);
  const auto error = view.save();
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->code, StoreErrorCode::MergeConflict);
}

TEST(MergeAndFetchedResultsTest, UnsavedEditsMoveRowsBetweenComputedSections) {
  test::TestStack stack;
  auto& view = *stack.viewContext;
  ManagedObject* news = insertCategory(view, QStringLiteral("News"), 1);
  ManagedObject* tech = insertCategory(view, QStringLiteral("Tech"), 2);
  insertChannel(view, news, QStringLiteral("n-one"), 1);
  ManagedObject* moving = insertChannel(view, news, QStringLiteral("n-two"), 2);
  insertChannel(view, tech, QStringLiteral("t-one"), 1);
  ASSERT_FALSE(view.save().has_value());

  FetchRequest request(QStringLiteral("Channel"), {},
                       {SortDescriptor(QStringLiteral("channel_category.position")), SortDescriptor(QStringLiteral("position"))});
  request.fetchBatchSize = 20;
  FetchedResultsController controller(&view, request, QStringLiteral("channel_category.sortAttribute"));
  test::RecordingDelegate delegate(QStringLiteral("title"));
  controller.setDelegate(&delegate);
  ASSERT_FALSE(controller.performFetch().has_value());
  ASSERT_EQ(controller.sections().size(), 2u);
  EXPECT_EQ(controller.sections()[0].name, QStringLiteral("000001News"));
  EXPECT_EQ(controller.sections()[0].numberOfObjects, 2);
  EXPECT_EQ(controller.objectAtIndexPath({1, 0})->value(QStringLiteral("title")).toString(), QStringLiteral("t-one"));

  // Moving a feed to the other folder moves its row between sections.
  moving->setToOne(QStringLiteral("channel_category"), tech);
  moving->setValue(QStringLiteral("position"), 0);
  view.processPendingChanges();
  EXPECT_EQ(delegate.takeChanges(), QStringList{"move 0/1>1/0 n-two"});
  EXPECT_EQ(controller.indexPathForObject(moving), (IndexPath{1, 0}));

  // A new folder with a feed makes a section; emptying one removes it.
  ManagedObject* art = insertCategory(view, QStringLiteral("Art"), 0);
  insertChannel(view, art, QStringLiteral("a-one"));
  view.processPendingChanges();
  EXPECT_EQ(delegate.takeChanges(), (QStringList{"section-insert 0 000000Art", "insert 0/0 a-one"}));
  view.deleteObject(controller.objectAtIndexPath({1, 0}));
  view.processPendingChanges();
  EXPECT_EQ(delegate.takeChanges(), (QStringList{"section-delete 1 000001News", "delete 1/0 n-one"}));

  // A new predicate takes effect with the next fetch.
  controller.setPredicate(Predicate::fromFormat(QStringLiteral("title BEGINSWITH 't'")));
  ASSERT_FALSE(controller.performFetch().has_value());
  EXPECT_EQ(controller.numberOfObjects(), 1);
}

// Ten articles over three days, read in stages of four, with day sections named
// from the stored dates alone.
TEST(MergeAndFetchedResultsTest, StagedFetchShowsTheFirstRowsAndReadsTheRestBeforeAnyChange) {
  test::TestStack stack;
  auto& view = *stack.viewContext;
  ManagedObject* feed = insertChannel(view, nullptr, QStringLiteral("Feed"));
  std::vector<ManagedObject*> items;
  for (int i = 0; i < 10; ++i)
    items.push_back(insertItem(view, feed, QStringLiteral("a%1").arg(i), kDay.addSecs(-i * 8 * 3600)));
  ASSERT_FALSE(view.save().has_value());

  FetchRequest request(
      QStringLiteral("Item"), {},
      {SortDescriptor(QStringLiteral("date"), false), SortDescriptor(QStringLiteral("guid"))});
  FetchedResultsController controller(&view, request, QStringLiteral("day"));
  // The entity computes no "day": the names can only come from the namer.
  controller.setSectionNameSource(QStringLiteral("date"), [] {
    return FetchedResultsController::SectionNamer([](const QVariant& stored) {
      return QDateTime::fromMSecsSinceEpoch(stored.toLongLong(), Qt::UTC).date().toString(Qt::ISODate);
    });
  });
  controller.setFirstStageRows(4);
  test::RecordingDelegate delegate;
  controller.setDelegate(&delegate);
  auto sectionsOf = [&] {
    QStringList names;
    for (const auto& section : controller.sections())
      names << QStringLiteral("%1:%2").arg(section.name).arg(section.numberOfObjects);
    return names;
  };

  ASSERT_FALSE(controller.performFetch().has_value());
  EXPECT_TRUE(controller.hasRemainingRows());
  EXPECT_EQ(controller.numberOfObjects(), 4);
  EXPECT_EQ(sectionsOf(), (QStringList{"2024-03-01:2", "2024-02-29:2"}));
  controller.fetchRemainingRows();
  EXPECT_FALSE(controller.hasRemainingRows());
  EXPECT_EQ(delegate.takeChanges(), QStringList{"remaining appended"});
  EXPECT_EQ(sectionsOf(), (QStringList{"2024-03-01:2", "2024-02-29:3", "2024-02-28:3", "2024-02-27:2"}));
  EXPECT_EQ(controller.indexPathForObject(items[9]), (IndexPath{3, 1}));

  // An object past the first stage is found: the rest is read to look for it.
  ASSERT_FALSE(controller.performFetch().has_value());
  EXPECT_EQ(controller.indexPathForObject(items[9]), (IndexPath{3, 1}));
  EXPECT_EQ(delegate.takeChanges(), QStringList{"remaining appended"});

  // A change waits for the rest; a new first row means the rows are taken anew.
  ASSERT_FALSE(controller.performFetch().has_value());
  insertItem(view, feed, QStringLiteral("b-new"), kDay.addSecs(60));
  items[9]->setValue(QStringLiteral("date"), kDay.addDays(-5));
  view.processPendingChanges();
  EXPECT_EQ(delegate.takeChanges(),
            (QStringList{"remaining reloaded", "update 0/0>0/0 b-new", "update 4/0>4/0 a9"}));
  EXPECT_EQ(sectionsOf(),
            (QStringList{"2024-03-01:3", "2024-02-29:3", "2024-02-28:3", "2024-02-27:1", "2024-02-25:1"}));
  // Unstaged, everything is read at once.
  controller.setFirstStageRows(0);
  ASSERT_FALSE(controller.performFetch().has_value());
  EXPECT_FALSE(controller.hasRemainingRows());
  EXPECT_EQ(controller.numberOfObjects(), 11);
}

}  // namespace
}  // namespace tidewell
