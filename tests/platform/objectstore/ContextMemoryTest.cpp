/*
 * Checks that a context keeps values for at most kLoadedBound unchanged objects while it fetches,
 * changes, saves and merges thousands of rows. Each test seeds a stack through the view context.
 * It then drives a background context with performAndWait and waits for the view to follow each
 * save. Objects that let go of their values stay the same objects and read the store again when
 * used. Changed objects, objects held by a live array and fields that are not stored must survive,
 * and reset must leave registered only what live lists fetch again.
 */
#include "RecordingDelegate.h"
#include "TestModel.h"

#include "platform/objectstore/FetchedResultsController.h"
#include "platform/objectstore/LiveArray.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/predicate/Predicate.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <QDateTime>

namespace tidewell {
namespace {

using test::insertChannel;
using test::insertItem;

const QDateTime kDay = QDateTime(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC);

// What a context may keep holding values for between operations: the most recently
// loaded unchanged objects, a fixed number whatever it has fetched before.
constexpr size_t kLoadedBound = 600;

// Inserts feeds × articlesPerFeed articles and saves them once. Guids read "f<feed>-a<article>"
// and dates step one second per article, so 20 feeds of 500 give 10000 articles.
void seedArticles(test::TestStack& stack, int feeds, int articlesPerFeed) {
  auto& context = *stack.viewContext;
  for (int f = 0; f < feeds; ++f) {
    ManagedObject* feed = insertChannel(context, nullptr, QStringLiteral("Feed %1").arg(f), f);
    for (int a = 0; a < articlesPerFeed; ++a)
      insertItem(context, feed, QStringLiteral("f%1-a%2").arg(f).arg(a), kDay.addSecs(a));
  }
  ASSERT_FALSE(context.save().has_value());
}

TEST(ContextMemoryTest, LongLivedContextMarkingArticlesReadStaysBounded) {
  test::TestStack stack;
  seedArticles(stack, 20, 500);
  // The view shows the unread list and follows every save, as the application's does.
  FetchedResultsController unread(stack.viewContext.get(),
                                  FetchRequest(QStringLiteral("Item"), Predicate::fromFormat(QStringLiteral("read == nil")),
                                               {SortDescriptor(QStringLiteral("date"), false)}));
  ASSERT_FALSE(unread.performFetch().has_value());
  // 20 feeds × 500 articles, all unread right after seeding.
  ASSERT_EQ(unread.numberOfObjects(), 10000);
  // Pending changes are processed first so the count reflects the state after the seeding save.
  stack.viewContext->processPendingChanges();
  ASSERT_LE(stack.viewContext->loadedObjectCount(), kLoadedBound) << "the seeding save let go of its inserts";

  auto background = stack.newBackgroundContext();
  ManagedObject* first = nullptr;
  // Even rounds set read to a date one day later per round, and odd rounds clear it. Round 19 is
  // odd, so the run ends with every article unread.
  for (int round = 0; round < 20; ++round) {
    const bool read = round % 2 == 0;
    background->performAndWait([&] {
      auto items = background->fetch(FetchRequest(QStringLiteral("Item"), {}, {SortDescriptor(QStringLiteral("guid"))}));
      ASSERT_EQ(items.size(), 10000u);
      if (first) {
        // The same pointer at the front each round shows that a released object is reused for its
        // row rather than replaced.
        EXPECT_EQ(items.front(), first) << "one object per row, round " << round;
      }
      first = items.front();
      for (ManagedObject* item : items)
        item->setValue(QStringLiteral("read"), read ? QVariant(kDay.addDays(round)) : QVariant());
      ASSERT_FALSE(background->save().has_value());
      EXPECT_LE(background->loadedObjectCount(), kLoadedBound) << "round " << round;
      // One object per article plus one per feed may stay registered: 10000 + 20.
      EXPECT_LE(background->registeredObjectCount(), 10000u + 20u) << "round " << round;
    });
    // After an even round the unread list drains to 0, and after an odd one it refills to 10000,
    // once the view has merged the background save.
    ASSERT_TRUE(test::waitUntil([&] { return unread.numberOfObjects() == (read ? 0 : 10000); })) << "round " << round;
    EXPECT_LE(stack.viewContext->loadedObjectCount(), kLoadedBound) << "round " << round;
  }
  // Objects that let go of their values read the store again.
  background->performAndWait([&] {
    // first is released by now, yet guid, read and the lazy content column all read back from the
    // store. read is empty because round 19 cleared it.
    EXPECT_TRUE(first->isFault());
    EXPECT_EQ(first->value(QStringLiteral("guid")).toString(), QStringLiteral("f0-a0"));
    EXPECT_FALSE(first->value(QStringLiteral("read")).isValid());
    EXPECT_EQ(first->value(QStringLiteral("content")).toString(), QStringLiteral("<p>Content of f0-a0</p>"));
  });
}

TEST(ContextMemoryTest, SavesAndMergesKeepWhatIsChangedShownOrNotStored) {
  test::TestStack stack;
  seedArticles(stack, 2, 400);
  auto& view = *stack.viewContext;
  LiveArray feeds(&view, QStringLiteral("Channel"));
  ASSERT_EQ(feeds.arrangedObjects().size(), 2u);
  auto* shownFeed = static_cast<test::TestChannel*>(feeds.arrangedObjects().front());
  // iconRetrievals is not stored, so a value of 3 that lasts shows the feed was never reloaded.
  shownFeed->iconRetrievals = 3;
  // Loaded in this order: the oldest go first.
  auto items = view.fetch(FetchRequest(QStringLiteral("Item"), {}, {SortDescriptor(QStringLiteral("guid"))}));
  // 2 feeds × 400 = 800 articles in guid string order, so items[1] is f0-a1. The last is f1-a99,
  // because "f1-a99" sorts after "f1-a399".
  ASSERT_EQ(items.size(), 800u);
  ManagedObject* edited = items[0];
  ManagedObject* old = items[1];
  ManagedObject* recent = items.back();
  edited->setValue(QStringLiteral("title"), QStringLiteral("Unsaved title"));
  const QString recentContent = recent->value(QStringLiteral("content")).toString();
  ASSERT_EQ(recentContent, QStringLiteral("<p>Content of f1-a99</p>"));

  auto background = stack.newBackgroundContext();
  background->performAndWait([&] {
    auto feedsThere = background->fetch(FetchRequest(QStringLiteral("Channel"), {}, {SortDescriptor(QStringLiteral("title"))}));
    feedsThere.back()->setValue(QStringLiteral("title"), QStringLiteral("Renamed"));
    ASSERT_FALSE(background->save().has_value());
  });
  // Waits until the background rename has been merged into the view's live array.
  ASSERT_TRUE(test::waitUntil([&] { return feeds.arrangedObjects().back()->value(QStringLiteral("title")) == QStringLiteral("Renamed"); }));

  EXPECT_LE(view.loadedObjectCount(), kLoadedBound);
  // old was loaded early and is unchanged, so it is among the objects released to stay under the
  // bound.
  EXPECT_TRUE(old->isFault());
  EXPECT_EQ(old->value(QStringLiteral("guid")).toString(), QStringLiteral("f0-a1")) << "a released object reloads";
  EXPECT_FALSE(recent->isFault()) << "the most recently loaded keep their values";
  EXPECT_EQ(recent->value(QStringLiteral("content")).toString(), recentContent);
  EXPECT_TRUE(edited->hasChanges());
  EXPECT_EQ(edited->value(QStringLiteral("title")).toString(), QStringLiteral("Unsaved title"));
  EXPECT_EQ(edited->committedValue(QStringLiteral("title")).toString(), QStringLiteral("Title of f0-a0"));
  EXPECT_FALSE(shownFeed->isFault()) << "a live array's objects keep their values";
  EXPECT_EQ(shownFeed->iconRetrievals, 3) << "releasing values is no reload: fields that are not stored stay";

  // A released object whose row went away meanwhile turns deleted when read.
  background->performAndWait([&] {
    auto gone = background->fetch(FetchRequest(QStringLiteral("Item"), Predicate::fromFormat(QStringLiteral("guid == 'f0-a1'"))));
    ASSERT_EQ(gone.size(), 1u);
    background->deleteObject(gone.front());
    ASSERT_FALSE(background->save().has_value());
  });
  // Merging is switched off before events run, so the view can learn of the deletion only by
  // reading old's row again.
  view.setAutomaticallyMergesChangesFromParent(false);
  QCoreApplication::processEvents();
  EXPECT_FALSE(old->value(QStringLiteral("guid")).isValid());
  EXPECT_TRUE(old->isDeleted());

  // The save succeeds with old deleted underneath it and commits the still pending title.
  ASSERT_FALSE(view.save().has_value());
  EXPECT_EQ(edited->value(QStringLiteral("title")).toString(), QStringLiteral("Unsaved title"));
}

TEST(ContextMemoryTest, ResetFreesTheObjectsAfterLiveListsRefetch) {
  test::TestStack stack;
  // 3 feeds × 10 articles, 33 rows in all.
  seedArticles(stack, 3, 10);
  auto& view = *stack.viewContext;
  FetchedResultsController controller(&view, FetchRequest(QStringLiteral("Channel"), {}, {SortDescriptor(QStringLiteral("title"))}));
  test::RecordingDelegate delegate(QStringLiteral("title"));
  controller.setDelegate(&delegate);
  ASSERT_FALSE(controller.performFetch().has_value());
  LiveArray items(&view, QStringLiteral("Item"));
  ASSERT_EQ(items.arrangedObjects().size(), 30u);
  view.objectForRow(QStringLiteral("Item"), items.arrangedObjects().front()->rowID())
      ->setValue(QStringLiteral("title"), QStringLiteral("Dropped"));
  int rearranged = 0;
  QObject::connect(&items, &LiveArray::arrangedObjectsChanged, [&] { ++rearranged; });

  // reset drops the unsaved "Dropped" title. The live array rearranges once, and the controller
  // reports its whole section removed and refilled in title order.
  view.reset();
  EXPECT_FALSE(view.hasChanges());
  EXPECT_EQ(rearranged, 1);
  ASSERT_EQ(items.arrangedObjects().size(), 30u);
  for (ManagedObject* item : items.arrangedObjects()) EXPECT_TRUE(item->value(QStringLiteral("title")).toString().startsWith(QStringLiteral("Title of ")));
  EXPECT_EQ(delegate.takeChanges(), (QStringList{"section-delete 0 ", "section-insert 0 ", "insert 0/0 Feed 0",
                                                 "insert 0/1 Feed 1", "insert 0/2 Feed 2"}));
  // Only the 30 articles and 3 feeds that the two lists refetched remain registered.
  EXPECT_EQ(view.registeredObjectCount(), 30u + 3u) << "only what the lists fetched anew";
}

}  // namespace
}  // namespace tidewell
