#include "mutations/FeedMoveOperation.h"
#include "mutations/FeedsDragAndDropOperation.h"
#include "mutations/MutationAddFeedOperation.h"
#include "mutations/MutationAddGroupOperation.h"
#include "mutations/MutationDeleteFeedOperation.h"
#include "mutations/MutationDeleteGroupOperation.h"
#include "mutations/MutationFeedback.h"
#include "mutations/MutationManager.h"
#include "mutations/MutationSortOperation.h"
#include "mutations/MutationUpdateFeedStatusOperation.h"
#include "mutations/MutationUpdateFeedTitle.h"
#include "mutations/MutationUpdateGroup.h"
#include "mutations/MutationUpdateGroupTitle.h"
#include "mutations/MutationUpdateItemOperation.h"
#include "mutations/MutationUpdateItemReaderOperation.h"
#include "mutations/MutationUpdateItemStatusOperation.h"
#include "mutations/MutationUpdateItemsStatusOperation.h"
#include "mutations/OwnChanges.h"
#include "tests/mutations/MutationsTestStore.h"

namespace tidewell {
namespace {

using Type = MutationManagerOperationType;

// A change whose save fails must not stay behind in the shared background context:
// there it would fail every later save, or be saved later by an unrelated one.
class FailedSaveTest : public test::MutationsTestStore {
 protected:
  void SetUp() override {
    MutationsTestStore::SetUp();
    context().performAndWait([&] {
      Category* news = insertFolder(QStringLiteral("News"), 1);
      insertFolder(QStringLiteral("Empty"), 2);
      Channel* harbour = insertFeed(QStringLiteral("harbour"), news, 0);
      insertFeed(QStringLiteral("tides"), news, 1);
      insertItem(QStringLiteral("h1"), harbour);
      insertItem(QStringLiteral("h2"), harbour, true);
      save();
    });
  }

  // Every row with the attributes the operations change.
  static QStringList dump() {
    return read<QStringList>([] {
      QStringList rows;
      for (ManagedObject* row : fetchAll(Category::entity())) {
        auto* folder = qobject_cast<Category*>(row);
        rows << QStringLiteral("folder %1 %2 %3 %4")
                    .arg(folder->guid().value_or(QString()), folder->title().value_or(QString()))
                    .arg(folder->position().value_or(-9))
                    .arg(folder->sync().value_or(-9));
      }
      for (ManagedObject* row : fetchAll(Channel::entity())) {
        auto* feed = qobject_cast<Channel*>(row);
        rows << QStringLiteral("feed %1 %2 %3 %4 %5")
                    .arg(feed->guid().value_or(QString()), feed->title().value_or(QString()),
                         feed->channelCategory() ? feed->channelCategory()->guid().value_or(QString()) : QString())
                    .arg(feed->position().value_or(-9))
                    .arg(feed->sync().value_or(-9));
      }
      for (ManagedObject* row : fetchAll(Item::entity())) {
        auto* item = qobject_cast<Item*>(row);
        rows << QStringLiteral("item %1 %2 %3 %4 %5")
                    .arg(item->guid().value_or(QString()))
                    .arg(item->read().has_value())
                    .arg(item->starred().has_value())
                    .arg(item->reader().value_or(QString()))
                    .arg(item->sync().value_or(-9));
      }
      for (ManagedObject* row : fetchAll(Tombstone::entity()))
        rows << QStringLiteral("tombstone ") + qobject_cast<Tombstone*>(row)->id().value_or(QString());
      rows.sort();
      return rows;
    });
  }

