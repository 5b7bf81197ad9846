// The OPML import benchmarks' half that needs the program's own code:
//   opmlimportbench OPML_FILE   imports the list into the store the environment names,
//                               then downloads every new feed once, as the sync after
//                               an import does
//   opmlimportbench --import-only OPML_FILE
//                               only imports the list, and prints the import's time
// bench/scripts/opml-import.sh serves the feeds with nginx and times the first against
// newsboat; bench/scripts/opml-import-scale.sh times the second on large lists.
#include "mutations/MutationManager.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/runtime/OperationQueue.h"
#include "refresh/SyncDownloadManagerOperation.h"
#include "refresh/SyncManager.h"
#include "store/Channel.h"
#include "store/CoreDataStackManager.h"
#include "store/Item.h"
#include "subscriptions/FeedIntegration.h"
#include "subscriptions/FeedIntegrationOperation.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace {

using namespace tidewell;

void waitUntil(const std::function<bool()>& condition) {
  while (!condition()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
}

int import(const QString& path, bool importOnly) {
  Error error;
  const std::optional<QString> opml = FeedIntegration::readFile(path, &error);
  if (!opml) {
    std::fprintf(stderr, "opmlimportbench: %s\n", qPrintable(error.localizedDescription));
    return 1;
  }
  MutationManager::shared();
  QElapsedTimer timer;
  timer.start();
  std::atomic<bool> imported{false};
  FeedIntegration::queueImport(*opml, [&](const auto&, const auto&) { imported = true; });
  waitUntil([&] { return imported.load(); });
  // The timed sync that follows an import would download the same feeds; here the
  // download runs at once instead.
  SyncManager::shared().cancelNextSync();
  const qint64 importMilliseconds = timer.elapsed();
  if (importOnly) {
    ManagedObjectContext& context = *CoreDataStackManager::shared().backgroundManagedObjectContext();
    qint64 feeds = 0;
    context.performAndWait([&] { feeds = context.count(FetchRequest(Channel::entity())); });
    std::printf("imported %lld feeds in %.3f s\n", static_cast<long long>(feeds), importMilliseconds / 1000.0);
    std::fflush(stdout);
    _exit(0);
  }

  ManagedObjectContext& context = *CoreDataStackManager::shared().backgroundManagedObjectContext();
  auto manager = std::make_shared<SyncDownloadManagerOperation>();
  manager->setManagedObjectContext(CoreDataStackManager::shared().backgroundContextReference(),
                                   CoreDataStackManager::shared().networkTasks());
  OperationQueue queue;
  queue.addOperation(manager);
  waitUntil([&] { return manager->isFinished(); });
  const qint64 elapsed = timer.elapsed();

  qint64 feeds = 0, articles = 0;
  context.performAndWait([&] {
    feeds = context.count(FetchRequest(Channel::entity()));
    articles = context.count(FetchRequest(Item::entity()));
  });
  std::printf("imported %lld feeds in %.3f s, downloaded in %.3f s; %lld articles stored\n",
              static_cast<long long>(feeds), importMilliseconds / 1000.0, elapsed / 1000.0,
              static_cast<long long>(articles));
  std::fflush(stdout);
  _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const QStringList arguments = application.arguments();
  if (arguments.size() == 2) return import(arguments[1], false);
  if (arguments.size() == 3 && arguments[1] == QLatin1String("--import-only")) return import(arguments[2], true);
  std::fprintf(stderr, "usage: opmlimportbench [--import-only] OPML_FILE\n");
  return 2;
}
