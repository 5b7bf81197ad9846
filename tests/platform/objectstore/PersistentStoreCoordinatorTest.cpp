/*
 * Tests the coordinator that opens a store file. Object URIs must still resolve after the store is
 * reopened, and must resolve to nothing when they name a wrong store, entity or row. Files that
 * are not its stores are refused and their bytes are left as they were. The tests also cover the
 * version check and a migration step. Each test either builds a TestStack over a temporary store
 * or drives PersistentStoreCoordinator directly, and the file helpers let a test compare a file's
 * raw bytes before and after an open.
 */
#include "TestModel.h"

#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/objectstore/PersistentStoreCoordinator.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>

#include <sqlite3.h>

namespace tidewell {
namespace {

// Gives an empty array when the file cannot be opened.
QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

TEST(PersistentStoreCoordinatorTest, ObjectUrisSurviveReopening) {
  QString path, uri;
  {
    // The first stack lives only in this block, so its store is closed before the same path is
    // opened again below.
    test::TestStack stack;
    path = stack.path;
    ManagedObject* item = test::insertItem(*stack.viewContext, nullptr, QStringLiteral("kept"), QDateTime::currentDateTimeUtc());
    ASSERT_FALSE(stack.viewContext->save().has_value());
    uri = item->objectID().uriString();
    // The URI is the scheme, the store identifier, the entity name, then p and the row id, which
    // is what objectIDForURI parses back.
    EXPECT_TRUE(uri.startsWith(QStringLiteral("x-coredata://") + stack.coordinator->storeIdentifier() + QStringLiteral("/Item/p")));
  }
  test::TestStack reopened(path);
  const auto id = reopened.coordinator->objectIDForURI(uri);
  ASSERT_TRUE(id.has_value());
  ManagedObject* item = reopened.viewContext->existingObject(*id);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->value(QStringLiteral("guid")).toString(), QStringLiteral("kept"));

  // A row id is never handed out twice, even after its row was deleted.
  reopened.viewContext->deleteObject(item);
  ASSERT_FALSE(reopened.viewContext->save().has_value());
  ManagedObject* next = reopened.viewContext->insertNewObject(QStringLiteral("Item"));
  EXPECT_GT(next->objectID().rowID(), id->rowID());
}

TEST(PersistentStoreCoordinatorTest, UrisNamingNoRowAnotherStoreOrNoEntityGiveNothing) {
  test::TestStack stack;
  ManagedObject* item = test::insertItem(*stack.viewContext, nullptr, QStringLiteral("x"), QDateTime::currentDateTimeUtc());
  ASSERT_FALSE(stack.viewContext->save().has_value());
  const QString store = stack.coordinator->storeIdentifier();
  auto& context = *stack.viewContext;

  // An unused row in this store still parses into an ID; only fetching finds that no row stands
  // behind it.
  const auto missingRow = stack.coordinator->objectIDForURI(QStringLiteral("x-coredata://%1/Item/p999").arg(store));
  ASSERT_TRUE(missingRow.has_value());
  EXPECT_EQ(context.existingObject(*missingRow), nullptr);
  // An unknown entity, a store identifier other than this store's, and a non-numeric row part each
  // give no ID at all.
  EXPECT_FALSE(stack.coordinator->objectIDForURI(QStringLiteral("x-coredata://%1/Nothing/p1").arg(store)));
  EXPECT_FALSE(stack.coordinator->objectIDForURI(
      QStringLiteral("x-coredata://00000000-1111-2222-3333-444444444444/Item/p%1").arg(item->rowID())));
  EXPECT_FALSE(stack.coordinator->objectIDForURI(QStringLiteral("x-coredata://%1/Item/pABC").arg(store)));
  EXPECT_EQ(context.objectWithID(ObjectID(QStringLiteral("00000000-1111-2222-3333-444444444444"),
                                          QStringLiteral("Item"), item->rowID())),
            nullptr);
  // A fault for a missing row turns into a deleted object when read, never a crash.
  ManagedObject* fault = context.objectWithID(*missingRow);
  // objectWithID hands out a fault without checking the row, unlike existingObject, which gave
  // null above.
  ASSERT_NE(fault, nullptr);
  EXPECT_FALSE(fault->value(QStringLiteral("guid")).isValid());
  EXPECT_TRUE(fault->isDeleted());
}

TEST(PersistentStoreCoordinatorTest, RefusesForeignFilesWithoutTouchingThem) {
  const QString folder = test::makeTempFolder();
  struct Case {
    const char* name;
    QByteArray contents;
    StoreErrorCode code;
  };
  // The first 16 bytes are SQLite's header magic, so the file looks like a database; 4080 filler
  // bytes follow, making a 4096-byte file whose other header fields are nonsense.
  QByteArray corrupt("SQLite format 3\0", 16);
  corrupt += QByteArray(4080, '\x7f');
  const std::vector<Case> cases{
      {"text.sqlite", "this is a text file, not a database\n", StoreErrorCode::NotAStore},
      {"corrupt.sqlite", corrupt, StoreErrorCode::NotAStore},
  };
  auto model = test::makeFeedModel();
  for (const auto& testCase : cases) {
    const QString path = folder + QLatin1Char('/') + QLatin1String(testCase.name);
    writeFile(path, testCase.contents);
    PersistentStoreCoordinator coordinator(model);
    const auto error = coordinator.open(path);
    ASSERT_TRUE(error.has_value()) << testCase.name;
    // A damaged database may be reported as Corrupt instead of NotAStore, and either counts as a
    // refusal.
    EXPECT_TRUE(error->code == testCase.code || error->code == StoreErrorCode::Corrupt) << testCase.name;
    EXPECT_FALSE(error->message.isEmpty());
    EXPECT_FALSE(coordinator.isOpen());
    // The refused file keeps its bytes, and opening created no -wal file beside it.
    EXPECT_EQ(readFile(path), testCase.contents) << testCase.name;
    EXPECT_FALSE(QFile::exists(path + QStringLiteral("-wal"))) << testCase.name;
  }

  // Another program's SQLite database.
  const QString foreign = folder + QStringLiteral("/foreign.sqlite");
  sqlite3* database = nullptr;
  // Made with the raw SQLite API, so the file is a valid database holding a table the model does
  // not know.
  sqlite3_open(foreign.toUtf8().constData(), &database);
  sqlite3_exec(database, "CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('mine')", nullptr, nullptr, nullptr);
  sqlite3_close(database);
  const QByteArray before = readFile(foreign);
  PersistentStoreCoordinator coordinator(model);
  const auto error = coordinator.open(foreign);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->code, StoreErrorCode::NotAStore);
  EXPECT_EQ(readFile(foreign), before);
}

