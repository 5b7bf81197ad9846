// The snapshot upload and restore against the plainest way to do the same work:
// VACUUM INTO plus zipping the copy with libzip, and unzipping it with libzip plus
// opening the database. Usage:
//   snapshotbench --subset SOURCE DESTINATION EVERY   (a store with every EVERY-th article)
//   snapshotbench WORK_FOLDER                          (WORK_FOLDER/a/Tidewell.sqlite is the store)
#include "cloud/CloudAccountCheck.h"
#include "cloud/CloudSyncDevice.h"
#include "cloud/SnapshotManager.h"
#include "cloud/SyncSnapshotOperation.h"
#include "platform/clouddb/CloudContainer.h"
#include "platform/objectstore/PersistentStoreCoordinator.h"
#include "platform/objectstore/SqliteConnection.h"
#include "refresh/SyncManager.h"
#include "store/CoreDataStackManager.h"
#include "store/Settings.h"
#include "store/TidewellDataModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <sqlite3.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <future>

using namespace tidewell;

namespace {

// Each snapshot measure keeps the fastest of this many rounds rather than the median.
constexpr int kRounds = 2;

void line(const char* measure, double ours, double other) {
  // Times are printed as whole milliseconds; the flush makes each line appear before the long
  // rounds that follow.
  std::printf("bench snapshot %s: ours=%.0f ms other=%.0f ms ratio=%.3f\n", measure, ours, other, ours / other);
  std::fflush(stdout);
}

double elapsed(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e6; }

// A smaller store of exactly our schema with every n-th article of the source, so
// that the measures fit the disk beside the source.
int makeSubset(const QString& source, const QString& destination, int every) {
  // The coordinator opens the destination with the program's model inside its own scope, so it is
  // closed again before the raw connection fills the empty tables.
  registerEntityClasses();
  {
    PersistentStoreCoordinator fresh(tidewellDataModel());
    if (auto error = fresh.open(destination)) {
      std::fprintf(stderr, "%s\n", qPrintable(error->message));
      return 1;
    }
  }
  StoreError error;
  auto connection = SqliteConnection::open(destination, SqliteConnection::Mode::ReadWrite, &error);
  if (!connection) return 1;
  connection->execute(QStringLiteral("ATTACH DATABASE 'file:%1?mode=ro' AS source").arg(source));
  // With foreign keys off, rows copy table by table no matter the order of the tables or which
  // rows the filters leave out.
  connection->execute(QStringLiteral("PRAGMA foreign_keys = OFF"));
  // All tables are copied in one transaction.
  connection->execute(QStringLiteral("BEGIN"));
  QStringList tables;
  {
    SqliteStatement statement = connection->prepare(
        QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT IN ('_metadata') "
                       "AND name NOT LIKE 'sqlite_%'"));
    while (statement.step()) tables << statement.text(0);
  }
  for (const QString& table : tables) {
    QStringList columns;
    SqliteStatement info = connection->prepare(QStringLiteral("SELECT name FROM pragma_table_info(?)"));
    info.bind(1, table);
    while (info.step()) columns << QLatin1Char('"') + info.text(0) + QLatin1Char('"');
    info = SqliteStatement();
    QString filter;
    // Keeps the items whose key is a multiple of `every`; with every=10 these are keys 10, 20, 30
    // and so on.
    if (table == QLatin1String("Item")) filter = QStringLiteral(" WHERE _pk % %1 = 0").arg(every);
    // Keeps only media whose item has already been copied into main.Item.
    if (table == QLatin1String("Media")) filter = QStringLiteral(" WHERE media_item IN (SELECT _pk FROM main.Item)");
    const QString list = columns.join(QLatin1Char(','));
    // The same quoted column list appears on both sides, so columns are matched by name rather
    // than by position.
    if (auto failure = connection->execute(QStringLiteral("INSERT INTO main.\"%1\" (%2) SELECT %2 FROM source.\"%1\"%3")
                                               .arg(table, list, filter))) {
      std::fprintf(stderr, "%s: %s\n", qPrintable(table), qPrintable(failure->message));
      return 1;
    }
  }
  connection->execute(QStringLiteral("COMMIT"));
  connection->execute(QStringLiteral("DETACH DATABASE source"));
  // The DELETE journal mode leaves the subset as a single file, with no WAL file beside it.
  connection->execute(QStringLiteral("PRAGMA journal_mode = DELETE"));
  return 0;
}

