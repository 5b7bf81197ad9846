// The article list and the sidebar on the objectstore benchmark's generated store
// (600 feeds in 30 folders, 300,000 articles, half unread), offscreen in one
// process. Prints:
//   bench list open-all-unread: the "Unread Items" list opened again until its first
//     screen is painted, against the direct SQLite query of the same first 100 rows on
//     an open connection, both timed in turn right after the list has read all its
//     rows (the medians of six rounds);
//   bench list open-all-unread-first: the list's first opening, the only one that
//     draws its cells rather than copying those kept from before;
//   bench list scroll-all-unread: paging down through the first 20,000 rows, time
//     per page, against a plain list view over an in-memory model of the same titles;
//   bench list sidebar-counts: the sidebar with every folder open and every counter
//     shown until all its sources are in and painted, against the direct grouped count of unread articles;
//   bench list list-peak-memory (with --memory, in a process of its own): the peak
//     memory after opening each smart list and 50 feeds beside the sidebar, against
//     250 MB.
// bench/scripts/list.sh makes the copy of the store this runs on.

#include "bench/support/BenchMeasures.h"
#include "bench/support/BenchWindowStore.h"
#include "articles/FeedItemsModel.h"
#include "articles/FeedItemsViewController.h"
#include "mutations/MutationManager.h"
#include "mutations/MutationSystemDataCheckOperation.h"
#include "platform/net/UrlSession.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/runtime/Clock.h"
#include "refresh/SyncManager.h"
#include "sidebar/FeedsOutlineView.h"
#include "sidebar/FeedsViewController.h"
#include "sidebar/SidebarModel.h"
#include "store/Channel.h"
#include "store/CoreDataStackManager.h"
#include "store/Settings.h"
#include "store/StoragePredicates.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QScrollBar>
#include <QStringListModel>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

#include <sqlite3.h>

using namespace tidewell;
using bench::median;
using bench::peakMegabytes;

namespace {

constexpr int kFirstRows = 100;
constexpr int kScrolledRows = 20000;
constexpr int kRounds = 3;
constexpr int kOpeningRounds = 6;

void print(const char* measure, double ours, double other, const char* unit) {
  bench::printMeasure("list", measure, ours, other, unit);
}

// The direct queries, on a connection of their own opened once, as the program's is.
class DirectStore {
 public:
  explicit DirectStore(const QString& path) {
    sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READONLY, nullptr);
    firstRows(nullptr, 1);  // reads the schema, as the program did at its open
  }
  ~DirectStore() { sqlite3_close(db_); }

  // The same first rows the list shows; milliseconds.
  double firstRows(QStringList* titles, int limit) {
    QElapsedTimer timer;
    timer.start();
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(
        db_,
        "SELECT \"_pk\", \"title\", \"date\" FROM \"Item\" WHERE \"sync\" < 2 AND \"read\" IS NULL "
        "ORDER BY \"date\" DESC, \"identifier\" LIMIT ?",
        -1, &statement, nullptr);
    sqlite3_bind_int(statement, 1, limit);
    while (sqlite3_step(statement) == SQLITE_ROW)
      if (titles)
        *titles << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
    sqlite3_finalize(statement);
    return double(timer.nsecsElapsed()) / 1e6;
  }

  // Every feed's unread articles, grouped; milliseconds.
  double unreadCounts() {
    QElapsedTimer timer;
    timer.start();
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(
        db_,
        "SELECT \"item_channel\", COUNT(*) FROM \"Item\" WHERE \"sync\" < 2 AND \"read\" IS NULL "
        "GROUP BY \"item_channel\"",
        -1, &statement, nullptr);
    qint64 total = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) total += sqlite3_column_int64(statement, 1);
    sqlite3_finalize(statement);
    if (total <= 0) std::fprintf(stderr, "listbench: the grouped count found nothing\n");
    return double(timer.nsecsElapsed()) / 1e6;
  }

 private:
  sqlite3* db_ = nullptr;
};

// Lets the list read the rest of its rows, as it does right after its first paint.
double settle(FeedItemsViewController& list) {
  QElapsedTimer timer;
  timer.start();
  auto waiting = [&] {
    const FetchedResultsController* controller = list.model()->controller();
    return controller && controller->hasRemainingRows();
  };
  do QApplication::processEvents();
  while (waiting() && timer.elapsed() < 60000);
  return double(timer.nsecsElapsed()) / 1e6;
}

std::vector<ManagedObject*> fetchChannels(ManagedObjectContext& context, const QString& format) {
  FetchRequest request(Channel::entity(), Predicate::fromFormat(format),
                       {SortDescriptor(QStringLiteral("position"))});
  return context.fetch(request);
}

