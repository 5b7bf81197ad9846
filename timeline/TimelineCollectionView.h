#pragma once

#include "timeline/TimelineLayout.h"

#include <QAbstractScrollArea>

#include <optional>

class QPainter;

namespace tidewell {

// How the grid reaches its owner. The grid only points at it: the owner is
// the grid's parent and outlives it.
class TimelineCollectionViewDelegate {
 public:
  virtual ~TimelineCollectionViewDelegate() = default;
  virtual void handleBehaviourWithBehaviour(qint64 behaviour) = 0;
  virtual int numberOfSections() const = 0;
  virtual std::vector<TimelineLayout::CellFacts> cellFacts(int section) const = 0;
  virtual void paintCell(QPainter& painter, const QRectF& frame, const TimelineLayout::IndexPath& path,
                         bool selected, bool large) = 0;
  virtual void paintHeader(QPainter& painter, const QRectF& frame, int section, bool pinned) = 0;
  virtual void paintEmpty(QPainter& painter, const QRect& area) = 0;
  virtual void selectionChanged() = 0;
  virtual void contextMenuAt(const QPoint& globalPosition) = 0;
  // Asked before a key walks on from the last section: the sections shown may
  // be only the first ones, and the walk must see them all.
  virtual void completeSections() {}
};

// The picture grid: day sections of cells flowed from the left, each
// section's header held at the top while its section scrolls. Only the cells
// in view are painted.
class TimelineCollectionView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  using IndexPath = TimelineLayout::IndexPath;

  explicit TimelineCollectionView(QWidget* parent = nullptr);

  void setTimelineDelegate(TimelineCollectionViewDelegate* delegate) { delegate_ = delegate; }
  TimelineCollectionViewDelegate* timelineDelegate() const { return delegate_; }

  // Takes the sections again from the delegate; the selection stays when it still exists.
  void reloadData();
  int numberOfSections() const { return static_cast<int>(counts_.size()); }
  int numberOfItems(int section) const;
  const TimelineLayout::Frames& frames() const { return frames_; }

  std::optional<IndexPath> selection() const { return selection_; }
  enum class Scroll { none, top, centred };
  // Selects (or clears with nothing) and tells the delegate.
  void select(std::optional<IndexPath> path, Scroll scroll = Scroll::centred);
  void scrollToTop();
  void updateCell(const IndexPath& path);
  std::optional<IndexPath> indexPathAt(const QPoint& viewportPoint) const;
  QRect visualRect(const IndexPath& path) const;
  // The cells in view, in order.
  std::vector<IndexPath> visibleIndexPaths() const;
  // The cells that would be in view scrolled to `top`.
  std::vector<IndexPath> indexPathsInView(double top) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void layOut();
  // Paints the cells and headers that meet `area` (viewport coordinates).
  void paintArea(QPainter& painter, const QRect& area);
  bool validPath(const IndexPath& path) const;

  TimelineCollectionViewDelegate* delegate_ = nullptr;
  std::vector<int> counts_;
  std::vector<std::vector<TimelineLayout::CellFacts>> facts_;
  TimelineLayout::Frames frames_;
  bool fittingScrollBar_ = false;
  std::optional<IndexPath> selection_;
};

}  // namespace tidewell
