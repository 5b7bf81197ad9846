/*
 * Tests SearchableIndex against an SQLite file whose folder comes from the TIDEWELL_APP_GROUP_DIR
 * environment variable, which each test points at a fresh temporary folder. Items are built by
 * article() and written through indexBatch(), which runs the begin, index and end batch calls in
 * that order and returns the error handed to the completion callback. Checks read results back
 * through search(), item(), count() and fetchLastClientState(), sometimes from a second
 * SearchableIndex on the same file. Some tests also open the file directly with sqlite3 to add a
 * trigger that refuses a row, or to count the indexes on the items table.
 */
#include "platform/searchindex/SearchableIndex.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace tidewell::test {
namespace {

// The identifier fills both uniqueIdentifier and attributeSet.identifier, and the feed fills both
// the domain and container identifiers. An empty summary leaves contentDescription unset rather
// than empty, which is what the check on a-2 relies on.
SearchableItem article(const QString& identifier, const QString& feed, const QString& title,
                       const QString& summary = QString()) {
  SearchableItem item;
  item.uniqueIdentifier = identifier;
  item.domainIdentifier = feed;
  item.attributeSet.identifier = identifier;
  item.attributeSet.title = title;
  if (!summary.isEmpty()) item.attributeSet.contentDescription = summary;
  item.attributeSet.containerIdentifier = feed;
  item.attributeSet.containerDisplayName = QStringLiteral("RSS");
  return item;
}

// Sorting lets comparisons ignore the order search returns hits in. Duplicates are kept, so an
// item returned twice fails an equality check.
QStringList identifiers(const std::vector<SearchableItem>& items) {
  QStringList result;
  for (const SearchableItem& item : items) result << item.uniqueIdentifier;
  result.sort();
  return result;
}

class SearchableIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This is set before any SearchableIndex in a test body is made, because the index finds its
    // folder through this variable. A new folder per test keeps each test's file apart.
    qputenv("TIDEWELL_APP_GROUP_DIR", makeTempFolder(QStringLiteral("group")).toUtf8());
  }
  void TearDown() override { qunsetenv("TIDEWELL_APP_GROUP_DIR"); }

  // The error is read right after endIndexBatch returns, so the callback must have run by then. If
  // it has not, the still-empty optional reads as success.
  std::optional<Error> indexBatch(SearchableIndex& index, const std::vector<SearchableItem>& items,
                                  const QByteArray& state) {
    std::optional<Error> result;
    index.beginIndexBatch();
    index.indexSearchableItems(items);
    index.endIndexBatch(state, [&](const std::optional<Error>& error) { result = error; });
    return result;
  }
};

