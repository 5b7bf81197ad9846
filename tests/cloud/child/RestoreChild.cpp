// Runs one backup restore and ends itself with SIGKILL when the restore reaches
// the step named on the command line, as a crash or a power cut would end it.
//   restore_child STORE_FOLDER CONTAINER_FOLDER ARCHIVE STEP
#include "cloud/CloudSyncDevice.h"
#include "cloud/RestoreManager.h"
#include "platform/clouddb/CloudContainer.h"
#include "platform/objectstore/PersistentStoreCoordinator.h"
#include "platform/runtime/NotificationCenter.h"
#include "refresh/SyncManager.h"
#include "store/CoreDataStackManager.h"
#include "store/Settings.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const QStringList arguments = application.arguments();
  if (arguments.size() != 5) return 2;
  using namespace tidewell;
  qputenv("TIDEWELL_APPLICATION_SUPPORT_DIR", arguments[1].toUtf8());
  const QString stopAt = arguments[4];
  const auto stop = [stopAt](const QString& step) {
    if (step == stopAt) std::raise(SIGKILL);
  };
  RestoreManager::setStepObserver(stop);
  PersistentStoreCoordinator::setReplacementStepObserver(stop);

  CoreDataStackManager stack;
  stack.loadPersistentStores();
  CloudContainer container(QStringLiteral("iCloud.quorvik.Zivi"), arguments[2]);
  CloudSyncDevice device(container, stack.backgroundContextReference());
  RestoreManager manager(device, stack, SyncManager::shared());
  Settings::shared().setDefaultUseCloudKit(false);
  // The texts go to the standard error, for whoever looks into a failure.
  NotificationCenter::defaultCenter().addObserver(RestoreManager::restoreNotification, QVariant(),
                                                  [](const Notification& note) {
                                                    std::fprintf(stderr, "%s\n", qPrintable(note.object().toString()));
                                                  });
  manager.setSelectedBackup(arguments[3]);
  manager.startRestore();
  manager.waitUntilIdle();
  return 0;
}
