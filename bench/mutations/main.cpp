// Local changes through the front door against the same change written directly with
// the SQLite C API, on a copy of the objectstore benchmark's generated store (600
// feeds, 300,000 articles, half unread) that the environment names as the program's
// store. Prints one line per measure:
//   bench mutations MEASURE: ours=V ms other=V ms ratio=R
// then the longest gap between two ticks of the main queue while ours ran, and the
// peak memory of the process. bench/scripts/mutations.sh makes the copy.
//
// The direct change runs first, then the store is put back (untimed) and ours runs.

#include "mutations/FeedsDragAndDropOperation.h"
#include "mutations/MutationManager.h"
#include "mutations/MutationSortOperation.h"
#include "mutations/MutationSystemDataCheckOperation.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "refresh/SyncManager.h"
#include "store/Category.h"
#include "store/Channel.h"
#include "store/CoreDataStackManager.h"
#include "store/Settings.h"
#include "store/StoragePredicates.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <vector>

#include <sqlite3.h>
#include <sys/resource.h>

using namespace tidewell;

namespace {

// The count each deleted feed is topped up to before the delete measures, so both deletes remove
// feeds of at least this size.
constexpr int kArticlesOfDeletedFeed = 5000;
// The feeds the measures use: 1 and 2 are deleted, 3 and 4 are moved.
constexpr qint64 kDirectDeletedFeed = 1, kOursDeletedFeed = 2, kDirectMovedFeed = 3, kOursMovedFeed = 4;

// A single read-write connection to the program's store. Any failed open, exec or prepare ends the
// process with status 1 through fail.
class DirectStore {
 public:
  explicit DirectStore(const QString& path) {
    if (sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) fail(path);
    exec("PRAGMA journal_mode = WAL");
    exec("PRAGMA synchronous = NORMAL");
    // Lets statements wait up to 10 s while the program's own connection holds a lock, instead of
    // failing at once with SQLITE_BUSY.
    sqlite3_busy_timeout(db_, 10000);
  }
  ~DirectStore() { sqlite3_close(db_); }
  void exec(const QString& sql) {
    if (sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK) fail(sql);
  }
  // Returns the first column of the first row, or -1 when the query yields no row.
  qint64 scalar(const QString& sql) {
    sqlite3_stmt* statement = prepare(sql);
    const qint64 value = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
    sqlite3_finalize(statement);
    return value;
  }
  // True only when a row exists and its first column is NULL; no row gives false.
  bool isNull(const QString& sql) {
    sqlite3_stmt* statement = prepare(sql);
    const bool null = sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_type(statement, 0) == SQLITE_NULL;
    sqlite3_finalize(statement);
    return null;
  }
  std::vector<qint64> column(const QString& sql) {
    std::vector<qint64> values;
    sqlite3_stmt* statement = prepare(sql);
    while (sqlite3_step(statement) == SQLITE_ROW) values.push_back(sqlite3_column_int64(statement, 0));
    sqlite3_finalize(statement);
    return values;
  }
  // The caller owns the returned statement and must finalize it.
  sqlite3_stmt* prepare(const QString& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK) fail(sql);
    return statement;
  }

 private:
  [[noreturn]] void fail(const QString& what) {
    // Prints the failing SQL or path, with the connection's message when a connection exists.
    std::fprintf(stderr, "mutationsbench: %s: %s\n", qPrintable(what), db_ ? sqlite3_errmsg(db_) : "");
    std::exit(1);
  }
  sqlite3* db_ = nullptr;
};

// The longest time between two ticks of the main queue while a measure runs.
class MainQueueWatch {
 public:
  // A 1 ms precise timer that fires only when the main queue gets to run its events. A long gap
  // between ticks therefore means the queue was held up.
  MainQueueWatch() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    timer_.start();
  }
  // Call right before a measure. Restarting the clock with last_ at 0 makes the first gap count
  // from the reset, not from the last tick of earlier work.
  void reset() {
    clock_.restart();
    last_ = 0;
    longest_ = 0;
  }
  double longestMs() const { return double(longest_) / 1e6; }
  // Runs the main queue until the condition holds.
  void runUntil(const std::function<bool()>& done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
  }

 private:
  // Keeps the largest interval between consecutive ticks. For example, ticks at 3 ms and 48 ms
  // make longest_ at least 45 ms.
  void tick() {
    const qint64 now = clock_.nsecsElapsed();
    longest_ = std::max(longest_, now - last_);
    last_ = now;
  }
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = 0;
  qint64 longest_ = 0;
};

double timed(const std::function<void()>& work) {
  QElapsedTimer timer;
  timer.start();
  work();
  return double(timer.nsecsElapsed()) / 1e6;
}

