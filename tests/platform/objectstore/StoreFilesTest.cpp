// What the store leaves on disk: large texts packed, and a write-ahead log that
// does not stay at the size of the largest save.
#include "TestModel.h"
#include "tests/support/Wait.h"

#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/objectstore/SqliteConnection.h"
#include "platform/predicate/Predicate.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFileInfo>
#include <QRandomGenerator>

namespace tidewell {
namespace {

using test::insertChannel;
using test::insertItem;

const QDateTime kDay = QDateTime(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC);

QString articleHtml(int paragraphs) {
  QString html;
  for (int i = 0; i < paragraphs; ++i)
    html += QStringLiteral(
                "<p>Le conseil a voté le budget du port, déjà discuté en séance %1. "
                "日本語のニュース。 \U0001F30A Ελληνικά & русский.</p>")
                .arg(i);
  return html;
}

// Text that packs little: the log test wants its pages.
QString noise(int length) {
  QRandomGenerator random(11);
  QString text;
  for (int i = 0; i < length; ++i) text += QChar(char16_t(0x4E00 + random.bounded(20000)));
  return text;
}

qint64 fileSize(const QString& path) {
  return QFileInfo(path).exists() ? QFileInfo(path).size() : 0;
}

// The stored value of an article's column as SQLite holds it: its type and byte length.
std::pair<QString, qint64> storedForm(test::TestStack& stack, const QString& guid, const QString& column) {
  return stack.coordinator->withConnection([&](SqliteConnection* connection) {
    SqliteStatement statement = connection->prepare(
        QStringLiteral("SELECT typeof(\"%1\"), length(CAST(\"%1\" AS BLOB)) FROM \"Item\" WHERE guid = ?")
            .arg(column));
    statement.bind(1, guid);
    return statement.step() ? std::pair(statement.text(0), statement.integer(1))
                            : std::pair(QString(), qint64(0));
  });
}

QString contentReadFresh(test::TestStack& stack, const QString& guid) {
  auto reader = stack.newBackgroundContext();
  QString content;
  reader->performAndWait([&] {
    const auto found = reader->fetch(
        FetchRequest(QStringLiteral("Item"), Predicate::fromFormat(QStringLiteral("guid == %@"), {guid})));
    if (found.size() == 1) content = found.front()->value(QStringLiteral("content")).toString();
  });
  return content;
}

TEST(StoreFilesTest, LargeTextsArePackedAndReadBackExactly) {
  test::TestStack stack;
  auto& context = *stack.viewContext;
  ManagedObject* feed = insertChannel(context, nullptr, QStringLiteral("Feed"));
  const struct {
    const char* guid;
    QString content;
    bool packed;
  } cases[] = {
      {"html", articleHtml(40), true},
      {"short", QStringLiteral("Only a line."), false},
      {"empty", QString(), false},
      {"megabyte", articleHtml(12000), true},
  };
  for (const auto& testCase : cases) {
    ManagedObject* item = insertItem(context, feed, QString::fromLatin1(testCase.guid), kDay);
    item->setValue(QStringLiteral("content"), testCase.content);
    item->setValue(QStringLiteral("summary"), testCase.content);
  }
  ASSERT_FALSE(context.save().has_value());

  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.guid);
    const QString guid = QString::fromLatin1(testCase.guid);
    EXPECT_EQ(contentReadFresh(stack, guid), testCase.content);
    const auto [type, bytes] = storedForm(stack, guid, QStringLiteral("content"));
    EXPECT_EQ(type, testCase.packed ? QStringLiteral("blob") : QStringLiteral("text"));
    if (testCase.packed) {
      EXPECT_LT(bytes, testCase.content.toUtf8().size() / 3);
    }
  }
}

// Searches run in SQL on the stored form; they must see the text, not its packed bytes.
TEST(StoreFilesTest, PredicatesOnLargeTextsMatchThePackedText) {
  test::TestStack stack;
  auto& context = *stack.viewContext;
  ManagedObject* feed = insertChannel(context, nullptr, QStringLiteral("Feed"));
  insertItem(context, feed, QStringLiteral("port"), kDay)
      ->setValue(QStringLiteral("content"), articleHtml(30) + "Harbour");
  insertItem(context, feed, QStringLiteral("other"), kDay)
      ->setValue(QStringLiteral("summary"), articleHtml(30));
  insertItem(context, feed, QStringLiteral("bare"), kDay)->setValue(QStringLiteral("content"), QVariant());
  ASSERT_FALSE(context.save().has_value());
  ASSERT_EQ(storedForm(stack, QStringLiteral("port"), QStringLiteral("content")).first,
            QStringLiteral("blob"));

  const auto guidsMatching = [&](const QString& format, const QVariantList& arguments) {
    auto reader = stack.newBackgroundContext();
    QStringList guids;
    reader->performAndWait([&] {
      FetchRequest request(QStringLiteral("Item"), Predicate::fromFormat(format, arguments));
      request.sortDescriptors = {SortDescriptor{QStringLiteral("guid"), true}};
      for (ManagedObject* item : reader->fetch(request))
        guids << item->value(QStringLiteral("guid")).toString();
    });
    return guids;
  };
  EXPECT_EQ(guidsMatching(QStringLiteral("content CONTAINS[cd] %@"), {QStringLiteral("harbour")}),
            QStringList{QStringLiteral("port")});
  EXPECT_EQ(guidsMatching(QStringLiteral("summary CONTAINS[cd] %@ OR content CONTAINS[cd] %@"),
                          {QStringLiteral("SEANCE 29"), QStringLiteral("séance 29")}),
            (QStringList{QStringLiteral("other"), QStringLiteral("port")}));
  EXPECT_EQ(guidsMatching(QStringLiteral("content == nil AND summary == nil"), {}),
            QStringList{QStringLiteral("bare")});
}

