#pragma once

#include "platform/objectstore/FetchRequest.h"
#include "platform/objectstore/ObjectsChange.h"

#include <QObject>
#include <QPointer>

#include <vector>

namespace tidewell {

class ManagedObject;
class ManagedObjectContext;

// The objects of one entity in a context that pass a filter, in a sort order, kept
// current as the context changes (unsaved edits and merged saves alike). For small
// lists that views show whole; long lists use a FetchedResultsController.
class LiveArray : public QObject {
  Q_OBJECT

 public:
  LiveArray(ManagedObjectContext* context, QString entityName, QObject* parent = nullptr);
  ~LiveArray() override;

  void setFilterPredicate(Predicate predicate);
  void setSortDescriptors(std::vector<SortDescriptor> sortDescriptors);
  const Predicate& filterPredicate() const { return request_.predicate; }

  const std::vector<ManagedObject*>& arrangedObjects() const { return arranged_; }
  // Fetches and sorts anew; arrangedObjectsChanged follows when the result differs.
  void rearrangeObjects();

 signals:
  void arrangedObjectsChanged();

 private:
  void objectsDidChange(const ObjectsChange& change);

  QPointer<ManagedObjectContext> context_;
  FetchRequest request_;
  std::vector<ManagedObject*> arranged_;
};

}  // namespace tidewell
