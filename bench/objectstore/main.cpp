// The object layer against the same queries written directly on the SQLite C API,
// on one generated store of a heavy user (600 feeds in 30 folders, 300,000
// articles). Prints one line per measure:
//   bench objectstore MEASURE: ours=V ms other=V ms ratio=R
// and the peak memory of the run against its 150 MB budget; then the peak memory of
// marking 10,000 articles read ten times on one long-lived context against a fresh
// context each time (each in a process of its own, --rounds same|fresh). The store is
// made by a separate process (--generate) so writing its content does not count here.

#include "bench/support/BenchMeasures.h"
#include "StoreGenerator.h"

#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/objectstore/PersistentStoreCoordinator.h"
#include "store/Channel.h"
#include "store/Item.h"
#include "store/TidewellDataModel.h"

#include <QCoreApplication>
#include <QProcess>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <sqlite3.h>
#include <sys/resource.h>

using namespace tidewell;
using bench::median;
using bench::peakMegabytes;

namespace {

// Timed runs per measure, whose medians are reported; two measures add an untimed warm-up before
// them, and the other two run one extra repetition and drop the first.
constexpr int kRepetitions = 9;
constexpr int kFeedsMarkedRead = 20;  // 20 feeds of 500 articles: 10,000 articles
constexpr int kRounds = 10;
constexpr int kFirstRoundsFeed = 401;  // feeds 401 to 600, which the timed measures leave alone

// A connection of the kind an application without our layer would hold.
class DirectStore {
 public:
  explicit DirectStore(const QString& path) {
    sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE, nullptr);
    exec("PRAGMA journal_mode = WAL");
    exec("PRAGMA synchronous = NORMAL");
    exec("PRAGMA foreign_keys = ON");
  }
  ~DirectStore() { sqlite3_close(db_); }
  void exec(const char* sql) { sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }
  // Any statement that fails to prepare ends the process, so callers use the result unchecked.
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "%s: %s\n", sql, sqlite3_errmsg(db_));
      std::exit(1);
    }
    return statement;
  }
  // Collects the first column of every result row as a 64-bit integer.
  std::vector<qint64> column(const char* sql) {
    std::vector<qint64> values;
    sqlite3_stmt* statement = prepare(sql);
    while (sqlite3_step(statement) == SQLITE_ROW) values.push_back(sqlite3_column_int64(statement, 0));
    sqlite3_finalize(statement);
    return values;
  }

 private:
  sqlite3* db_ = nullptr;
};

// The eager columns of an article row, as a list would show it.
const char* const kItemColumns =
    "\"_pk\", \"_opt\", \"identifier\", \"author\", \"created\", \"date\", \"guid\", \"related\", "
    "\"indexed\", "
    "\"unstarred\", \"type\", \"link\", \"modified\", \"poster\", \"read\", \"starred\", \"sync\", "
    "\"title\", "
    "\"previous\", \"engine\", \"item_channel\"";

// Reads a row's columns into values the way a caller would use them.
qint64 consumeRow(sqlite3_stmt* statement) {
  // Text columns are decoded to QString and their length added; every other column adds its
  // integer value, so NULL adds 0.
  qint64 checksum = 0;
  const int columns = sqlite3_column_count(statement);
  for (int i = 0; i < columns; ++i) {
    if (sqlite3_column_type(statement, i) == SQLITE_TEXT) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
      checksum += QString::fromUtf8(text, sqlite3_column_bytes(statement, i)).size();
    } else {
      checksum += sqlite3_column_int64(statement, i);
    }
  }
  return checksum;
}

// Per-repetition wall times in milliseconds, for the object layer and for the direct SQL.
struct Measure {
  const char* name;
  std::vector<double> ours, other;
};

// Wall time of `work` in milliseconds, with the fraction kept from the nanosecond count.
double timed(const std::function<void()>& work) {
  QElapsedTimer timer;
  timer.start();
  work();
  return double(timer.nsecsElapsed()) / 1e6;
}

// Passes the object as the format's single %@ argument, wrapped as a KeyValueObject pointer.
Predicate objectPredicate(const char* format, ManagedObject* object) {
  return Predicate::fromFormat(QString::fromLatin1(format), {QVariant::fromValue<KeyValueObject*>(object)});
}

