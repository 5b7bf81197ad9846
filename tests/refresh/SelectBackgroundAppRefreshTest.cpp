/*
 * Checks that a background-refresh selection operation writes only to channels whose choice
 * changed. Two channels are saved first. The operation then gets three rows: one differing from
 * the store, one matching it, and one for a guid that was never stored. Afterwards the changed
 * channel holds explicit false values. The unchanged one keeps its attributes unset, and the
 * context has nothing unsaved.
 */
#include "mutations/MutationManager.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/runtime/OperationQueue.h"
#include "platform/runtime/TestClock.h"
#include "refresh/SelectBackgroundAppRefreshOperation.h"
#include "refresh/SyncManager.h"
#include "store/Channel.h"
#include "store/CoreDataStackManager.h"

#include <gtest/gtest.h>

namespace tidewell {
namespace {

TEST(SelectBackgroundAppRefreshTest, OnlyChangedRowsAreStored) {
  TestClock clock;
  SyncManager syncManager(clock, [] { return true; });
  MutationManager mutations(clock, syncManager);
  // The operation relies on the installed mutation services; they are removed again only after it
  // has finished.
  MutationServices::install(&mutations);
  ManagedObjectContext& context = *CoreDataStackManager::shared().backgroundManagedObjectContext();
  context.performAndWait([&] {
    for (const char* guid : {"choice-changed", "choice-unchanged"}) {
      auto* feed = context.insertNewObject<Channel>(Channel::entity());
      feed->setGuid(QString::fromLatin1(guid));
    }
    // save() returns an error value, so a false result means the two channels reached the store.
    ASSERT_FALSE(context.save());
  });

  OperationQueue queue;
  auto operation = std::make_shared<SelectBackgroundAppRefreshOperation>(std::vector<ChannelData>{
      {QStringLiteral("choice-changed"), true, false, false},
      {QStringLiteral("choice-unchanged"), false, false, false},
      {QStringLiteral("choice-deleted-meanwhile"), true, true, true},
  });
  queue.addOperation(operation);
  // Waiting here keeps the reads below from racing the operation's writes.
  operation->waitUntilFinished();
  MutationServices::install(nullptr);

  context.performAndWait([&] {
    Channel* changed = MutationManager::fetchChannel(QStringLiteral("choice-changed"), &context);
    Channel* unchanged = MutationManager::fetchChannel(QStringLiteral("choice-unchanged"), &context);
    ASSERT_TRUE(changed && unchanged);
    EXPECT_EQ(changed->background(), false);
    EXPECT_EQ(changed->refreshed(), false);
    // nullopt means the attribute was never written: the unchanged row caused no store write.
    EXPECT_EQ(unchanged->background(), std::nullopt);
    EXPECT_EQ(unchanged->refreshed(), std::nullopt);
    EXPECT_FALSE(context.hasChanges());
  });
}

}  // namespace
}  // namespace tidewell
