// The sync between two machines against the cloud database's own calls, on a
// container folder; with --server, on the PostgreSQL server the TIDEWELL_TEST_PG_*
// variables name, against libpq alone.
#include "bench/sync/ServerFloor.h"
#include "cloud/CloudAccountCheck.h"
#include "cloud/CloudDownloads.h"
#include "cloud/CloudSyncDevice.h"
#include "cloud/CloudUploads.h"
#include "platform/clouddb/CloudContainer.h"
#include "platform/clouddb/CloudDatabase.h"
#include "platform/clouddb/CloudFetchRecordZoneChangesOperation.h"
#include "platform/clouddb/CloudModifyRecordZonesOperation.h"
#include "platform/clouddb/CloudModifyRecordsOperation.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "store/Category.h"
#include "store/Channel.h"
#include "store/CoreDataStackManager.h"
#include "store/Item.h"
#include "store/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <sys/resource.h>

#include <cstdio>
#include <memory>

using namespace tidewell;

namespace {

// Sizes of the generated store, 30 folders, 600 feeds and 30000 articles; the second measure marks
// 10000 articles read, and floors write in batches of 400.
constexpr int kFolders = 30, kFeeds = 600, kArticles = 30000, kMarks = 10000, kBatch = 400;
// Fixed instant used for every generated date; the marks move read and modified one minute past
// it.
const QDateTime kStart = QDateTime::fromSecsSinceEpoch(1735689600, Qt::UTC);

// One simulated device: its own store under `folder`, that store's background context, a cloud
// container and the sync device built on both.
struct Machine {
  Machine(const QString& folder, const QString& container,
          const std::optional<PostgresServerAddress>& server) {
    // Set before the stack is made; the two machines are built one after the other, so afterwards
    // the variable names b's folder.
    qputenv("TIDEWELL_APPLICATION_SUPPORT_DIR", folder.toUtf8());
    stack = std::make_unique<CoreDataStackManager>();
    stack->loadPersistentStores();
    context = stack->backgroundContextReference();
    // With a server the container keeps its assets in this machine's folder and its records on the
    // server; otherwise both machines are handed the same container folder, which is how what A
    // uploads reaches B.
    cloud = server ? std::make_unique<CloudContainer>(QStringLiteral("iCloud.quorvik.Zivi"),
                                                      folder + QStringLiteral("/assets"), *server)
                   : std::make_unique<CloudContainer>(QStringLiteral("iCloud.quorvik.Zivi"), container);
    device = std::make_unique<CloudSyncDevice>(*cloud, context);
  }
  std::unique_ptr<CoreDataStackManager> stack;
  std::shared_ptr<ManagedObjectContext> context;
  std::unique_ptr<CloudContainer> cloud;
  std::unique_ptr<CloudSyncDevice> device;
};

// Peak resident size of the whole process; ru_maxrss is in kilobytes on Linux, so 524288 gives 512
// MB.
double peakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;
}

// The CPU time the thread of a machine's store has used so far.
double storeCpuMilliseconds(Machine& machine) {
  double milliseconds = 0;
  // Run through the context so that RUSAGE_THREAD reads the store's thread rather than the
  // caller's.
  machine.context->performAndWait([&] {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    // User plus system time in milliseconds: 1 s and 500000 µs give 1000 + 500 = 1500.
    milliseconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                   double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  });
  return milliseconds;
}

// Set from --server in main and read by line to label its output.
bool onServer = false;

void line(const char* measure, double ours, double other) {
  // The ratio is ours over the floor, so 2.000 means twice the floor's time; on the server a label
  // reads like bench clouddb server-read-marks-10k.
  std::printf("bench %s %s%s: ours=%.1f ms other=%.1f ms ratio=%.3f\n", onServer ? "clouddb" : "sync",
              onServer ? "server-" : "", measure, ours, other, ours / other);
  // Flushed at once so that each result is out before the next measure starts.
  std::fflush(stdout);
}