// --- the four measures, ours and direct ---------------------------------------------

qint64 unreadCountsOurs(const QString& path) {
  // A coordinator is created and opened on every call, so this measure's time includes opening the
  // store; the direct counterpart opens its own connection in the same way.
  auto coordinator = std::make_shared<PersistentStoreCoordinator>(tidewellDataModel());
  if (auto error = coordinator->open(path)) {
    std::fprintf(stderr, "%s\n", qPrintable(error->message));
    std::exit(1);
  }
  ManagedObjectContext context(ManagedObjectContext::ConcurrencyType::PrivateQueue, coordinator);
  qint64 total = 0;
  context.performAndWait([&] {
    FetchRequest feeds = Channel::fetchRequest();
    feeds.predicate = Predicate::fromFormat(QStringLiteral("system == 0"));
    for (ManagedObject* feed : context.fetch(feeds)) {
      FetchRequest unread = Item::fetchRequest();
      // One count query per feed whose system flag is 0: unread articles whose sync value is below
      // 2.
      unread.predicate = objectPredicate("item_channel == %@ AND read == nil AND sync < 2", feed);
      total += context.count(unread);
    }
  });
  return total;
}

qint64 unreadCountsDirect(const QString& path) {
  DirectStore store(path);
  qint64 total = 0;
  const auto feeds = store.column("SELECT \"_pk\" FROM \"Channel\" WHERE \"system\" = 0");
  // One statement is prepared once and rebound for each feed; the reset lets it be stepped again.
  sqlite3_stmt* count = store.prepare(
      "SELECT COUNT(*) FROM \"Item\" WHERE \"item_channel\" = ? AND \"read\" IS NULL AND \"sync\" < 2");
  for (qint64 feed : feeds) {
    sqlite3_bind_int64(count, 1, feed);
    if (sqlite3_step(count) == SQLITE_ROW) total += sqlite3_column_int64(count, 0);
    sqlite3_reset(count);
  }
  sqlite3_finalize(count);
  return total;
}

// Each operation of ours runs on a context of its own, so no run inherits the objects
// of another: the lists on a main-queue context, as the view context reads them; the
// marking on a private one, as background operations write.
qint64 firstUnreadOurs(const std::shared_ptr<PersistentStoreCoordinator>& coordinator) {
  // A fresh main-queue context per call, destroyed on return together with every object it
  // fetched.
  ManagedObjectContext context(ManagedObjectContext::ConcurrencyType::MainQueue, coordinator);
  qint64 checksum = 0;
  context.performAndWait([&] {
    FetchRequest request = Item::fetchRequest();
    // The predicate, the order (date descending, then identifier ascending) and the limit of 100
    // match firstUnreadDirect's SQL.
    request.predicate = Predicate::fromFormat(QStringLiteral("sync < 2 AND read == nil"));
    request.sortDescriptors = {SortDescriptor(QStringLiteral("date"), false),
                               SortDescriptor(QStringLiteral("identifier"))};
    request.fetchLimit = 100;
    for (ManagedObject* object : context.fetch(request))
      checksum += static_cast<Item*>(object)->title().value_or(QString()).size();
  });
  return checksum;
}

qint64 firstUnreadDirect(DirectStore& store) {
  // Only the eager columns of kItemColumns are read, without the content. The checksum adds every
  // column, while the object side adds title lengths only, so the two totals differ and go only
  // into the sink.
  const QByteArray sql = QByteArray("SELECT ") + kItemColumns +
                         " FROM \"Item\" WHERE \"sync\" < 2 AND \"read\" IS NULL "
                         "ORDER BY \"date\" DESC, \"identifier\" LIMIT 100";
  sqlite3_stmt* statement = store.prepare(sql.constData());
  qint64 checksum = 0;
  while (sqlite3_step(statement) == SQLITE_ROW) checksum += consumeRow(statement);
  sqlite3_finalize(statement);
  return checksum;
}

