#pragma once

#include "platform/objectstore/FetchRequest.h"
#include "platform/objectstore/FetchedResultsControllerDelegate.h"
#include "platform/objectstore/FetchedResultsSection.h"
#include "platform/objectstore/IndexPath.h"
#include "platform/objectstore/ObjectsChange.h"
#include "platform/objectstore/StoreError.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace tidewell {

class ManagedObject;
class ManagedObjectContext;

// The live, sectioned result of a fetch on one context, for list views. It keeps
// row ids and sort keys only and makes objects when asked, so lists of tens of
// thousands of rows stay light. It follows its context: unsaved edits (membership
// decided by the predicate in memory) and merged saves reach the delegate as
// section and object changes.
//
// Sections group consecutive rows by the value of sectionNameKeyPath, a stored key
// path or a computed value of the entity's class; the sort order must keep each
// section's rows together.
//
// A list of a hundred thousand rows need not be read whole before its first screen
// shows: in stages (setFirstStageRows), performFetch reads the first rows only and
// fetchRemainingRows the others, which it also does by itself before anything needs
// them (a change to apply, an object looked up that is not among the rows yet).
class FetchedResultsController : public QObject {
  Q_OBJECT

 public:
  FetchedResultsController(ManagedObjectContext* context, FetchRequest request,
                           QString sectionNameKeyPath = QString(), QObject* parent = nullptr);
  ~FetchedResultsController() override;

  ManagedObjectContext* managedObjectContext() const { return context_; }
  const FetchRequest& fetchRequest() const { return request_; }
  // Takes effect at the next performFetch.
  void setFetchRequest(FetchRequest request) { request_ = std::move(request); }
  void setPredicate(Predicate predicate) { request_.predicate = std::move(predicate); }
  const QString& sectionNameKeyPath() const { return sectionNameKeyPath_; }

  // Names the sections from one stored key path read with each row instead of from
  // the objects, for a section key the entity class computes from that key path alone
  // (a day heading from a date): no object is made to group the rows. A namer is made
  // for each fetch, so it may remember what it worked out; it must give the names
  // the class computes.
  using SectionNamer = std::function<QString(const QVariant& storedValue)>;
  void setSectionNameSource(QString storedKeyPath, std::function<SectionNamer()> makeNamer);

  // 0 (the default): performFetch reads every row. Otherwise it reads this many, and
  // the rest wait for fetchRemainingRows.
  void setFirstStageRows(int rows) { firstStageRows_ = std::max(0, rows); }
  bool hasRemainingRows() const { return remaining_; }
  // Reads the rows after the first stage; the delegate hears of them through
  // controllerDidFetchRemainingRows. Does nothing when every row is there.
  void fetchRemainingRows();

  void setDelegate(FetchedResultsControllerDelegate* delegate) { delegate_ = delegate; }
  FetchedResultsControllerDelegate* delegate() const { return delegate_; }

  // Fetches anew. On failure (among them sections out of order) the results are empty.
  std::optional<StoreError> performFetch();

  const std::vector<FetchedResultsSection>& sections() const { return sections_; }
  int numberOfObjects() const { return int(rows_.size()); }
  std::vector<ManagedObject*> fetchedObjects() const;
  ManagedObject* objectAtIndexPath(const IndexPath& indexPath) const;
  std::optional<IndexPath> indexPathForObject(const ManagedObject* object) const;

 private:
  struct Row {
    qint64 rowID = 0;
    QString section;
    std::vector<QVariant> sortKeys;
  };
  struct Layout {
    std::vector<Row> rows;
    std::vector<FetchedResultsSection> sections;
  };

  // The rows of a request in order, with their sections; empty with the error on failure.
  std::vector<Row> fetchLayoutRows(const FetchRequest& request, StoreError* error);
  // The error for sections out of order, if they are.
  std::optional<StoreError> checkSectionOrder() const;
  void objectsDidChange(const ObjectsChange& change);
  void replaceAll();
  bool rowSortsBefore(const Row& left, const Row& right) const;
  Row rowForObject(ManagedObject* object) const;
  QString sectionName(const QVariant& natural) const;
  void rebuildIndex();
  IndexPath indexPathOfRow(int row) const;
  void reportChanges(const Layout& before, const QHash<qint64, ManagedObject*>& objects,
                     const QSet<qint64>& changed);
  ManagedObject* objectOfRow(qint64 rowID, const QHash<qint64, ManagedObject*>& known) const;

  QPointer<ManagedObjectContext> context_;
  FetchRequest request_;
  QString sectionNameKeyPath_;
  FetchedResultsControllerDelegate* delegate_ = nullptr;
  bool fetched_ = false;
  QString sectionSourceKeyPath_;
  std::function<SectionNamer()> makeSectionNamer_;
  int firstStageRows_ = 0;
  bool remaining_ = false;

  std::vector<Row> rows_;
  std::vector<FetchedResultsSection> sections_;
  std::vector<int> sectionStarts_;
  QHash<qint64, int> positions_;
};

}  // namespace tidewell