void print(const char* measure, double ours, double other) {
  // The divisor is floored at 0.001 ms, so a direct time that rounds to zero still gives a finite
  // ratio.
  std::printf("bench mutations %s: ours=%.1f ms other=%.1f ms ratio=%.3f\n", measure, ours, other,
              ours / std::max(other, 0.001));
  // Flushed so each measure's line is out before the next measure starts, even when stdout is a
  // pipe.
  std::fflush(stdout);
}

// Joins row ids for an IN list; for example, {4, 9, 12} gives "4,9,12".
QString list(const std::vector<qint64>& rows) {
  QStringList texts;
  for (qint64 row : rows) texts << QString::number(row);
  return texts.join(u',');
}

// Gives the two deleted feeds 5,000 articles each (with their media) from other feeds.
void prepareDeletedFeeds(DirectStore& store) {
  // Tops each deleted feed up with the lowest-_pk articles of feeds numbered above 10, so the four
  // measure feeds are never drawn from. For example, a feed holding 1,200 articles receives 3,800.
  // Articles given to feed 1 no longer match item_channel > 10, so feed 2 gets different ones.
  for (const qint64 feed : {kDirectDeletedFeed, kOursDeletedFeed}) {
    const qint64 have = store.scalar(QStringLiteral("SELECT COUNT(*) FROM \"Item\" WHERE \"item_channel\" = %1").arg(feed));
    if (have >= kArticlesOfDeletedFeed) continue;
    store.exec(QStringLiteral("UPDATE \"Item\" SET \"item_channel\" = %1 WHERE \"_pk\" IN (SELECT \"_pk\" FROM \"Item\" "
                              "WHERE \"item_channel\" > 10 ORDER BY \"_pk\" LIMIT %2)")
                   .arg(feed)
                   .arg(kArticlesOfDeletedFeed - have));
  }
}

// --- mark-all-read -------------------------------------------------------------------

double markAllReadDirect(DirectStore& store) {
  // One transaction, with one timestamp used both as the modified stamp and the read stamp.
  return timed([&] {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    store.exec(QStringLiteral("BEGIN"));
    // Marks as read the feeds that still have unread articles, clears their counters and turns
    // sync 1 into 0.
    store.exec(QStringLiteral("UPDATE \"Channel\" SET \"modified\" = %1, \"read\" = %1, \"unread\" = NULL, "
                              "\"sync\" = CASE WHEN \"sync\" = 1 THEN 0 ELSE \"sync\" END WHERE \"system\" = 0 AND "
                              "\"_pk\" IN (SELECT DISTINCT \"item_channel\" FROM \"Item\" WHERE \"read\" IS NULL)")
                   .arg(now));
    store.exec(QStringLiteral("UPDATE \"Item\" SET \"modified\" = %1, \"read\" = %1 WHERE \"read\" IS NULL OR \"sync\" = 0")
                   .arg(now));
    // Recounts the Unread Items smart list. NULLIF stores NULL rather than 0, which is the same
    // state markAllReadOurs waits for.
    store.exec(QStringLiteral("UPDATE \"Channel\" SET \"unread\" = NULLIF((SELECT COUNT(*) FROM \"Item\" WHERE "
                              "\"read\" IS NULL AND \"sync\" < 2), 0) WHERE \"system\" = 1 AND \"guid\" = 'Unread Items'"));
    store.exec(QStringLiteral("COMMIT"));
  });
}

// Puts read back to NULL for the recorded rows, in chunks of 10,000 inside one transaction, to
// keep each statement's text bounded. For example, 150,000 rows take 15 UPDATEs. Only read and the
// smart list's counter are put back.
void restoreUnread(DirectStore& store, const std::vector<qint64>& unread) {
  store.exec(QStringLiteral("BEGIN"));
  for (size_t first = 0; first < unread.size(); first += 10000) {
    const std::vector<qint64> chunk(unread.begin() + qsizetype(first),
                                    unread.begin() + qsizetype(std::min(unread.size(), first + 10000)));
    store.exec(QStringLiteral("UPDATE \"Item\" SET \"read\" = NULL WHERE \"_pk\" IN (%1)").arg(list(chunk)));
  }
  store.exec(QStringLiteral("UPDATE \"Channel\" SET \"unread\" = %1 WHERE \"guid\" = 'Unread Items'").arg(unread.size()));
  store.exec(QStringLiteral("COMMIT"));
}