// `feedRow` is the Channel primary key; objectForRow supplies the object that stands for that row
// in the predicate.
qint64 feedArticlesOurs(const std::shared_ptr<PersistentStoreCoordinator>& coordinator, qint64 feedRow) {
  ManagedObjectContext context(ManagedObjectContext::ConcurrencyType::MainQueue, coordinator);
  qint64 checksum = 0;
  context.performAndWait([&] {
    FetchRequest request = Item::fetchRequest();
    request.predicate =
        objectPredicate("item_channel == %@", context.objectForRow(Channel::entity(), feedRow));
    request.sortDescriptors = {SortDescriptor(QStringLiteral("date"), false),
                               SortDescriptor(QStringLiteral("identifier"))};
    for (ManagedObject* object : context.fetch(request))
      checksum += static_cast<Item*>(object)->title().value_or(QString()).size();
  });
  return checksum;
}

qint64 feedArticlesDirect(DirectStore& store, qint64 feedRow) {
  const QByteArray sql = QByteArray("SELECT ") + kItemColumns +
                         " FROM \"Item\" WHERE \"item_channel\" = ? ORDER BY \"date\" DESC, \"identifier\"";
  sqlite3_stmt* statement = store.prepare(sql.constData());
  sqlite3_bind_int64(statement, 1, feedRow);
  qint64 checksum = 0;
  while (sqlite3_step(statement) == SQLITE_ROW) checksum += consumeRow(statement);
  sqlite3_finalize(statement);
  return checksum;
}

// Every marking context, the fresh ones and the long-lived one, gets the PropertyObjectTrump merge
// policy.
std::unique_ptr<ManagedObjectContext> backgroundContext(const std::shared_ptr<PersistentStoreCoordinator>& coordinator) {
  auto context = std::make_unique<ManagedObjectContext>(ManagedObjectContext::ConcurrencyType::PrivateQueue, coordinator);
  context->setMergePolicy(ManagedObjectContext::MergePolicy::PropertyObjectTrump);
  return context;
}

// Turns the feed keys into Channel objects, fetches their unread articles, gives them all one
// timestamp and saves once. The count is of objects fetched and changed; a failed save is printed
// and that count is still returned.
qint64 markReadIn(ManagedObjectContext& context, const QVariantList& feedRows) {
  qint64 marked = 0;
  context.performAndWait([&] {
    QVariantList feeds;
    for (const QVariant& row : feedRows)
      feeds << QVariant::fromValue<KeyValueObject*>(
          context.objectForRow(Channel::entity(), row.toLongLong()));
    FetchRequest request = Item::fetchRequest();
    request.predicate =
        Predicate::fromFormat(QStringLiteral("item_channel IN %@ AND read == nil"), {QVariant(feeds)});
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (ManagedObject* object : context.fetch(request)) {
      static_cast<Item*>(object)->setRead(now);
      ++marked;
    }
    if (auto error = context.save()) std::fprintf(stderr, "save: %s\n", qPrintable(error->message));
  });
  return marked;
}

qint64 markReadOurs(const std::shared_ptr<PersistentStoreCoordinator>& coordinator,
                    const QVariantList& feedRows) {
  // The context is a temporary destroyed at the end of this statement, so every call starts empty.
  return markReadIn(*backgroundContext(coordinator), feedRows);
}

qint64 markReadDirect(DirectStore& store, const QVariantList& feedRows) {
  // The feed keys are joined by commas and written into the SQL text.
  QByteArray list;
  for (const QVariant& row : feedRows)
    list += (list.isEmpty() ? "" : ",") + QByteArray::number(row.toLongLong());
  // BEGIN IMMEDIATE takes the write lock at once, and the select and all the updates commit
  // together, as the object side saves once.
  store.exec("BEGIN IMMEDIATE");
  const QByteArray select =
      "SELECT \"_pk\" FROM \"Item\" WHERE \"item_channel\" IN (" + list + ") AND \"read\" IS NULL";
  const auto rows = store.column(select.constData());
  sqlite3_stmt* update =
      store.prepare("UPDATE \"Item\" SET \"read\" = ?, \"_opt\" = \"_opt\" + 1 WHERE \"_pk\" = ?");
  // The read date is stored as integer milliseconds since the epoch, and one update is stepped per
  // article.
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  for (qint64 row : rows) {
    sqlite3_bind_int64(update, 1, now);
    sqlite3_bind_int64(update, 2, row);
    sqlite3_step(update);
    sqlite3_reset(update);
  }
  sqlite3_finalize(update);
  store.exec("COMMIT");
  return qint64(rows.size());
}

