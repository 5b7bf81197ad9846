// The search index against a bare FTS5 table on the generated store of a heavy user
// (300,000 articles): indexing every article through the index's batch calls against
// inserting the same texts in the same batches; one common word's first 50 hits with
// titles against the same query written directly; and the index's size on disk
// against the store's. Prints one line per measure:
//   bench search MEASURE: ours=V UNIT other=V UNIT ratio=R

#include "../objectstore/StoreGenerator.h"
#include "bench/support/BenchMeasures.h"
#include "bench/support/BenchStoreArticles.h"
#include "platform/searchindex/SearchableIndex.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <sqlite3.h>

using namespace tidewell;

namespace {

// Both indexing paths commit in groups of this size so their transactions line up; with 300,000
// articles that makes 2,971 groups, the last holding 300,000 − 2,970 × 101 = 30 items.
constexpr int kBatch = 101;
// Rounds per query measure; with 9 rounds the median is the fifth time after sorting.
constexpr int kRepetitions = 9;
const char* const kWord = "storm";

// Copies each slice into its own vector and brackets it with begin/endIndexBatch, handing the
// position of the slice's last item as the end value (the first slice ends with "100").
// finishIndexing is inside the timed span, so work the index leaves until then is counted too.
double indexOurs(const std::vector<SearchableItem>& items, SearchableIndex& index) {
  QElapsedTimer timer;
  timer.start();
  for (size_t start = 0; start < items.size(); start += kBatch) {
    const std::vector<SearchableItem> batch(
        items.begin() + qsizetype(start), items.begin() + qsizetype(std::min(items.size(), start + kBatch)));
    index.beginIndexBatch();
    index.indexSearchableItems(batch);
    index.endIndexBatch(QByteArray::number(qsizetype(start + batch.size() - 1)));
  }
  index.finishIndexing();
  return double(timer.nsecsElapsed()) / 1e6;
}

// SQLITE_TRANSIENT makes SQLite copy the bytes during the call, which is needed because `bytes` is
// destroyed when this function returns.
void bind(sqlite3_stmt* statement, int column, const QString& text) {
  const QByteArray bytes = text.toUtf8();
  sqlite3_bind_text(statement, column, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
}

// The journal settings and the four-column FTS5 table are created before the timer starts, so only
// the inserts are measured; the columns match the attributes the index receives.
double indexFloor(const std::vector<SearchableItem>& items, sqlite3* db) {
  sqlite3_exec(db,
               "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; CREATE VIRTUAL TABLE t USING "
               "fts5(title, contentDescription, authorNames, containerTitle)",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?, ?, ?)", -1, &insert, nullptr);
  QElapsedTimer timer;
  timer.start();
  for (size_t start = 0; start < items.size(); start += kBatch) {
    // One BEGIN IMMEDIATE and COMMIT per slice, matching the index's batches.
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (size_t i = start; i < std::min(items.size(), start + kBatch); ++i) {
      const SearchableItemAttributeSet& attributes = items[i].attributeSet;
      bind(insert, 1, attributes.title);
      // Absent optional attributes become empty text, and the author names are joined with
      // newlines into one column.
      bind(insert, 2, attributes.contentDescription.value_or(QString()));
      bind(insert, 3, attributes.authorNames.join('\n'));
      bind(insert, 4, attributes.containerTitle.value_or(QString()));
      sqlite3_step(insert);
      // Resetting lets the one prepared statement be reused for every row; all four parameters are
      // bound again before each step.
      sqlite3_reset(insert);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  sqlite3_finalize(insert);
  return double(timer.nsecsElapsed()) / 1e6;
}

template <typename Work>
double median(Work work) {
  return bench::medianMilliseconds(kRepetitions, work);
}

// The ratio is ours divided by other, printed as 0 when other is 0; for example, 120 ms against 80
// ms prints ratio=1.50.
void line(const char* measure, double ours, double other, const char* unit) {
  std::printf("bench search %s: ours=%.2f %s other=%.2f %s ratio=%.2f\n", measure, ours, unit, other, unit,
              other > 0 ? ours / other : 0.0);
}

qint64 sizeOnDisk(const QString& path) {
  // The main file plus its WAL file; QFileInfo reports 0 for a file that does not exist, so a
  // database without a WAL file counts only the main file.
  return QFileInfo(path).size() + QFileInfo(path + "-wal").size();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const QStringList arguments = application.arguments();
  // indexOf gives -1 when the flag is absent, and the test for more than 0 also excludes the
  // program name; a path must follow the flag, and an optional article count may follow the path.
  const int generateAt = int(arguments.indexOf(QStringLiteral("--generate")));
  if (generateAt > 0 && generateAt + 1 < arguments.size()) {
    bench::StoreShape shape;
    if (generateAt + 2 < arguments.size()) shape.articles = arguments.at(generateAt + 2).toInt();
    return bench::generateStore(arguments.at(generateAt + 1), shape) ? 0 : 1;
  }
  const int storeAt = int(arguments.indexOf(QStringLiteral("--store")));
  if (storeAt <= 0 || storeAt + 1 >= arguments.size()) {
    std::fprintf(stderr, "usage: searchbench --generate PATH [ARTICLES] | --store PATH\n");
    return 2;
  }
  const QString store = arguments.at(storeAt + 1);
  const std::vector<SearchableItem> items = bench::readStoreArticles(store);
  // An empty list means the store could not be read or holds no articles.
  if (items.empty()) return 1;

  QTemporaryDir folder;
  // Set before the SearchableIndex is built; the floor database goes in the same temporary folder,
  // which is removed when `folder` goes out of scope.
  qputenv("TIDEWELL_APP_GROUP_DIR", folder.path().toUtf8());
  SearchableIndex index;
  const double oursIndexing = indexOurs(items, index);
  sqlite3* floor = nullptr;
  sqlite3_open(QFile::encodeName(folder.path() + "/floor.sqlite").constData(), &floor);
  const double floorIndexing = indexFloor(items, floor);
  line("index-all", oursIndexing, floorIndexing, "ms");

  const double oursQuery = median([&] {
    const auto hits = index.search(QString::fromLatin1(kWord), 50);
    // A shortfall is reported, but the round is still timed.
    if (hits.size() != 50) std::fprintf(stderr, "only %zu hits\n", hits.size());
  });
  sqlite3_stmt* query = nullptr;
  // Orders by FTS5 rank and keeps 50 titles, the same amount of work as the index's 50 hits with
  // titles.
  sqlite3_prepare_v2(floor, "SELECT title FROM t WHERE t MATCH ? ORDER BY rank LIMIT 50", -1, &query,
                     nullptr);
  const double floorQuery = median([&] {
    // SQLITE_STATIC is enough here because kWord is a string literal that lasts for the whole
    // program.
    sqlite3_bind_text(query, 1, kWord, -1, SQLITE_STATIC);
    QStringList titles;
    while (sqlite3_step(query) == SQLITE_ROW)
      titles << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(query, 0)));
    // The reset lets the next round run the same statement again.
    sqlite3_reset(query);
  });
  sqlite3_finalize(query);
  sqlite3_close(floor);
  line("query-word", oursQuery, floorQuery, "ms");

  const QString indexPath = SearchableIndex::pathForName(SearchableIndex::defaultName());
  // Sizes are read after both timed phases, in megabytes of 1,000,000 bytes.
  line("index-size", double(sizeOnDisk(indexPath)) / 1e6, double(sizeOnDisk(store)) / 1e6, "MB");
  return 0;
}
