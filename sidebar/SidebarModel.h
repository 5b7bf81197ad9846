#pragma once

#include "platform/objectstore/ObjectID.h"

#include <QAbstractItemModel>
#include <QSet>

#include <functional>
#include <memory>
#include <vector>

namespace tidewell {

class FetchedResultsController;
class ManagedObject;
class ManagedObjectContext;
struct ObjectsChange;

// The sidebar's outline over a fetch of Channel rows sectioned by folder: the
// folders at the root ("Smart Filters" first), their sources below. A refetch
// reaches the view as exactly the rows that were removed, inserted, moved or
// changed, never as a reset, so the selection and the expansion stay put.
class SidebarModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  enum Role {
    ObjectRole = Qt::UserRole + 1,  // the ManagedObject* of the row
    CounterRole,                    // the badge text, empty without one
    IsFolderRole,
    IsSystemRole,
    ErrorRole,  // why the feed's last download failed, empty when it did not
  };

  explicit SidebarModel(ManagedObjectContext& context, QObject* parent = nullptr);
  ~SidebarModel() override;

  // Fetches with the sidebar filter and applies the difference. False when the
  // fetch failed (the rows stay as they were). Under the unread filter
  // `readingFeed`, whose article the user is reading, stays even when that was
  // its last unread one.
  // With `firstRows`, only that many sources are read (a start reads what its
  // first paint shows) and isPartial() tells that the next refetch brings the rest.
  bool refetch(const ManagedObject* readingFeed = nullptr, int firstRows = 0);
  bool isPartial() const { return partial_; }
  // Empties the outline (a restore replaces the store).
  void clear();
  // Re-reads the titles and counters of every row; changed rows are announced.
  void refreshRows();
  // Moves a row at once, ahead of the store: `position` is its index among the
  // target's children once it has left its old place.
  void moveRow(const QModelIndex& row, const QModelIndex& targetParent, int position);
  // Announces that the row of the object must be drawn again (a new icon).
  void rowChanged(const ObjectID& id);
  int fetchedCount() const { return fetchedCount_; }

  ManagedObject* objectAt(const QModelIndex& index) const;
  QModelIndex indexOf(const ManagedObject* object) const;
  QModelIndex indexOf(const ObjectID& id) const;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;

  // Drags carry only the private type; the controller remembers what is dragged.
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  Qt::DropActions supportedDropActions() const override;
  Qt::DropActions supportedDragActions() const override;

  // Plain text for one line: control characters become spaces and very long
  // titles are cut, so feed data cannot break the row or the tooltip.
  static QString displayText(const QString& text);

  bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                       const QModelIndex& parent) const override;
  bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                    const QModelIndex& parent) override;

  // The controller decides drops; without it nothing is dropped.
  std::function<bool(int row, const QModelIndex& parent)> validateDrop;
  std::function<bool(int row, const QModelIndex& parent)> acceptDrop;

 private:
  struct Node {
    ObjectID id;
    Node* parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;
    QString signature;
  };
  struct Wanted {
    ObjectID id;
    std::vector<Wanted> children;
  };

  Node* nodeOf(const QModelIndex& index) const;
  QModelIndex indexOfNode(const Node* node) const;
  void addEmptyFolders(std::vector<Wanted>& folders) const;
  void apply(Node& parent, const std::vector<Wanted>& wanted);
  void fill(Node& node, const std::vector<Wanted>& wanted);
  // What a row shows, to tell which rows changed. The badge setting is read once
  // per pass (badgesType_), not once per row.
  QString signatureOf(const ObjectID& id) const;
  // Announces the rows whose signature changed; with `only`, just the rows of those
  // objects and the folders that hold them.
  void announceChanged(Node& node, const QSet<ObjectID>* only = nullptr);
  void objectsChanged(const ObjectsChange& change);
  ManagedObject* object(const ObjectID& id) const;

  ManagedObjectContext& context_;
  std::unique_ptr<FetchedResultsController> controller_;
  Node root_;
  int fetchedCount_ = 0;
  bool partial_ = false;
  qint64 badgesType_ = 0;
};

}  // namespace tidewell
