/*
 * Starts and stops the windowless refresh run through shared singletons. start loads the stores
 * and migrates tokens before the settings defaults, managers and downloads are set up. It then
 * queues the system-data check and schedules the first sync after a delay. stop switches sync to
 * background mode, then cancels the next sync, the queued operations and running work.
 */
#include "app/BackgroundStartUp.h"

#include "mutations/MutationManager.h"
#include "mutations/MutationSystemDataCheckOperation.h"
#include "platform/runtime/MainQueue.h"
#include "refresh/SyncManager.h"
#include "sources/SourceDownloads.h"
#include "store/CoreDataStackManager.h"
#include "store/Settings.h"

#include <QTimer>

#include <memory>

namespace tidewell {

void BackgroundStartUp::start() {
  CoreDataStackManager& stack = CoreDataStackManager::shared();
  stack.loadPersistentStores();
  stack.migrateLegacyTokens();
  stack.migrateChannelTokens();

  Settings::shared().initDefaultSettings();
  // The result is unused; the call only makes sure the shared instance exists before any sync
  // runs.
  MutationManager::shared();
  installSourceDownloads();

  SyncManager& syncManager = SyncManager::shared();
  syncManager.syncQueue().addOperation(std::make_shared<MutationSystemDataCheckOperation>());
  QTimer::singleShot(kFirstRefreshDelayMilliseconds, [] { SyncManager::shared().sync(); });
}

void BackgroundStartUp::stop() {
  SyncManager& syncManager = SyncManager::shared();
  syncManager.setBackgroundModus(true);
  syncManager.cancelNextSync();
  syncManager.syncQueue().cancelAllOperations();
  syncManager.stopAll();
}

}  // namespace tidewell