// Stores written before texts were packed hold them as text; a damaged packed
// value reads as absent instead of as bytes.
TEST(StoreFilesTest, TextsWrittenAsTextAndDamagedValuesStillRead) {
  test::TestStack stack;
  auto& context = *stack.viewContext;
  ManagedObject* feed = insertChannel(context, nullptr, QStringLiteral("Feed"));
  insertItem(context, feed, QStringLiteral("old"), kDay);
  insertItem(context, feed, QStringLiteral("damaged"), kDay);
  ASSERT_FALSE(context.save().has_value());
  stack.coordinator->withConnection([&](SqliteConnection* connection) {
    ASSERT_FALSE(connection->execute(QStringLiteral("UPDATE \"Item\" SET content = ? WHERE guid = 'old'"),
                                     {articleHtml(20)}));
    ASSERT_FALSE(connection->execute(QStringLiteral("UPDATE \"Item\" SET content = ? WHERE guid = 'damaged'"),
                                     {QByteArray("\x01\xff\xff\x00\x00garbage", 12)}));
  });
  EXPECT_EQ(contentReadFresh(stack, QStringLiteral("old")), articleHtml(20));
  EXPECT_EQ(contentReadFresh(stack, QStringLiteral("damaged")), QString());
}

// A first download saves tens of thousands of articles at once; the log grew by
// all of them and stayed that large beside the store.
TEST(StoreFilesTest, TheLogIsEmptiedAfterALargeSaveAndAtClose) {
  test::TestStack stack;
  const QString log = stack.path + QStringLiteral("-wal");
  auto& context = *stack.viewContext;
  ManagedObject* feed = insertChannel(context, nullptr, QStringLiteral("Feed"));
  for (int i = 0; i < 600; ++i)
    insertItem(context, feed, QStringLiteral("a%1").arg(i), kDay)
        ->setValue(QStringLiteral("content"), noise(12000));
  ASSERT_FALSE(context.save().has_value());
  EXPECT_EQ(fileSize(log), 0);

  // Many rows that keep the log within its limit leave it to the automatic checkpoint
  // (emptying it would sync the store to disk on every such save).
  for (int i = 0; i < 600; ++i) insertItem(context, feed, QStringLiteral("c%1").arg(i), kDay);
  ASSERT_FALSE(context.save().has_value());
  EXPECT_GT(fileSize(log), 0);
  EXPECT_LT(fileSize(log), 8 << 20);

  // Small saves leave their pages in the log until the store closes.
  for (int i = 0; i < 5; ++i) {
    insertItem(context, feed, QStringLiteral("b%1").arg(i), kDay);
    ASSERT_FALSE(context.save().has_value());
  }
  EXPECT_GT(fileSize(log), 0);
  EXPECT_EQ(stack.coordinator->withConnection([](SqliteConnection* connection) {
    return connection->scalar(QStringLiteral("PRAGMA journal_size_limit")).toLongLong();
  }),
            8 << 20);
  stack.coordinator->close();
  EXPECT_EQ(fileSize(log), 0);

  test::TestStack reopened(stack.path);
  EXPECT_EQ(reopened.viewContext->count(FetchRequest(QStringLiteral("Item"))), 1205);
}

// Saves one after another, each too small to empty the log itself: their pages
// reach the store file on the copying thread, and the log starts over rather than
// growing by every save.
TEST(StoreFilesTest, TheLogOfManySmallSavesIsCopiedIntoTheStoreAndStartsOver) {
  test::TestStack stack;
  const QString log = stack.path + QStringLiteral("-wal");
  auto& context = *stack.viewContext;
  ManagedObject* feed = insertChannel(context, nullptr, QStringLiteral("Feed"));
  ASSERT_FALSE(context.save().has_value());
  const qint64 storeBefore = fileSize(stack.path);
  const QString text = noise(800);
  qint64 largestLog = 0;
  for (int save = 0; save < 24; ++save) {
    for (int i = 0; i < 300; ++i)
      insertItem(context, feed, QStringLiteral("s%1-%2").arg(save).arg(i), kDay)
          ->setValue(QStringLiteral("content"), text);
    ASSERT_FALSE(context.save().has_value());
    largestLog = std::max(largestLog, fileSize(log));
  }
  // Some 12 MB went through the log: more than its limit reaches the store file, and
  // the log stays within that limit and one save.
  EXPECT_LT(largestLog, 10 << 20);
  EXPECT_TRUE(test::waitUntil([&] { return fileSize(stack.path) > storeBefore + (8 << 20); }))
      << fileSize(stack.path) << " bytes in the store file";
  EXPECT_EQ(context.count(FetchRequest(QStringLiteral("Item"))), 24 * 300);
}

}  // namespace
}  // namespace tidewell
