/*
 * Checks that text values larger than a context's pending-text bound are held in a scratch file
 * until save. Unsaved reads, changedValues and in-memory predicate matching still return the full
 * text, and a save writes it byte for byte and brings spilledTextBytes back to zero. Rollback and
 * reset drop the held texts, while a failed save keeps them for a later retry. largeText builds
 * distinct, reproducible texts, and storedContent reads a row through a fresh background context,
 * so it sees only what reached the store.
 */
#include "TestModel.h"

#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/predicate/Predicate.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>

namespace tidewell {
namespace {

using test::insertChannel;
using test::insertItem;

const QDateTime kDay = QDateTime(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC);
// Small enough that a handful of articles pass it.
constexpr qint64 kBound = 8 * 1024;

// Texts that cross the scratch file's write buffer and every UTF-8 length.
QString largeText(int index) {
  static const QStringList pieces = {QStringLiteral("<p>plain ascii text</p>"), QStringLiteral("Café crème, déjà vu. "),
                                     QStringLiteral("日本語のニュース。"), QString::fromUtf8("\xF0\x9F\x93\xB0 news \xF0\x9F\x8C\x8A "),
                                     QStringLiteral("Ελληνικά & русский ")};
  // The bracketed index prefix makes each text unique and searchable, so CONTAINS "[17]" matches
  // only article 17.
  QString text = QStringLiteral("[%1]").arg(index);
  // For example, index 1 appends 60 + 37 = 97 pieces, and index 29 appends 1133.
  const int repeats = index == 0 ? 40000 : 60 + index * 37;  // the first one a megabyte and more
  // The starting piece shifts with the index, so neighbouring articles differ in their mix of
  // characters as well as in length.
  for (int i = 0; i < repeats; ++i) text += pieces[(index + i) % pieces.size()];
  return text;
}

ManagedObject* insertArticle(ManagedObjectContext& context, ManagedObject* feed, int index) {
  // The guid is p<index> and the date is offset by index seconds, so every article stays
  // distinguishable.
  ManagedObject* item = insertItem(context, feed, QStringLiteral("p%1").arg(index), kDay.addSecs(index));
  item->setValue(QStringLiteral("content"), largeText(index));
  // "Summary 3 " repeated 40 times is 400 characters, far below kBound.
  item->setValue(QStringLiteral("summary"), QStringLiteral("Summary %1 ").arg(index).repeated(40));
  return item;
}

QString storedContent(test::TestStack& stack, const QString& guid) {
  auto other = stack.newBackgroundContext();
  QString content;
  other->performAndWait([&] {
    auto found = other->fetch(FetchRequest(QStringLiteral("Item"), Predicate::fromFormat(QStringLiteral("guid == %@"), {guid})));
    // Zero or several matches leave the content empty, which the failed-save test relies on.
    if (found.size() == 1) content = found.front()->value(QStringLiteral("content")).toString();
  });
  return content;
}

// A store with one saved feed and article, and a view context with a small bound.
struct SavedArticle {
  test::TestStack stack;
  ManagedObject* feed = nullptr;
  ManagedObject* article = nullptr;

