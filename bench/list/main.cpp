// The article list on the objectstore benchmark's generated store (600 feeds,
// 300,000 articles, half unread), offscreen in one process. Prints:
//   bench list open-all-unread: the "Unread Items" list until its first screen is
//     painted, against the direct SQLite query of the same first 100 rows;
//   bench list scroll-all-unread: paging down through the first 20,000 rows, time
//     per page, against a plain list view over an in-memory model of the same titles.
// bench/scripts/list.sh makes the copy of the store this runs on.

#include "articles/FeedItemsModel.h"
#include "articles/FeedItemsViewController.h"
#include "mutations/MutationManager.h"
#include "mutations/MutationSystemDataCheckOperation.h"
#include "platform/net/UrlSession.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/runtime/Clock.h"
#include "refresh/SyncManager.h"
#include "store/Channel.h"
#include "store/CoreDataStackManager.h"
#include "store/Settings.h"

#include <QApplication>
#include <QElapsedTimer>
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

namespace {

constexpr int kFirstRows = 100;
constexpr int kScrolledRows = 20000;
constexpr int kRounds = 3;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void print(const char* measure, double ours, double other, const char* unit) {
  std::printf("bench list %s: ours=%.2f %s other=%.2f %s ratio=%.3f\n", measure, ours, unit, other, unit,
              other > 0 ? ours / other : 0.0);
  std::fflush(stdout);
}

// The same first rows the list shows, straight from SQLite.
double directFirstRows(const QString& path, QStringList* titles, int limit) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
  QElapsedTimer timer;
  timer.start();
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(
      db,
      "SELECT \"_pk\", \"title\", \"date\" FROM \"Item\" WHERE \"sync\" < 2 AND \"read\" IS NULL "
      "ORDER BY \"date\" DESC, \"identifier\" LIMIT ?",
      -1, &statement, nullptr);
  sqlite3_bind_int(statement, 1, limit);
  while (sqlite3_step(statement) == SQLITE_ROW)
    if (titles)
      *titles << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
  sqlite3_finalize(statement);
  const double elapsed = double(timer.nsecsElapsed()) / 1e6;
  sqlite3_close(db);
  return elapsed;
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
  Settings::shared().setDefaultUseCloudKit(false);
  Settings::shared().setDefaultMarkAsReadWhileScrolling(false);
  Settings::shared().setDefaultScanMetadata(false);
  const QString path = CoreDataStackManager::shared().storeURL();
  MutationManager::shared();
  std::atomic<bool> done{false};
  auto check = std::make_shared<MutationSystemDataCheckOperation>();
  check->setCompletionBlock([&] { done = true; });
  SyncManager::shared().serviceQueue().addOperation(check);
  while (!done) {
    QApplication::processEvents();
    QThread::msleep(5);
  }
  ManagedObjectContext& view = *CoreDataStackManager::shared().managedObjectContext();
  FetchRequest request(Channel::entity(), Predicate::fromFormat(QStringLiteral("guid == 'Unread Items'")));
  const std::vector<ManagedObject*> found = view.fetch(request);
  if (found.empty()) {
    std::fprintf(stderr, "listbench: no \"Unread Items\" list\n");
    return 1;
  }
  ManagedObject* unread = found.front();

  std::vector<double> direct, ours;
  for (int round = 0; round < kRounds; ++round) direct.push_back(directFirstRows(path, nullptr, kFirstRows));
  FeedItemsViewController list(Clock::system(), UrlSession::shared());
  list.resize(420, 900);
  list.show();
  QApplication::processEvents();
  for (int round = 0; round < kRounds; ++round) {
    QElapsedTimer timer;
    timer.start();
    list.showList(unread, {});
    list.tableView()->viewport()->repaint();
    ours.push_back(double(timer.nsecsElapsed()) / 1e6);
    std::fprintf(stderr, "open-all-unread round %d: %.1f ms, %d rows\n", round, ours.back(), list.rowCount());
  }
  print("open-all-unread", median(ours), median(direct), "ms");

  QStringList titles;
  directFirstRows(path, &titles, kScrolledRows);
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
  SyncManager::shared().stopAll();
  return 0;
}