// One device's setup built from a data folder. The environment variable is changed only while the
// stack loads and is then set back, so two Machines can use different folders but share one
// container folder. The destructor releases the snapshot manager and the device first, since they
// were built from the container and the stack.
struct Machine {
  Machine(const QString& folder, const QString& containerFolder) {
    const QByteArray previous = qgetenv("TIDEWELL_APPLICATION_SUPPORT_DIR");
    qputenv("TIDEWELL_APPLICATION_SUPPORT_DIR", folder.toUtf8());
    stack = std::make_unique<CoreDataStackManager>();
    stack->loadPersistentStores();
    qputenv("TIDEWELL_APPLICATION_SUPPORT_DIR", previous);
    container = std::make_unique<CloudContainer>(QStringLiteral("iCloud.quorvik.Zivi"), containerFolder);
    device = std::make_unique<CloudSyncDevice>(*container, stack->backgroundContextReference());
    snapshots = std::make_unique<SnapshotManager>(*device, *stack, SyncManager::shared());
  }
  ~Machine() {
    snapshots.reset();
    device.reset();
  }
  std::unique_ptr<CoreDataStackManager> stack;
  std::unique_ptr<CloudContainer> container;
  std::unique_ptr<CloudSyncDevice> device;
  std::unique_ptr<SnapshotManager> snapshots;
};

// The timed span runs from queuing the operation until the queue is empty; setConnectivity always
// reports a connection.
double uploadOurs(Machine& machine) {
  auto upload = std::make_shared<SyncSnapshotOperation>(machine.snapshots.operator*());
  upload->setStandalone(true);
  upload->setConnectivity([] { return true; });
  OperationQueue queue;
  QElapsedTimer timer;
  timer.start();
  queue.addOperation(upload);
  queue.waitUntilAllOperationsAreFinished();
  return elapsed(timer);
}

// VACUUM INTO and a zip of the copy written by libzip, as plain as it gets.
double uploadFloor(const QString& store, const QString& folder) {
  const QString copy = folder + QStringLiteral("/copy.sqlite");
  const QString archive = folder + QStringLiteral("/copy.zip");
  QElapsedTimer timer;
  timer.start();
  sqlite3* database = nullptr;
  sqlite3_open_v2(store.toUtf8().constData(), &database, SQLITE_OPEN_READONLY, nullptr);
  // The timed span covers the open, the VACUUM INTO and the zip; removing the copy afterwards is
  // not timed.
  sqlite3_exec(database, QStringLiteral("VACUUM INTO '%1'").arg(copy).toUtf8().constData(), nullptr, nullptr, nullptr);
  sqlite3_close(database);
  int error = 0;
  // ZIP_EXCL makes the open fail if copy.zip already exists, which is why main removes the archive
  // between upload rounds.
  zip_t* zip = zip_open(QFile::encodeName(archive).constData(), ZIP_CREATE | ZIP_EXCL, &error);
  // The entry name must match the one restoreFloor looks for.
  zip_file_add(zip, "quorvik.Tidewell/Tidewell.sqlite", zip_source_file(zip, QFile::encodeName(copy).constData(), 0, 0),
               0);
  // libzip reads the copy and writes the archive during zip_close, so that work falls inside the
  // timed span.
  zip_close(zip);
  const double result = elapsed(timer);
  QFile::remove(copy);
  return result;
}

// Starts from an emptied folder and a new Machine, and clears the default last sync date before
// the timer starts, so only the restore itself is measured. The promise blocks until the
// completion block reports whether the restore happened.
double restoreOurs(const QString& folder, const QString& containerFolder) {
  QDir(folder).removeRecursively();
  Machine fresh(folder, containerFolder);
  Settings::shared().setDefaultLastSyncDate(std::nullopt);
  std::promise<bool> done;
  QElapsedTimer timer;
  timer.start();
  // SNAPSHOT_BENCH_STEPS=1: when each step of the switch began, to see where the time goes.
  if (qEnvironmentVariableIsSet("SNAPSHOT_BENCH_STEPS"))
    PersistentStoreCoordinator::setReplacementStepObserver([&timer](const QString& step) {
      std::fprintf(stderr, "  %8.0f ms %s\n", elapsed(timer), qPrintable(step));
    });
  fresh.snapshots->restoreIfNeeded([&done](bool restored, const std::optional<Error>& error) {
    if (error) std::fprintf(stderr, "%s\n", qPrintable(error->localizedDescription));
    done.set_value(restored);
  });
  const bool restored = done.get_future().get();
  const double result = elapsed(timer);
  // The step observer is removed so later rounds start without it.
  PersistentStoreCoordinator::setReplacementStepObserver({});
  if (qEnvironmentVariableIsSet("SNAPSHOT_BENCH_STEPS")) std::fprintf(stderr, "  %8.0f ms done\n", result);
  // Clears the shared SyncManager's restoring flag before the next round.
  SyncManager::shared().setRestoring(false);
  if (!restored) std::fprintf(stderr, "the snapshot was not restored\n");
  return result;
}

