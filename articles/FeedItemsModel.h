#pragma once

#include "articles/FeedItemRow.h"

#include "platform/objectstore/FetchedResultsController.h"
#include "platform/objectstore/FetchedResultsControllerDelegate.h"
#include "platform/objectstore/ManagedObjectContext.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>

#include <vector>

namespace tidewell {

class Item;

// The article list's rows over a fetched-results controller: each section is a
// heading row followed by its articles. A change batch of the controller reaches
// the view as exactly the rows it removed, inserted and changed; only a batch of
// 45 rows or more, or one that cannot be mapped, resets the model. Articles are
// made only for the rows the view asks about.
class FeedItemsModel : public QAbstractListModel, public FetchedResultsControllerDelegate {
  Q_OBJECT
 public:
  enum Role {
    IsGroupRole = Qt::UserRole + 1,
    ItemRole,
  };
  // Rows of one batch above which it ends in one reset.
  static constexpr int kBatchLimit = 45;

  explicit FeedItemsModel(QObject* parent = nullptr);
  ~FeedItemsModel() override;

  // The controller to show (none: no rows); the model becomes its delegate.
  void setController(FetchedResultsController* controller);
  FetchedResultsController* controller() const { return controller_; }
  // Takes the controller's current results after a fetch of its own.
  void reload();
  // While off, batches leave the rows alone; switching on again reloads.
  void setFollowsChanges(bool follows);

  const FeedItemRowLayout& layout() const { return layout_; }
  Item* itemAt(int row) const;
  std::optional<int> rowOf(const Item* item) const;
  std::optional<FeedItemRow> feedItemRow(int row) const;
  QModelIndex indexOfRow(int row) const { return index(row, 0); }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // FetchedResultsControllerDelegate
  void controllerWillChangeContent(FetchedResultsController* controller) override;
  void controllerDidChangeSection(FetchedResultsController* controller, const FetchedResultsSection& section,
                                  int sectionIndex, ChangeType type) override;
  void controllerDidChangeObject(FetchedResultsController* controller, ManagedObject* object,
                                 std::optional<IndexPath> indexPath, ChangeType type,
                                 std::optional<IndexPath> newIndexPath) override;
  void controllerDidChangeContent(FetchedResultsController* controller) override;
  void controllerDidFetchRemainingRows(FetchedResultsController* controller, bool onlyAppended) override;

 signals:
  // Before a batch touches the rows. Until its batchApplied the rows the view holds
  // and the articles the model answers for them may disagree, so a selection the
  // view moves meanwhile (a removed selected row hands it on) is nobody's choice.
  void batchStarting();
  // After each batch: the rows it changed in place and whether it ended in a reset.
  void batchApplied(const QList<int>& updatedRows, bool reset);
  // Before a batch removes rows one by one (not when it resets): the rows of the
  // articles it deletes and of the headings that go with them, as numbered before
  // the removal. Rows that move elsewhere do not leave. While this is emitted the
  // rows still answer the articles that are leaving.
  void rowsLeaving(const QList<int>& rows);

 private:
  struct Batch {
    std::vector<int> deletedSections, insertedSections;
    std::vector<IndexPath> deleted, inserted, updated;
    // The articles deleted rather than moved, where they were.
    std::vector<std::pair<IndexPath, ManagedObject*>> leaving;
  };
  void applyBatch();
  void resetToController();

  QPointer<FetchedResultsController> controller_;
  FeedItemRowLayout layout_;
  int rowCount_ = 0;
  bool follows_ = true;
  bool stale_ = false;
  Batch batch_;
  // While rowsLeaving is emitted: the articles of the rows about to go.
  QHash<int, ManagedObject*> leavingObjects_;
};

}  // namespace tidewell