  static ObjectID itemID(const QString& guid) {
    return read<ObjectID>([&] { return fetchAll(Item::entity(), QStringLiteral("guid == %@"), {guid}).front()->objectID(); });
  }
};

TEST_F(FailedSaveTest, AFailedSaveLeavesNothingOfTheOperationBehind) {
  struct Case {
    const char* name;
    const char* refusedTable;
    std::function<std::shared_ptr<Operation>()> make;
  };
  const Case cases[] = {
      {"one article", "Item",
       [] { return std::make_shared<MutationUpdateItemStatusOperation>("h1", "harbour", Type::statusRead); }},
      {"many articles", "Item",
       [] {
         return std::make_shared<MutationUpdateItemsStatusOperation>(std::vector<ObjectID>{itemID("h1"), itemID("h2")},
                                                                     Type::statusStarred);
       }},
      {"incoming state", "Item",
       [] {
         return std::make_shared<MutationUpdateItemOperation>("h1", "harbour", QDateTime::currentDateTimeUtc(),
                                                              QDateTime::currentDateTimeUtc(), std::nullopt);
       }},
      {"reader extraction", "Item",
       [] { return std::make_shared<MutationUpdateItemReaderOperation>("h1", "harbour", "<p>r</p>", std::nullopt, 1); }},
      {"mark a feed read", "Item", [] { return std::make_shared<MutationUpdateFeedStatusOperation>("harbour"); }},
      {"new folder", "Category", [] { return std::make_shared<MutationAddGroupOperation>("Fresh"); }},
      {"folder title", "Category", [] { return std::make_shared<MutationUpdateGroupTitle>("News", "Headlines"); }},
      {"remote folder", "Category", [] { return std::make_shared<MutationUpdateGroup>("Remote", "Remote", 3); }},
      {"folder deletion", "Category", [] { return std::make_shared<MutationDeleteGroupOperation>("Empty"); }},
      {"folder sort", "Category", [] { return std::make_shared<MutationSortOperation>(); }},
      {"feed title", "Channel", [] { return std::make_shared<MutationUpdateFeedTitle>("harbour", "Port"); }},
      {"feed deletion", "Channel", [] { return std::make_shared<MutationDeleteFeedOperation>("harbour"); }},
      {"new feed", "Channel",
       [] {
         return std::make_shared<MutationAddFeedOperation>("New", "https://example.org/new.xml", "", "Elsewhere",
                                                           std::nullopt, std::nullopt, FeedType::rss, false);
       }},
      {"feed move", "Channel",
       [] {
         std::shared_ptr<Operation> move;
         context().performAndWait([&] {
           move = std::make_shared<FeedMoveOperation>(MutationManager::fetchChannel("harbour", &context()),
                                                      MutationManager::fetchCategory("Empty", &context()));
         });
         return move;
       }},
      {"feed drop", "Channel",
       [] {
         std::shared_ptr<Operation> drop;
         context().performAndWait([&] {
           drop = std::make_shared<FeedsDragAndDropOperation>(MutationManager::fetchChannel("tides", &context()), 0,
                                                              MutationManager::fetchCategory("News", &context()));
         });
         return drop;
       }},
  };
  auto feedback = observe(MutationFeedback::feedMutationFeedBack);
  const QStringList before = dump();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::shared_ptr<Operation> operation = c.make();
    {
      RefusedWrites refused(QString::fromLatin1(c.refusedTable));
      run(operation);
    }
    EXPECT_TRUE(operation->isFinished());
    EXPECT_FALSE(hasUnsavedChanges());
    // The next save of anyone else writes only its own change.
    context().performAndWait([&] {
      MutationManager::fetchCategory(QStringLiteral("Empty"), &context())->setSync(7);
      save();
      MutationManager::fetchCategory(QStringLiteral("Empty"), &context())->setSync(1);
      save();
    });
    EXPECT_EQ(dump(), before);
  }
  EXPECT_FALSE(feedback->userInfo().value(MutationFeedback::resultKey).toBool()) << "the sheet hears of the failure";
  EXPECT_FALSE(feedback->userInfo().value(MutationFeedback::messageKey).toString().isEmpty());
}

TEST_F(FailedSaveTest, TakingBackItsOwnChangesLeavesTheOtherPendingWorkAlone) {
  context().performAndWait([&] {
    MutationManager::fetchChannel(QStringLiteral("tides"), &context())->setTitle(QStringLiteral("Someone else's"));
    OwnChanges changes(context());
    MutationManager::fetchChannel(QStringLiteral("harbour"), &context())->setTitle(QStringLiteral("Mine"));
    insertFolder(QStringLiteral("Mine too"));
    context().deleteObject(MutationManager::fetchCategory(QStringLiteral("Empty"), &context()));
    changes.revert();
    EXPECT_EQ(context().updatedObjects().size(), 1u);
    EXPECT_TRUE(context().insertedObjects().empty());
    EXPECT_TRUE(context().deletedObjects().empty());
    EXPECT_EQ(MutationManager::fetchChannel(QStringLiteral("harbour"), &context())->title(), QStringLiteral("harbour"));
    save();
  });
  EXPECT_TRUE(dump().contains(QStringLiteral("feed tides Someone else's News 1 1")));
}

}  // namespace
}  // namespace tidewell