// Puts the articles of the feeds back to unread, untimed, so every repetition marks
// as many.
void markUnread(DirectStore& store, const QByteArray& unreadRows) {
  store.exec(
      QByteArray("UPDATE \"Item\" SET \"read\" = NULL WHERE \"_pk\" IN (" + unreadRows + ")").constData());
}

// Returns the comma-joined keys of the articles in these feeds that are unread right now, taken
// before a reset so markUnread can later make exactly these unread again.
QByteArray unreadRowList(DirectStore& store, const QVariantList& feedRows) {
  QByteArray list;
  for (const QVariant& row : feedRows)
    list += (list.isEmpty() ? "" : ",") + QByteArray::number(row.toLongLong());
  QByteArray rows;
  for (qint64 row : store.column(
           ("SELECT \"_pk\" FROM \"Item\" WHERE \"item_channel\" IN (" + list + ") AND \"read\" IS NULL")
               .constData()))
    rows += (rows.isEmpty() ? "" : ",") + QByteArray::number(row);
  return rows;
}

// Marks 10,000 articles read ten times, other articles each round (100,000 in all, as
// a context living for weeks meets ever new rows), on one long-lived context or on a
// fresh context each round, and answers the peak memory of the process. The store is
// left as it was.
double markReadRounds(const QString& path, bool sameContext) {
  // Its own coordinator and connection, since this runs alone in a child process.
  auto coordinator = std::make_shared<PersistentStoreCoordinator>(tidewellDataModel());
  if (auto error = coordinator->open(path)) {
    std::fprintf(stderr, "%s\n", qPrintable(error->message));
    std::exit(1);
  }
  DirectStore direct(path);
  QVariantList allFeeds;
  QByteArray allFeedList;
  // 10 rounds of 20 feeds starting at 401 cover feeds 401 to 600; the timed mark-read measure
  // reaches feed 400 at most.
  for (int f = 0; f < kRounds * kFeedsMarkedRead; ++f) {
    allFeeds << qint64(kFirstRoundsFeed + f);
    allFeedList += (allFeedList.isEmpty() ? "" : ",") + QByteArray::number(kFirstRoundsFeed + f);
  }
  // The originally unread rows are saved, then all 100,000 articles are made unread so every round
  // finds 10,000 to mark.
  const QByteArray originallyUnread = unreadRowList(direct, allFeeds);
  direct.exec(("UPDATE \"Item\" SET \"read\" = NULL WHERE \"item_channel\" IN (" + allFeedList + ")").constData());
  // Null in fresh mode, which makes each round go through markReadOurs and a context of its own.
  std::unique_ptr<ManagedObjectContext> longLived = sameContext ? backgroundContext(coordinator) : nullptr;
  for (int round = 0; round < kRounds; ++round) {
    // Round r takes feeds 401 + 20r to 420 + 20r, so no two rounds mark the same articles.
    const QVariantList feeds = allFeeds.mid(round * kFeedsMarkedRead, kFeedsMarkedRead);
    const qint64 marked = longLived ? markReadIn(*longLived, feeds) : markReadOurs(coordinator, feeds);
    // Each round should mark 20 feeds of 500 articles; any other count is only printed.
    if (marked != qint64(kFeedsMarkedRead) * 500) std::fprintf(stderr, "round %d marked %lld\n", round, marked);
  }
  // Peak memory is read before the long-lived context is destroyed.
  const double peak = peakMegabytes();
  longLived.reset();
  // Restores the generator's state: every article gets a read date one day after its date, then
  // the ones that were unread become unread again.
  direct.exec(
      ("UPDATE \"Item\" SET \"read\" = \"date\" + 86400000 WHERE \"item_channel\" IN (" + allFeedList + ")").constData());
  markUnread(direct, originallyUnread);
  return peak;
}

// Peak memory is per process, so each way of running the rounds gets one of its own.
double markReadRoundsInChild(const QString& path, const QString& mode) {
  // Runs this same program with --store and --rounds; its stderr is forwarded and its stdout,
  // which holds only the peak number, is parsed.
  QProcess child;
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--store"), path, QStringLiteral("--rounds"), mode});
  // Waits without a time limit; on a failed or nonzero exit, 0 is returned.
  if (!child.waitForFinished(-1) || child.exitCode() != 0) {
    std::fprintf(stderr, "the %s rounds failed\n", qPrintable(mode));
    return 0;
  }
  return child.readAllStandardOutput().trimmed().toDouble();
}