// The floor: the same number of records written in batches of 400 by one device and
// read by another through the zone's changes.
double floorMilliseconds(const QString& folder, int records) {
  // Writer and reader are two containers on the same folder, standing for two devices that share
  // it.
  CloudContainer writer(QStringLiteral("iCloud.quorvik.Zivi"), folder);
  CloudContainer reader(QStringLiteral("iCloud.quorvik.Zivi"), folder);
  const CloudRecordZoneID zone(QStringLiteral("Item Zone"));
  auto makeZone = std::make_shared<CloudModifyRecordZonesOperation>(
      std::vector<CloudRecordZone>{CloudRecordZone(zone)}, std::vector<CloudRecordZoneID>{});
  // The zone is made before the timer starts, so its creation is not measured.
  writer.privateCloudDatabase()->addOperation(makeZone);
  makeZone->waitUntilFinished();
  QElapsedTimer timer;
  timer.start();
  for (int start = 0; start < records; start += kBatch) {
    std::vector<CloudRecord> batch;
    for (int index = start; index < std::min(records, start + kBatch); ++index) {
      CloudRecord record(QStringLiteral("Item"),
                         CloudRecordID(QStringLiteral("feed%1item%2").arg(index % kFeeds).arg(index), zone));
      record.setObject(QStringLiteral("Article %1").arg(index), QStringLiteral("title"));
      record.setObject(QString::number(index), QStringLiteral("guid"));
      record.setObject(kStart, QStringLiteral("date"));
      record.setObject(kStart, QStringLiteral("modified"));
      record.setObject(kStart, QStringLiteral("read"));
      record.setObject(QStringLiteral("feed%1").arg(index % kFeeds), QStringLiteral("channelUrl"));
      batch.push_back(record);
    }
    auto save = std::make_shared<CloudModifyRecordsOperation>(std::move(batch), std::vector<CloudRecordID>{});
    save->atomic = false;
    writer.privateCloudDatabase()->addOperation(save);
    save->waitUntilFinished();
  }
  // Reading all the zone's changes through the second container lies inside the timed span.
  auto fetch = std::make_shared<CloudFetchRecordZoneChangesOperation>(std::vector<CloudRecordZoneID>{zone});
  int received = 0;
  fetch->recordChangedBlock = [&received](const CloudRecord&) { ++received; };
  reader.privateCloudDatabase()->addOperation(fetch);
  fetch->waitUntilFinished();
  return double(timer.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  // The first argument is the work folder, defaulting to the system temp folder; flags are looked
  // for from the second argument on.
  const QString work = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
  // --first-sync stops after the first measure (for profiling it alone).
  bool firstSyncOnly = false;
  for (int index = 2; index < argc; ++index) {
    onServer = onServer || QByteArray(argv[index]) == "--server";
    firstSyncOnly = firstSyncOnly || QByteArray(argv[index]) == "--first-sync";
  }
  std::optional<PostgresServerAddress> server;
  if (onServer) {
    server = PostgresServerAddress();
    server->host = qEnvironmentVariable("TIDEWELL_TEST_PG_HOST");
    server->port = qEnvironmentVariableIntValue("TIDEWELL_TEST_PG_PORT");
    server->user = qEnvironmentVariable("TIDEWELL_TEST_PG_USER");
    server->password = qEnvironmentVariable("TIDEWELL_TEST_PG_PASSWORD");
    server->database = qEnvironmentVariable("TIDEWELL_TEST_PG_DATABASE");
    // An empty host means the variables are not set; exit status 2 keeps this apart from a failed
    // account check, which returns 1.
    if (server->host.isEmpty()) {
      std::fprintf(stderr, "no PostgreSQL server: run through scripts/pg-test-cluster\n");
      return 2;
    }
    // The bench database is made through the address's own database, and the address is then
    // pointed at it for both machines.
    bench::createDatabase(*server, QStringLiteral("syncbench"));
    server->database = QStringLiteral("syncbench");
  }
  // Every floor is given its own name, because serverFloorMilliseconds creates that database and
  // exits if it already exists.
  const auto floor = [&](const QString& name, int records) {
    return server ? bench::serverFloorMilliseconds(*server, name, records, bench::FloorWrite::Pipelined)
                  : floorMilliseconds(work + QStringLiteral("/") + name, records);
  };
  // On the server, also against a client that waits for each statement's answer.
  const auto statementsLine = [&](const char* measure, double ours, const QString& name, int records) {
    if (server)
      line(measure, ours,
           bench::serverFloorMilliseconds(*server, name, records, bench::FloorWrite::Statements));
  };
  Settings::shared().setDefaultUseCloudKit(true);
  Settings::shared().setSyncReadRemovalPeriod(99999);
  Settings::shared().setSyncUnreadRemovalPeriod(99999);
  const QString container = work + QStringLiteral("/container");
  Machine a(work + QStringLiteral("/a"), container, server);
  Machine b(work + QStringLiteral("/b"), container, server);
  // A true result from the account check stops the bench with status 1.
  if (CloudAccountCheck(*a.device).run(true)) return 1;

  a.context->performAndWait([&] {
    ManagedObjectContext& context = *a.context;
    std::vector<Category*> folders;
    for (int index = 0; index < kFolders; ++index) {
      auto* folder = context.insertNewObject<Category>(Category::entity());
      folder->setGuid(QStringLiteral("folder%1").arg(index));
      folder->setTitle(QStringLiteral("Folder %1").arg(index));
      folder->setSystem(false);
      folder->setPosition(index);
      folder->setSync(-1);
      folders.push_back(folder);
    }
    std::vector<Channel*> feeds;
    for (int index = 0; index < kFeeds; ++index) {
      auto* feed = context.insertNewObject<Channel>(Channel::entity());
      feed->setGuid(QStringLiteral("feed%1").arg(index));
      feed->setTitle(QStringLiteral("Feed %1").arg(index));
      feed->setUrl(QStringLiteral("https://example.org/feed/%1").arg(index));
      feed->setSystem(false);
      feed->setSync(-1);
      feed->setModified(kStart);
      feed->setChannelCategory(folders[size_t(index % kFolders)]);
      feeds.push_back(feed);
    }
    // Every third article is read (10000 of 30000) and every 17th starred; article i belongs to
    // feed i % 600, so article 601 goes to feed1 with identifier feed1item601.
    for (int index = 0; index < kArticles; ++index) {
      auto* item = context.insertNewObject<Item>(Item::entity());
      Channel* feed = feeds[size_t(index % kFeeds)];
      item->setGuid(QStringLiteral("item%1").arg(index));
      item->setIdentifier(*feed->guid() + *item->guid());
      item->setTitle(QStringLiteral("Article %1").arg(index));
      item->setDate(kStart);
      item->setModified(kStart);
      if (index % 3 == 0) item->setRead(kStart);
      if (index % 17 == 0) item->setStarred(kStart);
      item->setSync(-1);
      item->setItemChannel(feed);
    }
    // A true result from save is reported as a failure, but the bench goes on.
    if (context.save()) std::fprintf(stderr, "could not save the generated store\n");
  });

  // Flushes the server before timing so the setup writes are not counted.
  if (server) bench::checkpoint(*server);
  const double aCpuBefore = storeCpuMilliseconds(a), bCpuBefore = storeCpuMilliseconds(b);
  QElapsedTimer timer;
  timer.start();
  // The first sync is one timed span, A uploading folders, feeds and articles and then B
  // downloading every zone; the partial times go to stderr.
  CloudUploads uploads(*a.device);
  (void)uploads.uploadFolders();
  (void)uploads.uploadFeeds();
  std::fprintf(stderr, "folders and feeds up: %.0f ms\n", double(timer.nsecsElapsed()) / 1e6);
  (void)uploads.uploadArchive();
  std::fprintf(stderr, "articles up: %.0f ms\n", double(timer.nsecsElapsed()) / 1e6);
  (void)CloudDownloads(*b.device).downloadZones();
  const double firstSync = double(timer.nsecsElapsed()) / 1e6;
  std::fprintf(stderr, "store threads' CPU in the first sync: A %.0f ms, B %.0f ms\n",
               storeCpuMilliseconds(a) - aCpuBefore, storeCpuMilliseconds(b) - bCpuBefore);
  qint64 articlesOnB = 0;
  b.context->performAndWait([&] { articlesOnB = b.context->count(FetchRequest(Item::entity())); });
  // A mismatch is only reported; the timing still stands.
  if (articlesOnB != kArticles)
    std::fprintf(stderr, "B holds %lld articles\n", static_cast<long long>(articlesOnB));
  if (firstSyncOnly) {
    std::printf("first-sync-a-to-b: %.1f ms\n", firstSync);
    return 0;
  }
  // The floor writes as many records as the first sync carries: 30000 + 600 + 30 = 30630.
  line("first-sync-a-to-b", firstSync, floor(QStringLiteral("floor1"), kArticles + kFeeds + kFolders));
  statementsLine("first-sync-a-to-b-vs-statements", firstSync, QStringLiteral("floor3"),
                 kArticles + kFeeds + kFolders);
  std::fprintf(stderr, "peak memory after first-sync-a-to-b: %.0f MB\n", peakMegabytes());

  a.context->performAndWait([&] {
    ManagedObjectContext& context = *a.context;
    const QDateTime when = kStart.addSecs(60);
    int marked = 0;
    // Takes the unread articles, 20000 after generation, and marks the first 10000; marked reaches
    // kMarks on the 10001st and the loop breaks.
    for (ManagedObject* object : context.fetch(
             FetchRequest(Item::entity(), Predicate::fromFormat(QStringLiteral("read == nil"), {})))) {
      if (marked++ >= kMarks) break;
      auto* item = static_cast<Item*>(object);
      item->setRead(when);
      item->setModified(when);
      item->setSync(0);
    }
    (void)context.save();
  });
  // Flushes the server again so the marks do not pay for the first sync's writes.
  if (server) bench::checkpoint(*server);
  const double aMarksCpuBefore = storeCpuMilliseconds(a);
  timer.restart();
  (void)CloudUploads(*a.device).uploadItemStates();
  const double marksUp = double(timer.nsecsElapsed()) / 1e6;
  std::fprintf(stderr, "marks up: %.0f ms\n", marksUp);
  // A's store CPU is read before B's download starts, so each figure covers only its own side.
  const double aMarksCpu = storeCpuMilliseconds(a) - aMarksCpuBefore,
               bMarksCpuBefore = storeCpuMilliseconds(b);
  (void)CloudDownloads(*b.device).downloadZones();
  const double marks = double(timer.nsecsElapsed()) / 1e6;
  std::fprintf(stderr, "marks down: %.0f ms\n", marks - marksUp);
  std::fprintf(stderr, "store threads' CPU in the marks: A (upload) %.0f ms, B (download) %.0f ms\n",
               aMarksCpu, storeCpuMilliseconds(b) - bMarksCpuBefore);
  qint64 readOnB = 0;
  b.context->performAndWait([&] {
    readOnB = b.context->count(
        FetchRequest(Item::entity(), Predicate::fromFormat(QStringLiteral("read != nil"), {})));
  });
  // Expected read articles on B: 30000 / 3 + 10000 = 20000.
  if (readOnB != kArticles / 3 + kMarks)
    std::fprintf(stderr, "B holds %lld read articles\n", static_cast<long long>(readOnB));
  // The marks floor writes 10000 records, one per mark.
  line("read-marks-10k", marks, floor(QStringLiteral("floor2"), kMarks));
  statementsLine("read-marks-10k-vs-statements", marks, QStringLiteral("floor4"), kMarks);
  // The marks change records that exist: against a client that reads each batch's
  // records before it rewrites them in place, as the rule that the later change wins
  // needs.
  if (server)
    line("read-marks-10k-vs-read-and-update", marks,
         bench::serverFloorMilliseconds(*server, QStringLiteral("floor5"), kMarks,
                                        bench::FloorWrite::ReadThenUpdate));
  // Peak memory here includes the first sync, since ru_maxrss only grows over the process's life.
  std::fprintf(stderr, "peak memory after read-marks-10k: %.0f MB\n", peakMegabytes());
  return 0;
}
