// Store files that come from outside (snapshots, backups) and the replacement
// that puts one in place of the live store.
#include "TestModel.h"

#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/objectstore/PersistentStoreCoordinator.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace tidewell {
namespace {

// A copy of a store with one feed, as a snapshot carries it.
QString storeCopy(const QString& title) {
  // Builds a separate stack holding one feed with the given title, saves it and copies its store
  // into a fresh temporary folder. Failures are only recorded, and the path is returned either
  // way.
  test::TestStack source;
  test::insertChannel(*source.viewContext, nullptr, title);
  EXPECT_FALSE(source.viewContext->save().has_value());
  const QString copy = test::makeTempFolder() + QStringLiteral("/Tidewell.sqlite");
  EXPECT_FALSE(source.coordinator->copyStore(copy).has_value());
  return copy;
}

// Runs raw SQL on a store file through SQLite directly, outside any coordinator. sqlite3_open
// creates a missing file, and the last refusal case below relies on that.
void runSql(const QString& path, const char* sql) {
  sqlite3* database = nullptr;
  ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &database), SQLITE_OK);
  char* message = nullptr;
  // On failure SQLite's error text is streamed into the message. It is freed either way, and
  // sqlite3_free accepts null.
  EXPECT_EQ(sqlite3_exec(database, sql, nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
  sqlite3_free(message);
  sqlite3_close(database);
}

void damagePages(const QString& path) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  const qint64 size = file.size();
  // Every page after the first gets a garbage b-tree header; the file header stays valid.
  for (qint64 offset = 4096; offset < size; offset += 4096) {
    // Overwrites 12 bytes at each 4096-byte offset past the first, leaving the start of the file
    // untouched.
    file.seek(offset);
    file.write(QByteArray(12, '\x5a'));
  }
}

// Reads the title of the only feed through a private-queue context on the coordinator. It returns
// an empty string when the store holds zero feeds or several.
QString titleIn(PersistentStoreCoordinator& coordinator) {
  ManagedObjectContext context(ManagedObjectContext::ConcurrencyType::PrivateQueue, coordinator.shared_from_this());
  QString title;
  context.performAndWait([&] {
    const auto feeds = context.fetch(FetchRequest(QStringLiteral("Channel")));
    if (feeds.size() == 1) title = feeds[0]->value(QStringLiteral("title")).toString();
  });
  return title;
}

TEST(ForeignStoreTest, OnlyAnIntactStoreOfExactlyThisSchemaIsAccepted) {
  test::TestStack live;
  // An untouched copy verifies with no error. Each case below spoils a fresh copy in one way.
  EXPECT_FALSE(live.coordinator->verifyForeignStore(storeCopy(QStringLiteral("Fine"))));

  struct Case {
    const char* name;
    std::function<void(const QString& path)> spoil;
    StoreErrorCode code;
  };
  // Each case pairs one change to a good copy with the code verification must return. Schema
  // objects the model lacks give NotAStore, a higher modelVersion in _metadata gives NewerVersion,
  // and broken pages give Corrupt.
  const std::vector<Case> cases = {
      {"a trigger", [](const QString& p) { runSql(p, "CREATE TRIGGER t AFTER INSERT ON Channel BEGIN SELECT 1; END"); },
       StoreErrorCode::NotAStore},
      {"a view", [](const QString& p) { runSql(p, "CREATE VIEW v AS SELECT 1"); }, StoreErrorCode::NotAStore},
      {"an extra table", [](const QString& p) { runSql(p, "CREATE TABLE extra (x)"); }, StoreErrorCode::NotAStore},
      {"an extra index",
       [](const QString& p) { runSql(p, "CREATE INDEX \"Channel_title\" ON Channel (title)"); },
       StoreErrorCode::NotAStore},
      {"an extra column", [](const QString& p) { runSql(p, "ALTER TABLE Channel ADD COLUMN evil TEXT"); },
       StoreErrorCode::NotAStore},
      {"a newer schema",
       [](const QString& p) { runSql(p, "UPDATE _metadata SET value = 999 WHERE key = 'modelVersion'"); },
       StoreErrorCode::NewerVersion},
      {"damaged pages", damagePages, StoreErrorCode::Corrupt},
      {"no SQLite at all",
       [](const QString& p) {
         QFile file(p);
         ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
         file.write("PK\x03\x04 not a database");
       },
       StoreErrorCode::NotAStore},
      {"another program's database",
       [](const QString& p) {
         // Removing the copy first makes runSql create a new SQLite file whose only table is
         // notes.
         QFile::remove(p);
         runSql(p, "CREATE TABLE notes (text)");
       },
       StoreErrorCode::NotAStore},
  };
  for (const Case& refused : cases) {
    SCOPED_TRACE(refused.name);
    const QString copy = storeCopy(QStringLiteral("Hostile"));
    refused.spoil(copy);
    const auto error = live.coordinator->verifyForeignStore(copy);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, refused.code) << error->message.toStdString();
    // Nothing reached the live store either.
    EXPECT_TRUE(live.coordinator->replaceStore(copy).has_value());
    // The live stack started with no feeds, so a count of 0 shows the Hostile feed never arrived.
    EXPECT_TRUE(live.coordinator->isOpen());
    EXPECT_EQ(live.viewContext->count(FetchRequest(QStringLiteral("Channel"))), 0);
  }
}