TEST_F(SearchableIndexTest, KeepsEveryAttributeAndReplacesAnItemOfTheSameIdentifier) {
  SearchableIndex index;
  SearchableItem full = article("a-1", "feed-1", "Tide tables", "High water at noon");
  SearchableItemAttributeSet& attributes = full.attributeSet;
  attributes.contentCreationDate = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
  attributes.addedDate = attributes.contentCreationDate;
  attributes.originalSource = QStringLiteral("https://example.org/origin");
  attributes.authorNames = {QStringLiteral("Ann Author")};
  attributes.url = QUrl(QStringLiteral("https://example.org/a?x=1&y=%20"));
  attributes.containerTitle = QStringLiteral("Harbour news");
  attributes.containerDisplayName = QStringLiteral("json");
  attributes.cameraOwner = QStringLiteral("https://example.org/a.jpg");
  // ASSERT_FALSE on the returned optional means the batch succeeded. The state "1" is what
  // fetchLastClientState must report afterwards.
  ASSERT_FALSE(indexBatch(index, {full, article("a-2", "feed-1", "Other")}, "1"));
  EXPECT_EQ(index.fetchLastClientState(), QByteArray("1"));

  // A second index (the preview helper's) reads the same file.
  SearchableIndex reader;
  const std::optional<SearchableItem> read = reader.item(QStringLiteral("a-1"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->domainIdentifier, "feed-1");
  EXPECT_EQ(read->attributeSet.title, "Tide tables");
  EXPECT_EQ(read->attributeSet.contentDescription, QStringLiteral("High water at noon"));
  EXPECT_EQ(read->attributeSet.contentCreationDate, attributes.contentCreationDate);
  EXPECT_EQ(read->attributeSet.addedDate, attributes.addedDate);
  EXPECT_EQ(read->attributeSet.originalSource, attributes.originalSource);
  EXPECT_EQ(read->attributeSet.authorNames, attributes.authorNames);
  EXPECT_EQ(read->attributeSet.url, attributes.url);
  EXPECT_EQ(read->attributeSet.containerTitle, attributes.containerTitle);
  EXPECT_EQ(read->attributeSet.containerDisplayName, "json");
  EXPECT_EQ(read->attributeSet.cameraOwner, attributes.cameraOwner);
  // a-2 was built without a summary, so its description must read back unset.
  EXPECT_FALSE(reader.item(QStringLiteral("a-2"))->attributeSet.contentDescription);

  // The replaced texts must not be found any more.
  ASSERT_FALSE(indexBatch(index, {article("a-1", "feed-1", "Renamed")}, "2"));
  // "tide" was only in the old title, so no hit shows the replaced texts left the full-text data.
  // A count of 2 shows the replacement added no row.
  EXPECT_TRUE(index.search(QStringLiteral("tide"), 10).empty());
  EXPECT_EQ(identifiers(index.search(QStringLiteral("renamed"), 10)), QStringList{"a-1"});
  EXPECT_EQ(index.count(), 2);
}

TEST_F(SearchableIndexTest, SearchTakesEveryTypedCharacterLiterally) {
  SearchableIndex index;
  // The titles and summaries hold quotes, operator words, a field prefix, a star, an embedded NUL
  // and invalid UTF-8. This lets the cases below check that each is matched as plain text.
  ASSERT_FALSE(indexBatch(
      index,
      {article("q-1", "f", "Storm \"warning\" issued", "NEAR the coast"),
       article("q-2", "f", "Calm seas", "title:storm OR anything*"),
       article("q-3", "f", QString::fromUtf8("Null\0byte tide", 14), QString::fromUtf8("bad \xff utf"))},
      "3"));
  struct Case {
    QString text;
    QStringList expected;
  };
  // Each case lists the expected identifiers in sorted order. For example, "storm OR calm" gives
  // only q-2: every word must match, OR included, and only q-2 has all three.
  const std::vector<Case> cases = {
      {"storm", {"q-1", "q-2"}},
      {"storm warning", {"q-1"}},
      {"\"warning", {"q-1"}},
      {"title:storm", {"q-2"}},
      {"NEAR(storm", {}},
      {"(storm", {"q-1", "q-2"}},
      {"anything*", {"q-2"}},
      {"storm OR calm", {"q-2"}},
      {"-calm ^seas", {"q-2"}},
      {"') DROP TABLE items; --", {}},
      {"   ", {}},
      {"nullbyte tide", {"q-3"}},
  };
  for (const Case& c : cases) {
    std::optional<Error> error;
    // Passing the error pointer means a query the engine rejected would show up here, not only as
    // an empty result. Every case must leave it unset.
    EXPECT_EQ(identifiers(index.search(c.text, 50, &error)), c.expected) << c.text.toStdString();
    EXPECT_FALSE(error) << c.text.toStdString();
  }
  // The count is still 3 after all the searches, so no query text changed the stored rows.
  EXPECT_EQ(index.count(), 3);
}

TEST_F(SearchableIndexTest, RemovesByIdentifierByDomainAndAll) {
  SearchableIndex index;
  ASSERT_FALSE(
      indexBatch(index,
                 {article("r-1", "feed-a", "harbour one"), article("r-2", "feed-a", "harbour two"),
                  article("r-3", "feed-b", "harbour three"), article("r-4", "feed'b", "harbour four")},
                 "4"));
  // The second identifier matches no item and must remove nothing, leaving r-2, r-3 and r-4.
  index.deleteSearchableItems({"r-1", "' OR 1=1 --"});
  EXPECT_EQ(identifiers(index.search("harbour", 10)), (QStringList{"r-2", "r-3", "r-4"}));
  // Removing by domain takes r-2 (feed-a) and r-4, whose domain holds a quote, leaving only r-3.
  index.deleteSearchableItemsWithDomainIdentifiers({"feed-a", "feed'b"});
  EXPECT_EQ(identifiers(index.search("harbour", 10)), QStringList{"r-3"});
  // The result starts as a present error, so EXPECT_FALSE below proves the callback ran and
  // cleared it.
  std::optional<Error> result{Error()};
  index.deleteAllSearchableItems([&](const std::optional<Error>& error) { result = error; });
  EXPECT_FALSE(result);
  EXPECT_EQ(index.count(), 0);
  // Clearing everything also drops the stored client state.
  EXPECT_FALSE(index.fetchLastClientState());
}

TEST_F(SearchableIndexTest, AFailedBatchLeavesTheIndexAsItWasAndTheSameBatchWorksLater) {
  SearchableIndex index;
  ASSERT_FALSE(indexBatch(index, {article("k-1", "f", "kept")}, "1"));

  // A store that refuses one article, as a full disk would.
  sqlite3* other = nullptr;
  // This opens the same file the index uses, found through the same path lookup, so the trigger
  // added below acts on the index's own inserts.
  const QByteArray path = QFile::encodeName(SearchableIndex::pathForName(SearchableIndex::defaultName()));
  ASSERT_EQ(sqlite3_open(path.constData(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other,
                         "CREATE TRIGGER refuse BEFORE INSERT ON items WHEN new.title = 'poison' "
                         "BEGIN SELECT RAISE(ABORT, 'refused'); END",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // k-2 is valid and k-3 is refused. The checks after show the whole batch is undone, including
  // k-2 and the state "3".
  const std::vector<SearchableItem> batch = {article("k-2", "f", "fresh"), article("k-3", "f", "poison")};
  const std::optional<Error> error = indexBatch(index, batch, "3");
  ASSERT_TRUE(error);
  // Failures are reported under the index's own error domain.
  EXPECT_EQ(error->domain, SearchableIndex::errorDomain());
  EXPECT_EQ(index.fetchLastClientState(), QByteArray("1"));
  EXPECT_FALSE(index.item("k-2"));
  EXPECT_EQ(identifiers(index.search("kept", 5)), QStringList{"k-1"});

  ASSERT_EQ(sqlite3_exec(other, "DROP TRIGGER refuse", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  // Retrying the identical batch after the trigger is dropped succeeds. k-1, k-2 and k-3 give a
  // count of 3, and the state becomes "3".
  EXPECT_FALSE(indexBatch(index, batch, "3"));
  EXPECT_EQ(index.fetchLastClientState(), QByteArray("3"));
  EXPECT_EQ(index.count(), 3);
}

// A first full index runs without the lookup by identifier and builds it at its end;
// updates, failed batches and removals in between must behave as they do with it.
TEST_F(SearchableIndexTest, AFirstFullIndexWithoutItsLookupKeepsOneRowPerIdentifier) {
  sqlite3* other = nullptr;
  const QByteArray path = QFile::encodeName(SearchableIndex::pathForName(SearchableIndex::defaultName()));
  // Counts indexes on the items table through the second connection. 0 means the identifier lookup
  // is not built yet; 1 means it is.
  const auto lookups = [&] {
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(other,
                       "SELECT count(*) FROM sqlite_schema WHERE type = 'index' AND tbl_name = 'items'", -1,
                       &query, nullptr);
    sqlite3_step(query);
    const int count = sqlite3_column_int(query, 0);
    sqlite3_finalize(query);
    return count;
  };
  {
    SearchableIndex index;
    // The first batch on an empty file counts as a first full index, so no lookup exists after it.
    ASSERT_FALSE(indexBatch(index, {article("b-1", "f", "alpha"), article("b-2", "f", "beta")}, "1"));
    ASSERT_EQ(sqlite3_open(path.constData(), &other), SQLITE_OK);
    EXPECT_EQ(lookups(), 0);

    // A failed batch leaves no trace in what the index knows it stored either: b-3
    // must go in as a new row the next time.
    ASSERT_EQ(sqlite3_exec(other,
                           "CREATE TRIGGER refuse BEFORE INSERT ON items WHEN new.title = 'poison' "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // EXPECT_TRUE because the poison row makes this batch fail.
    EXPECT_TRUE(indexBatch(index, {article("b-3", "f", "gamma"), article("b-4", "f", "poison")}, "2"));
    ASSERT_EQ(sqlite3_exec(other, "DROP TRIGGER refuse", nullptr, nullptr, nullptr), SQLITE_OK);
    // b-3 appears twice in one batch, and b-1 was stored earlier. Each later row must replace the
    // earlier one, leaving three rows with b-1 renamed and b-3 titled delta, all without the
    // lookup.
    ASSERT_FALSE(indexBatch(
        index, {article("b-3", "f", "gamma"), article("b-1", "f", "renamed"), article("b-3", "f", "delta")},
        "3"));
    EXPECT_EQ(index.count(), 3);
    EXPECT_TRUE(index.search("alpha", 5).empty());
    EXPECT_TRUE(index.search("gamma", 5).empty());
    EXPECT_EQ(identifiers(index.search("renamed", 5)), QStringList{"b-1"});
    EXPECT_EQ(index.item("b-3")->attributeSet.title, "delta");
    EXPECT_EQ(lookups(), 0);
    std::optional<Error> finished{Error()};
    // finishIndexing builds the lookup, so the index count goes to 1, and it keeps the last state
    // "3".
    index.finishIndexing([&](const std::optional<Error>& error) { finished = error; });
    EXPECT_FALSE(finished);
    EXPECT_EQ(lookups(), 1);
    EXPECT_EQ(index.fetchLastClientState(), QByteArray("3"));

    // A removal joins an open batch of a first full index and builds the lookup for it.
    index.deleteAllSearchableItems();
    index.beginIndexBatch();
    index.indexSearchableItems({article("c-1", "f", "one"), article("c-2", "f", "two")});
    // c-1 is removed inside the open batch, then c-2 is replaced by "three", so the count ends at
    // 1. A lookup count of 1 shows the removal built the lookup.
    index.deleteSearchableItems({"c-1"});
    index.indexSearchableItems({article("c-2", "f", "three")});
    std::optional<Error> ended{Error()};
    index.endIndexBatch("5", [&](const std::optional<Error>& error) { ended = error; });
    EXPECT_FALSE(ended);
    EXPECT_EQ(lookups(), 1);
    EXPECT_EQ(index.count(), 1);
    EXPECT_EQ(identifiers(index.search("three", 5)), QStringList{"c-2"});

    // A first full index cut short (the program quit before its end).
    index.deleteAllSearchableItems();
    // This batch is never followed by finishIndexing, so the lookup stays absent.
    ASSERT_FALSE(indexBatch(index, {article("d-1", "f", "first"), article("d-2", "f", "second")}, "6"));
    EXPECT_EQ(lookups(), 0);
  }
  // The next run knows nothing of the rows it stored: it builds the lookup first.
  SearchableIndex next;
  // The new object finds stored rows but no lookup, so it builds the lookup before writing. d-1
  // then replaces its row, and the count stays 2.
  ASSERT_FALSE(indexBatch(next, {article("d-1", "f", "again")}, "7"));
  EXPECT_EQ(lookups(), 1);
  EXPECT_EQ(next.count(), 2);
  EXPECT_EQ(identifiers(next.search("again", 5)), QStringList{"d-1"});
  sqlite3_close(other);
}

TEST_F(SearchableIndexTest, AnUnwritableFolderIsAClearErrorNotACrash) {
  // A file where the folder should be stops even a user who may write anywhere.
  const QString blocker = makeTempFolder(QStringLiteral("blocked")) + "/file";
  QFile file(blocker);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  // The group folder would sit under a regular file, so it cannot be created.
  qputenv("TIDEWELL_APP_GROUP_DIR", (blocker + "/group").toUtf8());
  SearchableIndex index;
  // The index reports up front that it cannot index.
  EXPECT_FALSE(index.isIndexingAvailable());
  std::optional<Error> result;
  index.beginIndexBatch();
  index.indexSearchableItems({article("u-1", "f", "t")});
  index.endIndexBatch("1", [&](const std::optional<Error>& error) { result = error; });
  ASSERT_TRUE(result);
  EXPECT_EQ(result->domain, SearchableIndex::errorDomain());
  // The failure carries the CannotOpen code, not a generic one.
  EXPECT_EQ(result->code, SearchableIndex::CannotOpen);
  std::optional<Error> searchError;
  EXPECT_TRUE(index.search("t", 5, &searchError).empty());
  // A search on the unusable index returns nothing and reports an error through the pointer.
  EXPECT_TRUE(searchError);
}

}  // namespace
}  // namespace tidewell::test