// Pages down until `rows` rows went by; milliseconds per page.
double pageDown(QListView& view, const std::function<int()>& firstRow, int rows) {
  QScrollBar* bar = view.verticalScrollBar();
  bar->setValue(0);
  view.viewport()->repaint();
  int pages = 0;
  QElapsedTimer timer;
  timer.start();
  while (firstRow() < rows && bar->value() < bar->maximum()) {
    bar->setValue(bar->value() + view.viewport()->height());
    view.viewport()->repaint();
    ++pages;
  }
  return pages ? double(timer.nsecsElapsed()) / 1e6 / pages : 0.0;
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  bench::prepareWindowStore();
  const QString path = CoreDataStackManager::shared().storeURL();
  ManagedObjectContext& view = *CoreDataStackManager::shared().managedObjectContext();
  const std::vector<ManagedObject*> found = fetchChannels(view, QStringLiteral("guid == 'Unread Items'"));
  if (found.empty()) {
    std::fprintf(stderr, "listbench: no \"Unread Items\" list\n");
    return 1;
  }
  ManagedObject* unread = found.front();
  DirectStore direct(path);

  FeedItemsViewController list(Clock::system(), UrlSession::shared());
  list.resize(420, 900);
  list.show();
  QApplication::processEvents();
  if (QCoreApplication::arguments().contains(QStringLiteral("--memory"))) {
    // Memory, in a process of its own: beside the sidebar, each smart list, then 50
    // feeds, each until its rows are all in.
    FeedsViewController sidebar(nullptr);
    sidebar.resize(260, 900);
    sidebar.outlineView()->expandAll();
    sidebar.show();
    std::vector<ManagedObject*> sources = fetchChannels(view, QStringLiteral("system == 1"));
    const std::vector<ManagedObject*> feeds = fetchChannels(view, QStringLiteral("system == 0"));
    sources.insert(sources.end(), feeds.begin(), feeds.begin() + std::min<long>(50, long(feeds.size())));
    for (ManagedObject* source : sources) {
      list.showList(source, {});
      list.tableView()->viewport()->repaint();
      settle(list);
    }
    std::fprintf(stderr, "list-peak-memory: %zu sources opened\n", sources.size());
    print("list-peak-memory", peakMegabytes(), 250.0, "MB");
  } else {
    // The first opening draws every cell and the scroll bar; later ones copy them.
    auto open = [&] {
      QElapsedTimer timer;
      timer.start();
      list.showList(unread, {});
      list.tableView()->viewport()->repaint();
      return double(timer.nsecsElapsed()) / 1e6;
    };
    auto readRest = [&](const char* after) {
      const int firstRows = list.rowCount();
      const double rest = settle(list);
      std::fprintf(stderr, "%s: %d rows; the other %d rows %.1f ms later\n", after, firstRows,
                   list.rowCount() - firstRows, rest);
    };
    const double first = open();
    std::fprintf(stderr, "open-all-unread first: %.2f ms\n", first);
    readRest("first opening");
    // Each round starts right after the list has read its 152,000 rows, as an opening
    // does when the user comes back to the list. Both sides are timed in that state in
    // turn, each going first in every other round, so neither runs only on caches the
    // other has warmed.
    std::vector<double> directTimes, ours;
    for (int round = 0; round < kOpeningRounds; ++round) {
      const bool directFirst = round % 2 == 0;
      if (directFirst) directTimes.push_back(direct.firstRows(nullptr, kFirstRows));
      ours.push_back(open());
      if (!directFirst) directTimes.push_back(direct.firstRows(nullptr, kFirstRows));
      std::fprintf(stderr, "open-all-unread round %d: %.2f ms, direct %.2f ms (%s first)\n", round, ours.back(),
                   directTimes.back(), directFirst ? "direct" : "list");
      readRest("  reopened");
    }
    print("open-all-unread", median(ours), median(directTimes), "ms");
    print("open-all-unread-first", first, median(directTimes), "ms");
    std::fprintf(stderr, "peak after opening: %.1f MB\n", peakMegabytes());

    QStringList titles;
    direct.firstRows(&titles, kScrolledRows);
    QStringListModel plainModel(titles);
    QListView plain;
    plain.setModel(&plainModel);
    plain.setUniformItemSizes(true);
    plain.resize(420, 900);
    plain.show();
    QApplication::processEvents();
    auto firstPlainRow = [&] { return plain.indexAt(QPoint(1, 1)).row(); };
    auto firstListRow = [&] { return list.tableView()->indexAt(QPoint(1, 1)).row(); };
    // Both page through the same number of rows, so pages of the taller rows are compared per page.
    const double plainPage = pageDown(plain, firstPlainRow, kScrolledRows);
    const double listPage = pageDown(*list.tableView(), firstListRow, kScrolledRows);
    print("scroll-all-unread", listPage, plainPage, "ms/page");
    std::fprintf(stderr, "peak after scrolling: %.1f MB\n", peakMegabytes());

    // The sidebar: every folder open, every counter shown.
    std::vector<double> directCounts, sidebarTimes;
    for (int round = 0; round < kRounds; ++round) directCounts.push_back(direct.unreadCounts());
    for (int round = 0; round < kRounds; ++round) {
      QElapsedTimer timer;
      timer.start();
      FeedsViewController sidebar(nullptr);
      sidebar.resize(260, 900);
      sidebar.outlineView()->expandAll();
      sidebar.show();
      sidebar.outlineView()->viewport()->repaint();
      const double firstPaint = double(timer.nsecsElapsed()) / 1e6;
      // The first paint shows the first sources; the rest are read right after it.
      // Every source's counter counts, so the measure ends with all of them in.
      while (sidebar.model()->isPartial()) QApplication::processEvents();
      sidebar.outlineView()->expandAll();
      sidebar.outlineView()->viewport()->repaint();
      sidebarTimes.push_back(double(timer.nsecsElapsed()) / 1e6);
      std::fprintf(stderr, "sidebar first paint round %d: %.1f ms\n", round, firstPaint);
      int rows = 0;
      for (QModelIndex index = sidebar.model()->index(0, 0); index.isValid();
           index = sidebar.outlineView()->indexBelow(index))
        ++rows;
      std::fprintf(stderr, "sidebar-counts round %d: %.1f ms, %d rows\n", round, sidebarTimes.back(), rows);
      QApplication::processEvents();
    }
    print("sidebar-counts", median(sidebarTimes), median(directCounts), "ms");
    std::fprintf(stderr, "peak after the sidebar: %.1f MB\n", peakMegabytes());
  }
  SyncManager::shared().stopAll();
  return 0;
}
