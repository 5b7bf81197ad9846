/*
 * Fills a folder combo box from the object store and keeps it in step. Each item shows a folder
 * title and carries that folder's guid as item data. load rebuilds the list and keeps the current
 * choice by guid, and follow reuses load whenever a change touches folders. preselect and remember
 * store the last choice in user defaults by its title, while selectedGuid and select work by guid.
 * Every method is static and acts only on the combo box it is given.
 */
#include "subscriptions/FolderChoice.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/objectstore/FetchRequest.h"
#include "platform/objectstore/ManagedObject.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/objectstore/ObjectsChange.h"
#include "store/Category.h"
#include "store/CoreDataStackManager.h"

#include <QComboBox>

namespace tidewell {

void FolderChoice::load(QComboBox& button) {
  // The current guid is read before clear drops it, so findData below can restore the same folder
  // if it still exists.
  const QVariant current = button.currentData();
  button.clear();
  ManagedObjectContext* context = CoreDataStackManager::shared().managedObjectContext();
  // With no context the box is left empty.
  if (!context) return;
  const auto folders = context->fetch(
      FetchRequest(Category::entity(), {}, {SortDescriptor(QStringLiteral("title"), true, true)}));
  for (ManagedObject* object : folders) {
    auto* folder = qobject_cast<Category*>(object);
    // System folders hold the smart lists, never feeds; a folder without guid cannot be named.
    if (!folder || folder->system().value_or(false) || !folder->guid()) continue;
    // A missing title shows as empty text; the guid is what selectedGuid and findData go by.
    button.addItem(folder->title().value_or(QString()), *folder->guid());
  }
  // findData gives -1 when the old folder is gone or the box was empty before. The box then keeps
  // the first row, which addItem made current.
  const int row = button.findData(current);
  if (row >= 0) button.setCurrentIndex(row);
}

void FolderChoice::preselect(QComboBox& button) {
  const std::optional<QString> remembered = UserDefaults::standard().stringForKey(lastUsedCategoryKey);
  if (!remembered) return;
  // Matching is by the exact, case-sensitive title. If two folders share a title, the first one in
  // title order wins. A title that is not found leaves the current row as it is.
  const int row = button.findText(*remembered, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (row >= 0) button.setCurrentIndex(row);
}

void FolderChoice::remember(const QComboBox& button) {
  // An empty box has index -1, so nothing is written and the previously remembered title stays.
  if (button.currentIndex() < 0) return;
  UserDefaults::standard().setObject(button.currentText(), lastUsedCategoryKey);
}

std::optional<QString> FolderChoice::selectedGuid(const QComboBox& button) {
  const QString guid = button.currentData().toString();
  // An empty box gives an invalid QVariant, whose string is empty, so this returns none.
  if (guid.isEmpty()) return std::nullopt;
  return guid;
}

void FolderChoice::select(QComboBox& button, const ObjectID& folderID) {
  ManagedObjectContext* context = CoreDataStackManager::shared().managedObjectContext();
  // load runs after the lookup so that a folder made since the last reload is in the list before
  // its guid is searched.
  auto* folder = context ? qobject_cast<Category*>(context->existingObject(folderID)) : nullptr;
  load(button);
  if (!folder || !folder->guid()) return;
  const int row = button.findData(*folder->guid());
  if (row >= 0) button.setCurrentIndex(row);
}

void FolderChoice::follow(QComboBox& button, std::function<void()> reloaded) {
  ManagedObjectContext* context = CoreDataStackManager::shared().managedObjectContext();
  if (!context) return;
  // The button is the connection's context object, so Qt drops the connection when the combo box
  // is destroyed and the captured reference is never used after that.
  QObject::connect(context, &ManagedObjectContext::objectsDidChange, &button,
                   [&button, reloaded = std::move(reloaded)](const ObjectsChange& change) {
                     auto touchesFolders = [](const std::vector<ManagedObject*>& objects) {
                       return std::any_of(objects.begin(), objects.end(), [](ManagedObject* object) {
                         return object->entityName() == Category::entity();
                       });
                     };
                     // The box reloads only when the whole store was invalidated or when an
                     // inserted, updated or deleted object is a folder. Changes that touch only
                     // feeds or articles return early.
                     if (!change.invalidatedAll && !touchesFolders(change.inserted) &&
                         !touchesFolders(change.updated) && !touchesFolders(change.deleted))
                       return;
                     load(button);
                     if (reloaded) reloaded();
                   });
}

}  // namespace tidewell