TEST(ForeignStoreTest, AStoreMadeBeforeAnIndexWasAddedIsAcceptedAndGetsTheIndex) {
  test::TestStack live;
  const QString copy = storeCopy(QStringLiteral("Older"));
  sqlite3* database = nullptr;
  ASSERT_EQ(sqlite3_open(copy.toUtf8().constData(), &database), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  // Indexes that SQLite makes itself have no sql text, so this picks the first index the schema
  // created explicitly.
  sqlite3_prepare_v2(database, "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL", -1,
                     &statement, nullptr);
  ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
  const QString index = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
  sqlite3_finalize(statement);
  sqlite3_close(database);
  // Without that index the copy looks like a store made before the index existed.
  runSql(copy, QStringLiteral("DROP INDEX \"%1\"").arg(index).toUtf8().constData());

  EXPECT_FALSE(live.coordinator->verifyForeignStore(copy)) << "missing " << index.toStdString();
  ASSERT_FALSE(live.coordinator->replaceStore(copy).has_value());
  EXPECT_EQ(titleIn(*live.coordinator), QStringLiteral("Older"));
  // After replacement the index exists again in the live store, found by name.
  const QVariant made = live.coordinator->withConnection([&](SqliteConnection* connection) {
    return connection->scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = ?"), {index});
  });
  EXPECT_EQ(made.toInt(), 1);
}

TEST(ForeignStoreTest, AStoreMadeWhileAnIndexNowRetiredWasKeptIsAcceptedAndLosesIt) {
  test::TestStack live;
  const QString copy = storeCopy(QStringLiteral("Older"));
  // Item_title stands for an index the schema once kept. The copy is accepted, and replacement
  // drops the index.
  runSql(copy, "CREATE INDEX \"Item_title\" ON Item (title)");

  EXPECT_FALSE(live.coordinator->verifyForeignStore(copy));
  ASSERT_FALSE(live.coordinator->replaceStore(copy).has_value());
  EXPECT_EQ(titleIn(*live.coordinator), QStringLiteral("Older"));
  const QVariant kept = live.coordinator->withConnection([&](SqliteConnection* connection) {
    return connection->scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'Item_title'"));
  });
  EXPECT_EQ(kept.toInt(), 0);

  // Only an index of that name: the same columns under another name are a stranger's.
  const QString other = storeCopy(QStringLiteral("Stranger"));
  runSql(other, "CREATE INDEX \"Item_titles\" ON Item (title)");
  const auto error = live.coordinator->verifyForeignStore(other);
  ASSERT_TRUE(error.has_value());
  // An index the schema never knew by that name makes the copy NotAStore, like any other unknown
  // schema object.
  EXPECT_EQ(error->code, StoreErrorCode::NotAStore);
}

TEST(ForeignStoreTest, AStoreMadeBeforeAColumnWasAddedIsAcceptedAndGetsTheColumn) {
  test::TestStack live;
  const QString copy = storeCopy(QStringLiteral("Older"));
  // Without config the copy looks like a store from before that column, and replacement adds the
  // column back.
  runSql(copy, "ALTER TABLE Channel DROP COLUMN config");

  EXPECT_FALSE(live.coordinator->verifyForeignStore(copy));
  ASSERT_FALSE(live.coordinator->replaceStore(copy).has_value());
  EXPECT_EQ(titleIn(*live.coordinator), QStringLiteral("Older"));
  const QVariant made = live.coordinator->withConnection([&](SqliteConnection* connection) {
    return connection->scalar(
        QStringLiteral("SELECT count(*) FROM pragma_table_info('Channel') WHERE name = 'config'"));
  });
  EXPECT_EQ(made.toInt(), 1);
}

TEST(ForeignStoreTest, AReplacementStoppedHalfWayOpensTheOldOrTheNewStoreNextTime) {
  // Each step at which the process may end, and the store the next start finds.
  const std::vector<std::pair<QString, QString>> steps = {
      {QStringLiteral("verify"), QStringLiteral("Old")}, {QStringLiteral("stage"), QStringLiteral("Old")},
      {QStringLiteral("close"), QStringLiteral("Old")},  {QStringLiteral("keep"), QStringLiteral("Old")},
      {QStringLiteral("switch"), QStringLiteral("Old")}, {QStringLiteral("open"), QStringLiteral("New")},
      {QStringLiteral("release"), QStringLiteral("New")}};
  // The process stops at each named step in turn. Up to switch, the next start must find the old
  // store, and from open on, the new one.
  for (const auto& [stopAt, expected] : steps) {
    SCOPED_TRACE(stopAt.toStdString());
    const QString incoming = storeCopy(QStringLiteral("New"));
    QString livePath;
    {
      test::TestStack live;
      livePath = live.path;
      test::insertChannel(*live.viewContext, nullptr, QStringLiteral("Old"));
      ASSERT_FALSE(live.viewContext->save().has_value());
      // The process "ends" at the step: the files stay as they are at that moment.
      struct Stop {};
      // The observer is set through the class and called at each step. Throwing Stop unwinds out
      // of replaceStore and leaves the files as they were at that step.
      PersistentStoreCoordinator::setReplacementStepObserver([stopAt](const QString& step) {
        if (step == stopAt) throw Stop();
      });
      EXPECT_THROW(live.coordinator->replaceStore(incoming, PersistentStoreCoordinator::SourceUse::Move), Stop);
      // Cleared so that the next iteration's setup and later replacements run through.
      PersistentStoreCoordinator::setReplacementStepObserver({});
    }
    // The live stack was destroyed with its block, and a new coordinator on the same path stands
    // in for the next start.
    auto next = std::make_shared<PersistentStoreCoordinator>(test::makeFeedModel());
    ASSERT_FALSE(next->open(livePath).has_value());
    EXPECT_EQ(titleIn(*next), expected);
    // Whichever store wins, the next open leaves neither the .previous nor the .incoming file
    // behind.
    EXPECT_FALSE(QFileInfo::exists(livePath + QStringLiteral(".previous")));
    EXPECT_FALSE(QFileInfo::exists(livePath + QStringLiteral(".incoming")));
  }
}

}  // namespace
}  // namespace tidewell