  explicit SavedArticle(const QString& guid) {
    feed = insertChannel(*stack.viewContext, nullptr, QStringLiteral("Feed"));
    article = insertItem(*stack.viewContext, feed, guid, kDay);
    EXPECT_FALSE(stack.viewContext->save().has_value());
    // The bound is set after the first save, so only later edits are measured against it.
    stack.viewContext->setPendingTextBound(kBound);
  }
};

TEST(PendingTextTest, TextsPastTheBoundWaitInAFileAndSaveExactly) {
  test::TestStack stack;
  auto& context = *stack.viewContext;
  context.setPendingTextBound(kBound);
  ManagedObject* feed = insertChannel(context, nullptr, QStringLiteral("Feed"));
  std::vector<ManagedObject*> items;
  for (int i = 0; i < 30; ++i) items.push_back(insertArticle(context, feed, i));
  // largeText(0) alone is over a megabyte.
  EXPECT_GT(context.spilledTextBytes(), 1 << 20);
  // Hidden files are listed too, so a scratch file with any name not starting with the store's
  // name would fail the check.
  const QStringList files = QDir(stack.folder).entryList(QDir::Files | QDir::Hidden);
  EXPECT_TRUE(std::all_of(files.begin(), files.end(), [](const QString& file) { return file.startsWith("Tidewell.sqlite"); }))
      << qPrintable(files.join(' ')) << ": the scratch file has no name";

  // Unsaved reads, edits and in-memory matching see the pending text.
  for (int i = 0; i < 30; ++i) {
    ASSERT_EQ(items[size_t(i)]->value(QStringLiteral("content")).toString(), largeText(i)) << i;
    // changedValues must also return the full text, not a placeholder.
    ASSERT_EQ(items[size_t(i)]->changedValues().value(QStringLiteral("content")).toString(), largeText(i)) << i;
  }
  EXPECT_EQ(items[3]->value(QStringLiteral("summary")).toString(), QStringLiteral("Summary 3 ").repeated(40));
  auto matches = context.fetch(FetchRequest(QStringLiteral("Item"), Predicate::fromFormat(QStringLiteral("content CONTAINS %@"), {QStringLiteral("[17]")})));
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(matches.front(), items[17]);
  items[5]->setValue(QStringLiteral("content"), largeText(5));
  // Article 6 is given article 7's text, so it should read and save largeText(7) from here on.
  items[6]->setValue(QStringLiteral("content"), largeText(7));
  EXPECT_EQ(items[6]->value(QStringLiteral("content")).toString(), largeText(7));

  ASSERT_FALSE(context.save().has_value());
  EXPECT_EQ(context.spilledTextBytes(), 0);
  EXPECT_EQ(storedContent(stack, QStringLiteral("p0")), largeText(0));
  EXPECT_EQ(storedContent(stack, QStringLiteral("p6")), largeText(7));
  EXPECT_EQ(storedContent(stack, QStringLiteral("p29")), largeText(29));
  // After the save the in-memory objects still return their texts.
  for (int i : {1, 6, 29}) EXPECT_EQ(items[size_t(i)]->value(QStringLiteral("content")).toString(), largeText(i == 6 ? 7 : i));

  // Updates of saved articles spill too.
  for (int i = 0; i < 30; ++i) items[size_t(i)]->setValue(QStringLiteral("content"), largeText(29 - i));
  EXPECT_GT(context.spilledTextBytes(), 0);
  // The committed value stays the saved text while the new one waits in the file.
  EXPECT_EQ(items[2]->committedValue(QStringLiteral("content")).toString(), largeText(2));
  ASSERT_FALSE(context.save().has_value());
  // Article i received largeText(29 - i), so p2 stores text 27 and p29 stores text 0.
  EXPECT_EQ(storedContent(stack, QStringLiteral("p2")), largeText(27));
  EXPECT_EQ(storedContent(stack, QStringLiteral("p29")), largeText(0));
}

TEST(PendingTextTest, RollbackAndResetDropTheWaitingTexts) {
  SavedArticle saved(QStringLiteral("saved"));
  auto& context = *saved.stack.viewContext;

  saved.article->setValue(QStringLiteral("content"), largeText(20));
  for (int i = 1; i < 10; ++i) insertArticle(context, saved.feed, i);
  ASSERT_GT(context.spilledTextBytes(), 0);
  context.rollback();
  EXPECT_EQ(context.spilledTextBytes(), 0);
  EXPECT_FALSE(context.hasChanges());
  // Rollback restores the content the seed article was saved with.
  EXPECT_EQ(saved.article->value(QStringLiteral("content")).toString(), QStringLiteral("<p>Content of saved</p>"));

  for (int i = 1; i < 10; ++i) insertArticle(context, saved.feed, i);
  ASSERT_GT(context.spilledTextBytes(), 0);
  context.reset();
  EXPECT_EQ(context.spilledTextBytes(), 0);
  // Only the one saved article remains in the store after reset.
  EXPECT_EQ(context.count(FetchRequest(QStringLiteral("Item"))), 1);

  // The file serves the next texts from its start.
  auto fresh = context.fetch(FetchRequest(QStringLiteral("Channel")));
  ASSERT_EQ(fresh.size(), 1u);
  for (int i = 1; i < 10; ++i) insertArticle(context, fresh.front(), i);
  ASSERT_FALSE(context.save().has_value());
  EXPECT_EQ(storedContent(saved.stack, QStringLiteral("p9")), largeText(9));
}

TEST(PendingTextTest, AFailedSaveKeepsTheWaitingTexts) {
  SavedArticle contested(QStringLiteral("contested"));
  auto& view = *contested.stack.viewContext;
  // With no automatic merge and the Error policy, the background edit of the article's title makes
  // the view's next save conflict.
  view.setAutomaticallyMergesChangesFromParent(false);
  view.setMergePolicy(ManagedObjectContext::MergePolicy::Error);

  // The inserts are written, reading their texts back, before the update fails.
  std::vector<ManagedObject*> items;
  for (int i = 1; i < 12; ++i) items.push_back(insertArticle(view, contested.feed, i));
  contested.article->setValue(QStringLiteral("content"), largeText(0));
  ASSERT_GT(view.spilledTextBytes(), 0);
  auto background = contested.stack.newBackgroundContext();
  background->performAndWait([&] {
    background->objectWithID(contested.article->objectID())->setValue(QStringLiteral("title"), QStringLiteral("elsewhere"));
    ASSERT_FALSE(background->save().has_value());
  });
  // The byte count is taken before the save so the failed save can be shown to leave it unchanged.
  const qint64 waiting = view.spilledTextBytes();
  auto error = view.save();
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->code, StoreErrorCode::MergeConflict);
  EXPECT_EQ(view.spilledTextBytes(), waiting);
  EXPECT_EQ(storedContent(contested.stack, QStringLiteral("p1")), QString()) << "nothing was written";
  // Each inserted article i + 1 still reads its full held text after the failure.
  for (size_t i = 0; i < items.size(); ++i)
    EXPECT_EQ(items[i]->value(QStringLiteral("content")).toString(), largeText(int(i) + 1));
  EXPECT_EQ(contested.article->value(QStringLiteral("content")).toString(), largeText(0));

  // Under PropertyObjectTrump the same pending changes save, including the conflicting article's
  // new content.
  view.setMergePolicy(ManagedObjectContext::MergePolicy::PropertyObjectTrump);
  ASSERT_FALSE(view.save().has_value());
  EXPECT_EQ(view.spilledTextBytes(), 0);
  EXPECT_EQ(storedContent(contested.stack, QStringLiteral("p11")), largeText(11));
  EXPECT_EQ(storedContent(contested.stack, QStringLiteral("contested")), largeText(0));
}

}  // namespace
}  // namespace tidewell
