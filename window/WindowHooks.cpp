/*
 * Holds one shared set of hooks and routes read and starred changes through the installed hook
 * when there is one. Otherwise each item gets the current time, or has its date cleared, on the
 * view context, which is then saved.
 */
#include "window/WindowHooks.h"

#include "store/CoreDataStackManager.h"
#include "store/Item.h"

#include <QDateTime>

namespace tidewell {

namespace {

// IDs that do not resolve to an Item are skipped, all changed items share one timestamp, and the
// save runs even when nothing changed.
void writeDates(const QList<ObjectID>& items, bool set, void (Item::*setter)(const std::optional<QDateTime>&)) {
  ManagedObjectContext& context = *CoreDataStackManager::shared().managedObjectContext();
  const QDateTime now = QDateTime::currentDateTime();
  for (const ObjectID& id : items)
    if (auto* item = qobject_cast<Item*>(context.existingObject(id)))
      (item->*setter)(set ? std::optional<QDateTime>(now) : std::nullopt);
  context.save();
}

}  // namespace

WindowHooks& WindowHooks::shared() {
  // A function-local static, created on first use and returned on every later call.
  static WindowHooks hooks;
  return hooks;
}

void WindowHooks::setRead(const QList<ObjectID>& items, bool read) {
  // An installed hook replaces the default write entirely.
  if (const auto& hook = shared().updateReadStatus) return hook(items, read);
  writeDates(items, read, &Item::setRead);
}

void WindowHooks::setStarred(const QList<ObjectID>& items, bool starred) {
  if (const auto& hook = shared().updateStarredStatus) return hook(items, starred);
  writeDates(items, starred, &Item::setStarred);
}

}  // namespace tidewell