TEST(PersistentStoreCoordinatorTest, NewerSchemaVersionIsRefusedAndOlderOneMigrates) {
  const QString path = test::makeTempFolder() + QStringLiteral("/Tidewell.sqlite");
  {
    PersistentStoreCoordinator newer(test::makeFeedModel(5));
    ASSERT_FALSE(newer.open(path).has_value());
  }
  const QByteArray written = readFile(path);
  // A version 4 model must refuse the file written by version 5 with NewerVersion and leave it
  // unchanged.
  PersistentStoreCoordinator older(test::makeFeedModel(4));
  const auto error = older.open(path);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->code, StoreErrorCode::NewerVersion);
  EXPECT_TRUE(error->message.contains(QStringLiteral("newer")));
  EXPECT_EQ(readFile(path), written);

  // Version 6 adds a column and fills it in a migration step.
  auto model = std::make_shared<ManagedObjectModel>();
  const auto base = test::makeFeedModel(6);
  // Copies every entity of the version 6 feed model and adds an Integer engine column to Item
  // only.
  for (auto entity : base->entities()) {
    if (entity.name == QLatin1String("Item")) entity.attributes.push_back({QStringLiteral("engine"), AttributeType::Integer});
    model->addEntity(entity);
  }
  model->version = 6;
  {
    PersistentStoreCoordinator five(test::makeFeedModel(5));
    ASSERT_FALSE(five.open(path).has_value());
    ManagedObjectContext context(ManagedObjectContext::ConcurrencyType::MainQueue,
                                 std::shared_ptr<PersistentStoreCoordinator>(&five, [](auto*) {}));
    test::insertItem(context, nullptr, QStringLiteral("old"), QDateTime::currentDateTimeUtc());
    ASSERT_FALSE(context.save().has_value());
  }
  auto six = std::make_shared<PersistentStoreCoordinator>(model);
  int stepsRun = 0;
  // Registered before open; the step for version 6 runs while a version 5 store is opened, and its
  // UPDATE needs the engine column to exist by then.
  six->addMigration(6, [&](SqliteConnection& connection) {
    ++stepsRun;
    return connection.execute(QStringLiteral("UPDATE \"Item\" SET \"engine\" = 2"));
  });
  ASSERT_FALSE(six->open(path).has_value());
  EXPECT_EQ(stepsRun, 1);
  ManagedObjectContext context(ManagedObjectContext::ConcurrencyType::MainQueue, six);
  auto items = context.fetch(FetchRequest(QStringLiteral("Item")));
  ASSERT_EQ(items.size(), 1u);
  // The row written under version 5 now reads engine as 2, the value the step set.
  EXPECT_EQ(items.front()->value(QStringLiteral("engine")).toLongLong(), 2);
}

}  // namespace
}  // namespace tidewell
