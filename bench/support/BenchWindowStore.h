#pragma once

// The set-up the window benchmarks share: the generated store opened the way the
// program opens it, without cloud sync or background work that would run while
// they measure, and with the smart lists in place.

#include "mutations/MutationManager.h"
#include "mutations/MutationSystemDataCheckOperation.h"
#include "refresh/SyncManager.h"
#include "store/Settings.h"

#include <QApplication>
#include <QThread>

#include <atomic>
#include <memory>

namespace tidewell::bench {

inline void prepareWindowStore() {
  Settings::shared().setDefaultUseCloudKit(false);
  Settings::shared().setDefaultMarkAsReadWhileScrolling(false);
  Settings::shared().setDefaultScanMetadata(false);
  MutationManager::shared();
  std::atomic<bool> done{false};
  auto check = std::make_shared<MutationSystemDataCheckOperation>();
  check->setCompletionBlock([&] { done = true; });
  SyncManager::shared().serviceQueue().addOperation(check);
  while (!done) {
    QApplication::processEvents();
    QThread::msleep(5);
  }
}

}  // namespace tidewell::bench