double markAllReadOurs(DirectStore& store, MainQueueWatch& watch) {
  ManagedObjectContext& view = *CoreDataStackManager::shared().managedObjectContext();
  // Refreshes the view context first, because the direct run changed rows behind it.
  view.refreshAllObjects();
  Channel* unreadItems = nullptr;
  for (ManagedObject* row : view.fetch(FetchRequest(Channel::entity(), Predicate::fromFormat(
                                                                           QStringLiteral("guid == 'Unread Items'")))))
    unreadItems = qobject_cast<Channel*>(row);
  std::atomic<bool> done{false};
  watch.reset();
  return timed([&] {
    MutationManager::shared().markAllRead(unreadItems, [&] { done = true; });
    // Until the counters are current: the smart list's recount has stored its 0.
    watch.runUntil([&] {
      // The timing ends only after the completion has run and the smart list's counter reads NULL
      // in the store.
      return done.load() &&
             store.isNull(QStringLiteral("SELECT \"unread\" FROM \"Channel\" WHERE \"guid\" = 'Unread Items'"));
    });
  });
}

// --- delete-feed-5000 ----------------------------------------------------------------

double deleteFeedDirect(DirectStore& store) {
  return timed([&] {
    store.exec(QStringLiteral("BEGIN"));
    // Media go before items, because the subquery finds them through their items. Deleting the
    // items first would leave it matching nothing.
    store.exec(QStringLiteral("DELETE FROM \"Media\" WHERE \"media_item\" IN (SELECT \"_pk\" FROM \"Item\" WHERE "
                              "\"item_channel\" = %1)")
                   .arg(kDirectDeletedFeed));
    store.exec(QStringLiteral("DELETE FROM \"Item\" WHERE \"item_channel\" = %1").arg(kDirectDeletedFeed));
    store.exec(QStringLiteral("DELETE FROM \"Channel\" WHERE \"_pk\" = %1").arg(kDirectDeletedFeed));
    store.exec(QStringLiteral("COMMIT"));
  });
}

// Builds the object URI from the store identifier, entity name and row, for example .../Channel/p2
// for row 2, and returns that object from the view context.
ManagedObject* viewObject(const QString& entity, qint64 row) {
  return CoreDataStackManager::shared().managedObjectContext()->existingObject(
      *CoreDataStackManager::shared().persistentContainer()->objectIDForURI(
          QStringLiteral("x-coredata://%1/%2/p%3")
              .arg(CoreDataStackManager::shared().persistentContainer()->storeIdentifier(), entity)
              .arg(row)));
}

double deleteFeedOurs(MainQueueWatch& watch) {
  auto* feed = qobject_cast<Channel*>(viewObject(Channel::entity(), kOursDeletedFeed));
  watch.reset();
  return timed([&] {
    MutationManager::shared().deleteFeed(*feed);
    // Counts as done only once the service queue has no operations left, including any the delete
    // queued in turn.
    watch.runUntil([] { return SyncManager::shared().serviceQueue().operationCount() == 0; });
  });
}

// --- move-feed -----------------------------------------------------------------------

// Moves the feed to the front of the next folder and numbers both folders' feeds.
double moveFeedDirect(DirectStore& store) {
  const qint64 from = store.scalar(QStringLiteral("SELECT \"channel_category\" FROM \"Channel\" WHERE \"_pk\" = %1").arg(kDirectMovedFeed));
  // The next folder, wrapping around: folder 7 gives 8, and folder 30 gives 1.
  const qint64 to = from % 30 + 1;
  return timed([&] {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    store.exec(QStringLiteral("BEGIN"));
    store.exec(QStringLiteral("UPDATE \"Channel\" SET \"channel_category\" = %1, \"modified\" = %2 WHERE \"_pk\" = %3")
                   .arg(to)
                   .arg(now)
                   .arg(kDirectMovedFeed));
    // Prepared once and reset after each step, so the bindings are reused for every feed.
    sqlite3_stmt* number = store.prepare(
        QStringLiteral("UPDATE \"Channel\" SET \"position\" = ?, \"modified\" = ?, \"sync\" = CASE WHEN \"sync\" = 1 "
                       "THEN 0 ELSE \"sync\" END WHERE \"_pk\" = ?"));
    // In the target folder, ORDER BY "_pk" = moved DESC puts the moved feed first, then the rest
    // by position and title, numbered from 0. The old folder no longer holds the feed and is
    // simply renumbered.
    for (const qint64 folder : {to, from}) {
      const std::vector<qint64> feeds = store.column(
          QStringLiteral("SELECT \"_pk\" FROM \"Channel\" WHERE \"channel_category\" = %1 ORDER BY \"_pk\" = %2 DESC, "
                         "\"position\", \"title\"")
              .arg(folder)
              .arg(kDirectMovedFeed));
      qint64 position = 0;
      for (const qint64 feed : feeds) {
        sqlite3_bind_int64(number, 1, position++);
        sqlite3_bind_int64(number, 2, now);
        sqlite3_bind_int64(number, 3, feed);
        sqlite3_step(number);
        sqlite3_reset(number);
      }
    }
    sqlite3_finalize(number);
    store.exec(QStringLiteral("COMMIT"));
  });
}

