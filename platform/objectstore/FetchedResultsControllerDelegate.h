#pragma once

#include "platform/objectstore/FetchedResultsSection.h"
#include "platform/objectstore/IndexPath.h"

#include <optional>

namespace tidewell {

class FetchedResultsController;
class ManagedObject;

// Told of each batch of changes to a controller's results, in this order:
// willChange; section deletions (old indexes) and insertions (new indexes); object
// deletions (old index paths), insertions (new index paths), moves (old and new) and
// updates (old and new, the object kept its place among the others); didChange.
// Applying deletions before insertions, as table views do, gives the new layout.
class FetchedResultsControllerDelegate {
 public:
  enum class ChangeType { Insert, Delete, Move, Update };

  virtual ~FetchedResultsControllerDelegate() = default;

  virtual void controllerWillChangeContent(FetchedResultsController* controller) { (void)controller; }
  virtual void controllerDidChangeSection(FetchedResultsController* controller, const FetchedResultsSection& section,
                                          int sectionIndex, ChangeType type) {
    (void)controller, (void)section, (void)sectionIndex, (void)type;
  }
  virtual void controllerDidChangeObject(FetchedResultsController* controller, ManagedObject* object,
                                         std::optional<IndexPath> indexPath, ChangeType type,
                                         std::optional<IndexPath> newIndexPath) {
    (void)controller, (void)object, (void)indexPath, (void)type, (void)newIndexPath;
  }
  virtual void controllerDidChangeContent(FetchedResultsController* controller) { (void)controller; }
  // The rows after a fetch's first stage are in. With onlyAppended they all follow
  // the rows there were, which kept their places and sections; otherwise the store
  // changed meanwhile and the results are to be taken anew.
  virtual void controllerDidFetchRemainingRows(FetchedResultsController* controller, bool onlyAppended) {
    (void)controller, (void)onlyAppended;
  }
};

}  // namespace tidewell