void report(const Measure& measure) {
  // Medians of each side; the ratio is ours over direct, and 0 when the direct median is 0.
  const double ours = median(measure.ours);
  const double other = median(measure.other);
  std::printf("bench objectstore %s: ours=%.2f ms other=%.2f ms ratio=%.2f\n", measure.name, ours, other,
              other > 0 ? ours / other : 0.0);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const QStringList arguments = application.arguments();
  // indexOf must be above 0 because index 0 is the program itself; --generate uses the default
  // StoreShape.
  const int generateAt = int(arguments.indexOf(QStringLiteral("--generate")));
  if (generateAt > 0 && generateAt + 1 < arguments.size())
    return bench::generateStore(arguments.at(generateAt + 1), {}) ? 0 : 1;
  const int storeAt = int(arguments.indexOf(QStringLiteral("--store")));
  // The store must already exist, since DirectStore does not create files.
  if (storeAt <= 0 || storeAt + 1 >= arguments.size() || !QFileInfo::exists(arguments.at(storeAt + 1))) {
    std::fprintf(stderr, "usage: objectstorebench --generate PATH | --store PATH [--measure NAME]\n");
    return 2;
  }
  const QString path = arguments.at(storeAt + 1);
  // Called before any coordinator or context is made, in the --rounds child as well.
  registerEntityClasses();
  const int roundsAt = int(arguments.indexOf(QStringLiteral("--rounds")));
  if (roundsAt > 0 && roundsAt + 1 < arguments.size()) {
    // Child mode prints only the peak, which markReadRoundsInChild reads back.
    std::printf("%.1f\n", markReadRounds(path, arguments.at(roundsAt + 1) == QLatin1String("same")));
    return 0;
  }
  const int onlyAt = int(arguments.indexOf(QStringLiteral("--measure")));
  // Without --measure, every measure runs; with it, only the one whose name matches.
  const QString only = onlyAt > 0 && onlyAt + 1 < arguments.size() ? arguments.at(onlyAt + 1) : QString();
  const auto wanted = [&only](const Measure& measure) {
    return only.isEmpty() || only == QLatin1String(measure.name);
  };

  Measure unreadCounts{"unread-counts", {}, {}};
  Measure firstUnread{"first-100-unread", {}, {}};
  Measure feedArticles{"feed-500", {}, {}};
  Measure markRead{"mark-10k-read", {}, {}};

  // One coordinator shared by the list and marking measures; unread-counts opens its own on every
  // call.
  auto coordinator = std::make_shared<PersistentStoreCoordinator>(tidewellDataModel());
  if (auto error = coordinator->open(path)) {
    std::fprintf(stderr, "%s\n", qPrintable(error->message));
    return 1;
  }
  DirectStore direct(path);
  // Every checksum is added here and tested once at the end, so the results of each run are used.
  qint64 sink = 0;

  // One warm-up of each, so both sides start from the same page cache.
  if (wanted(unreadCounts)) {
    // Untimed warm-up of both sides; after it, each repetition times ours, then direct.
    sink += unreadCountsOurs(path) + unreadCountsDirect(path);
    for (int repetition = 0; repetition < kRepetitions; ++repetition) {
      unreadCounts.ours.push_back(timed([&] { sink += unreadCountsOurs(path); }));
      unreadCounts.other.push_back(timed([&] { sink += unreadCountsDirect(path); }));
    }
    report(unreadCounts);
  }

  if (wanted(firstUnread)) {
    sink += firstUnreadOurs(coordinator) + firstUnreadDirect(direct);
    for (int repetition = 0; repetition < kRepetitions; ++repetition) {
      firstUnread.ours.push_back(timed([&] { sink += firstUnreadOurs(coordinator); }));
      firstUnread.other.push_back(timed([&] { sink += firstUnreadDirect(direct); }));
    }
    report(firstUnread);
  }

  if (wanted(feedArticles)) {
    for (int repetition = 0; repetition <= kRepetitions; ++repetition) {
      // Repetitions 0 to 9 read feeds 1, 38, 75 up to 334, a different feed of 500 articles each
      // time.
      const qint64 feed = 1 + repetition * 37;
      const double ours = timed([&] { sink += feedArticlesOurs(coordinator, feed); });
      const double other = timed([&] { sink += feedArticlesDirect(direct, feed); });
      if (repetition == 0) continue;  // warm-up
      feedArticles.ours.push_back(ours);
      feedArticles.other.push_back(other);
    }
    report(feedArticles);
  }

  if (wanted(markRead)) {
    for (int repetition = 0; repetition <= kRepetitions; ++repetition) {
      QVariantList oursFeeds, otherFeeds;
      for (int f = 0; f < kFeedsMarkedRead; ++f) {
        // Repetition r gives ours feeds 40r + 1 to 40r + 20 and direct the next 20, so the sides
        // never share articles; r = 9 ends at feed 400.
        oursFeeds << qint64(1 + repetition * 2 * kFeedsMarkedRead + f);
        otherFeeds << qint64(1 + (repetition * 2 + 1) * kFeedsMarkedRead + f);
      }
      // Every feed holds 500 articles; unread them all first so each side marks 10,000.
      const QByteArray oursRows = unreadRowList(direct, oursFeeds);
      const QByteArray otherRows = unreadRowList(direct, otherFeeds);
      // One update makes the articles of both sides' 40 feeds unread, with the keys passed as a
      // JSON array.
      direct.exec(
          ("UPDATE \"Item\" SET \"read\" = NULL WHERE \"item_channel\" IN (SELECT value FROM json_each('[" +
           QVariant(oursFeeds).toStringList().join(',').toLatin1() + "," +
           QVariant(otherFeeds).toStringList().join(',').toLatin1() + "]'))")
              .constData());
      // Each side starts from an empty write-ahead log, so neither pays for the
      // checkpoint of the untimed resets.
      const auto settle = [&direct] { direct.exec("PRAGMA wal_checkpoint(TRUNCATE)"); };
      qint64 oursMarked = 0, otherMarked = 0;
      // The log is emptied before each side is timed.
      settle();
      const double ours = timed([&] { oursMarked = markReadOurs(coordinator, oursFeeds); });
      settle();
      const double other = timed([&] { otherMarked = markReadDirect(direct, otherFeeds); });
      // A mismatch is only printed; both times are still kept.
      if (oursMarked != otherMarked)
        std::fprintf(stderr, "marked %lld against %lld\n", oursMarked, otherMarked);
      // Leave the store as generated: the articles that were unread stay unread, the
      // others get a read date again.
      direct.exec(
          ("UPDATE \"Item\" SET \"read\" = \"date\" + 86400000 WHERE \"item_channel\" IN (SELECT value FROM "
           "json_each('[" +
           QVariant(oursFeeds).toStringList().join(',').toLatin1() + "," +
           QVariant(otherFeeds).toStringList().join(',').toLatin1() + "]'))")
              .constData());
      // Runs after the read dates are restored, so the originally unread articles end up unread
      // again.
      markUnread(direct, oursRows);
      markUnread(direct, otherRows);
      // The warm-up repetition restores the store too before it is dropped.
      if (repetition == 0) continue;  // warm-up
      markRead.ours.push_back(ours);
      markRead.other.push_back(other);
    }
    report(markRead);
  }

  // Peak memory of this process across every measure that ran, read before the child processes
  // start.
  const double peak = peakMegabytes();
  if (sink == 42) std::fprintf(stderr, "unlikely checksum\n");

  // In this line "ours" is the peak with one long-lived context and "other" the peak with a fresh
  // context each round, each from a process of its own.
  if (only.isEmpty() || only == QLatin1String("mark-10k-read-x10-same-context")) {
    const double same = markReadRoundsInChild(path, QStringLiteral("same"));
    const double fresh = markReadRoundsInChild(path, QStringLiteral("fresh"));
    std::printf("bench objectstore mark-10k-read-x10-same-context: ours=%.1f MB other=%.1f MB ratio=%.2f\n", same,
                fresh, fresh > 0 ? same / fresh : 0.0);
  }
  // The process peak is set against a fixed budget of 150 MB.
  std::printf("bench objectstore peak-memory: ours=%.1f MB other=150.0 MB ratio=%.2f\n", peak, peak / 150.0);
  return 0;
}