// Unzips the archive with libzip and opens the database it holds.
double restoreFloor(const QString& archive, const QString& folder) {
  const QString unpacked = folder + QStringLiteral("/unpacked.sqlite");
  QElapsedTimer timer;
  timer.start();
  int error = 0;
  zip_t* zip = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, &error);
  const zip_int64_t index = zip ? zip_name_locate(zip, "quorvik.Tidewell/Tidewell.sqlite", 0) : -1;
  zip_file_t* entry = index >= 0 ? zip_fopen_index(zip, zip_uint64_t(index), 0) : nullptr;
  if (!entry) {
    std::fprintf(stderr, "no archive to unpack\n");
    if (zip) zip_close(zip);
    // With no archive entry, 0 is returned and nothing is timed.
    return 0;
  }
  QFile output(unpacked);
  output.open(QIODevice::WriteOnly);
  QByteArray buffer(256 * 1024, Qt::Uninitialized);
  // Reads in 256 KiB pieces until zip_fread returns 0 at the end of the entry, or a negative value
  // on error.
  for (zip_int64_t length; (length = zip_fread(entry, buffer.data(), zip_uint64_t(buffer.size()))) > 0;)
    output.write(buffer.constData(), length);
  output.close();
  zip_fclose(entry);
  zip_close(zip);
  sqlite3* database = nullptr;
  sqlite3_open_v2(unpacked.toUtf8().constData(), &database, SQLITE_OPEN_READWRITE, nullptr);
  // SQLite opens files lazily; reading sqlite_master forces it to load the schema, so the open is
  // complete when the timer stops.
  sqlite3_exec(database, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
  sqlite3_close(database);
  const double result = elapsed(timer);
  QFile::remove(unpacked);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const QStringList arguments = application.arguments();
  if (arguments.size() == 5 && arguments[1] == QLatin1String("--subset"))
    return makeSubset(arguments[2], arguments[3], arguments[4].toInt());
  // "restore" after the folder: one upload only, to look into the restore;
  // "restore-only": no upload, the folder holds one from an earlier run.
  if (arguments.size() != 2 && arguments.size() != 3) return 2;
  const bool restoreOnly = arguments.size() == 3 && arguments[2] == QLatin1String("restore-only");
  // With "restore-only" there are 0 upload rounds, with any other third argument 1, and with no
  // third argument kRounds.
  const int uploadRounds = restoreOnly ? 0 : arguments.size() == 3 ? 1 : kRounds;
  const QString work = arguments[1];
  const QString containerFolder = work + QStringLiteral("/container");
  const QString scratch = work + QStringLiteral("/scratch");
  QDir().mkpath(scratch);
  Settings::shared().setDefaultUseCloudKit(true);
  // Both settings are applied before any Machine is built.
  Settings::shared().setSnapshotThreshold(0);

  // Starting values this large are replaced by the first round's times.
  double oursUpload = 1e300, floorUpload = 1e300, oursRestore = 1e300, floorRestore = 1e300;
  {
    Machine a(work + QStringLiteral("/a"), containerFolder);
    // A true result from the account check ends the program with exit code 1.
    if (CloudAccountCheck(*a.device).run(true)) return 1;
    const QString store = a.stack->storeURL();
    for (int round = 0; round < uploadRounds; ++round) {
      oursUpload = std::min(oursUpload, uploadOurs(a));
      floorUpload = std::min(floorUpload, uploadFloor(store, scratch));
      // The last round's archive is kept, because the floor restore reads it.
      if (round + 1 < uploadRounds) QFile::remove(scratch + QStringLiteral("/copy.zip"));
    }
  }
  if (uploadRounds > 0) line("snapshot-upload", oursUpload, floorUpload);

  const QString archive = scratch + QStringLiteral("/copy.zip");
  for (int round = 0; round < kRounds; ++round) {
    // Folder c is emptied before and after each restore, so every round restores into an empty
    // folder.
    oursRestore = std::min(oursRestore, restoreOurs(work + QStringLiteral("/c"), containerFolder));
    QDir(work + QStringLiteral("/c")).removeRecursively();
    // Reads the archive left by the last upload round, or by an earlier run when "restore-only" is
    // given.
    floorRestore = std::min(floorRestore, restoreFloor(archive, scratch));
  }
  line("snapshot-restore", oursRestore, floorRestore);
  return 0;
}
