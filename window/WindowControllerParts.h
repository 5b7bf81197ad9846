#pragma once

#include "platform/defaults/UserDefaults.h"
#include "store/CoreDataStackManager.h"

namespace tidewell::windowparts {

// What the files of the main window controller share.

inline ManagedObjectContext& viewContext() {
  return *CoreDataStackManager::shared().managedObjectContext();
}

inline UserDefaults& defaults() {
  return UserDefaults::standard();
}

}  // namespace tidewell::windowparts