// Queues the drop of the feed at index 0 of the next folder and a sort of its old folder. The
// timing ends when both completions have raised the counter to 2.
double moveFeedOurs(MainQueueWatch& watch) {
  auto* feed = qobject_cast<Channel*>(viewObject(Channel::entity(), kOursMovedFeed));
  Category* from = feed->channelCategory();
  const qint64 fromRow = from->objectID().rowID();
  auto* to = qobject_cast<Category*>(viewObject(Category::entity(), fromRow % 30 + 1));
  const QString fromGuid = from->guid().value_or(QString());
  std::atomic<int> done{0};
  watch.reset();
  return timed([&] {
    auto drop = std::make_shared<FeedsDragAndDropOperation>(feed, 0, to);
    drop->setCompletionBlock([&] { ++done; });
    auto sort = std::make_shared<MutationSortOperation>(fromGuid);
    sort->setCompletionBlock([&] { ++done; });
    SyncManager::shared().serviceQueue().addOperation(drop);
    SyncManager::shared().serviceQueue().addOperation(sort);
    watch.runUntil([&] { return done.load() == 2; });
  });
}

void runOnce(const std::shared_ptr<Operation>& operation, MainQueueWatch& watch) {
  std::atomic<bool> done{false};
  operation->setCompletionBlock([&] { done = true; });
  SyncManager::shared().serviceQueue().addOperation(operation);
  // The completion sets a flag on this stack frame, so the function waits here until it has run.
  watch.runUntil([&] { return done.load(); });
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication application(argc, argv);
  // Both defaults are set before the store or the mutation manager is first used.
  Settings::shared().setDefaultUseCloudKit(false);
  Settings::shared().setDefaultAutoDeleteNotifications(false);
  const QString path = CoreDataStackManager::shared().storeURL();
  // Creates the shared manager up front, so its start-up is not counted in any measure.
  MutationManager::shared();
  MainQueueWatch watch;
  DirectStore store(path);

  // Untimed: the smart lists, the counters, the two big feeds.
  runOnce(std::make_shared<MutationSystemDataCheckOperation>(), watch);
  // Runs after the system data check and before the count update, so the counters include the
  // articles moved onto the two feeds.
  prepareDeletedFeeds(store);
  runOnce(MutationManager::shared().makeUpdateAllCounts(), watch);
  // Records exactly which articles are unread before the direct mark, so restoreUnread can put
  // back these rows.
  const std::vector<qint64> unread = store.column(QStringLiteral("SELECT \"_pk\" FROM \"Item\" WHERE \"read\" IS NULL"));
  std::fprintf(stderr, "%zu unread articles\n", unread.size());

  const double markDirect = markAllReadDirect(store);
  restoreUnread(store, unread);
  const double markOurs = markAllReadOurs(store, watch);
  // Read right after each of our runs, before the next measure resets the watch.
  const double markGap = watch.longestMs();
  print("mark-all-read", markOurs, markDirect);

  const double deleteDirect = deleteFeedDirect(store);
  // The direct and our deletes use different feeds, 1 and 2, both topped up, so nothing needs
  // restoring between them.
  const double deleteOurs = deleteFeedOurs(watch);
  const double deleteGap = watch.longestMs();
  print("delete-feed-5000", deleteOurs, deleteDirect);

  const double moveDirect = moveFeedDirect(store);
  const double moveOurs = moveFeedOurs(watch);
  const double moveGap = watch.longestMs();
  print("move-feed", moveOurs, moveDirect);

  const double longestGap = std::max({markGap, deleteGap, moveGap});
  std::fprintf(stderr, "longest main-queue gap: mark-all-read %.1f ms, delete-feed-5000 %.1f ms, move-feed %.1f ms\n",
               markGap, deleteGap, moveGap);
  std::printf("bench mutations main-queue-gap: ours=%.1f ms other=50.0 ms ratio=%.3f\n", longestGap, longestGap / 50.0);
  rusage usage{};
  // On Linux, ru_maxrss is in kilobytes, so dividing by 1024 gives megabytes.
  getrusage(RUSAGE_SELF, &usage);
  std::printf("bench mutations peak-memory: ours=%.1f MB other=150.0 MB ratio=%.3f\n", double(usage.ru_maxrss) / 1024.0,
              double(usage.ru_maxrss) / 1024.0 / 150.0);
  return 0;
}
