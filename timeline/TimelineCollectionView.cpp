/*
 * A scroll area that draws the timeline's day sections as a grid of cells, with every cell's data
 * and painting coming from delegate_. reloadData reads counts and cell facts, and layOut turns
 * them into frames_ through TimelineLayout. Painting, hit testing and keyboard moves all work on
 * frames_ in content coordinates, offset by the scroll bar's value. selection_ changes through
 * select, which scrolls, repaints the old and new cells and tells the delegate; reloadData only
 * drops a selection that no longer exists.
 */
#include "timeline/TimelineCollectionView.h"

#include "platform/defaults/UserDefaults.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <cmath>

namespace tidewell {

using namespace TimelineLayout;

TimelineCollectionView::TimelineCollectionView(QWidget* parent) : QAbstractScrollArea(parent) {
  setObjectName(QStringLiteral("collectionView"));
  setFocusPolicy(Qt::StrongFocus);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Without an opaque paint, Qt clears the viewport first, so a paint need not cover every pixel.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent, false);
}

int TimelineCollectionView::numberOfItems(int section) const {
  // An out-of-range section counts as empty, so validPath rejects any path into it.
  return section >= 0 && section < numberOfSections() ? counts_[section] : 0;
}

bool TimelineCollectionView::validPath(const IndexPath& path) const {
  return path.item >= 0 && path.item < numberOfItems(path.section);
}

void TimelineCollectionView::reloadData() {
  counts_.clear();
  facts_.clear();
  // counts_ and facts_ are rebuilt side by side, so counts_[s] always equals facts_[s].size();
  // without a delegate there are no sections.
  const int sections = delegate_ ? delegate_->numberOfSections() : 0;
  for (int section = 0; section < sections; ++section) {
    facts_.push_back(delegate_->cellFacts(section));
    counts_.push_back(static_cast<int>(facts_.back().size()));
  }
  // Reset directly, so the delegate's selectionChanged is not called here.
  if (selection_ && !validPath(*selection_)) selection_.reset();
  layOut();
  viewport()->update();
}

void TimelineCollectionView::layOut() {
  frames_ = TimelineLayout::layOut(viewport()->width(), facts_);
  verticalScrollBar()->setPageStep(viewport()->height());
  verticalScrollBar()->setSingleStep(40);
  // The content height is rounded up and the viewport height taken off, never below 0: content
  // 1234.2 over a viewport of 800 gives a maximum of 435.
  verticalScrollBar()->setRange(
      0, std::max(0, static_cast<int>(std::ceil(frames_.height)) - viewport()->height()));
  // A scroll bar that comes or goes with this range narrows or widens the grid.
  // Fitted now rather than a turn later, so that the cells in view ask for their
  // pictures at the size they are shown at.
  const bool needed = verticalScrollBar()->maximum() > 0;
  // Setting the policy lays out the viewport, which can resize it and call layOut again;
  // fittingScrollBar_ keeps that nested call from fitting once more.
  if (!fittingScrollBar_ && isVisible() && verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded &&
      verticalScrollBar()->isVisibleTo(this) != needed) {
    fittingScrollBar_ = true;
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);  // lays the scroll bar and viewport out at once
    fittingScrollBar_ = false;
  }
}

QRect TimelineCollectionView::visualRect(const IndexPath& path) const {
  if (!validPath(path)) return {};
  // Frames are in content coordinates; subtracting the scroll value gives viewport coordinates,
  // rounded outward to whole pixels.
  return frames_.sections[path.section].cells[path.item].toAlignedRect().translated(
      0, -verticalScrollBar()->value());
}

std::optional<TimelineCollectionView::IndexPath> TimelineCollectionView::indexPathAt(
    const QPoint& viewportPoint) const {
  return itemAt(frames_, QPointF(viewportPoint.x(), viewportPoint.y() + verticalScrollBar()->value()));
}

void TimelineCollectionView::updateCell(const IndexPath& path) {
  const QRect rect = visualRect(path);
  if (!rect.isEmpty()) viewport()->update(rect);
}

void TimelineCollectionView::scrollToTop() {
  verticalScrollBar()->setValue(0);
}

// A path that is set but invalid changes nothing; nullopt clears the selection.
void TimelineCollectionView::select(std::optional<IndexPath> path, Scroll scroll) {
  if (path && !validPath(*path)) return;
  const std::optional<IndexPath> before = selection_;
  selection_ = path;
  if (before) updateCell(*before);
  if (path) {
    const QRectF cell = frames_.sections[path->section].cells[path->item];
    QScrollBar* bar = verticalScrollBar();
    // Scroll::top leaves kHeaderHeight above the cell; centred scrolls only when the cell is not
    // wholly in view, and none never scrolls.
    if (scroll == Scroll::top)
      bar->setValue(static_cast<int>(cell.top() - kHeaderHeight));
    else if (scroll == Scroll::centred && !viewport()->rect().contains(visualRect(*path)))
      bar->setValue(static_cast<int>(cell.center().y() - viewport()->height() / 2.0));
    updateCell(*path);
  }
  if (delegate_ && before != selection_) delegate_->selectionChanged();
}

std::vector<TimelineCollectionView::IndexPath> TimelineCollectionView::visibleIndexPaths() const {
  return indexPathsInView(verticalScrollBar()->value());
}

// top is a content coordinate; sections wholly outside the window are skipped unread, and empty
// cells are never listed.
std::vector<TimelineCollectionView::IndexPath> TimelineCollectionView::indexPathsInView(double top) const {
  std::vector<IndexPath> paths;
  const double bottom = top + viewport()->height();
  for (int section = 0; section < static_cast<int>(frames_.sections.size()); ++section) {
    const SectionFrames& frame = frames_.sections[section];
    if (frame.bottom <= top || frame.top >= bottom) continue;
    for (int item = 0; item < static_cast<int>(frame.cells.size()); ++item) {
      const QRectF& cell = frame.cells[item];
      if (!cell.isEmpty() && cell.bottom() > top && cell.top() < bottom) paths.push_back({section, item});
    }
  }
  return paths;
}

void TimelineCollectionView::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  if (!delegate_) return;
  // An empty grid is painted before the translate, in viewport coordinates.
  if (frames_.sections.empty()) {
    delegate_->paintEmpty(painter, viewport()->rect());
    return;
  }
  const double top = verticalScrollBar()->value();
  // From here the painter works in content coordinates, while the region's rectangles stay in
  // viewport coordinates, hence the clip moved down by top.
  painter.translate(0, -top);
  // Only what the paint asks for: a selection that moved redraws its two cells,
  // pictures that came in their own. A region of several rectangles is painted one
  // rectangle at a time under a clip of that rectangle alone: under the region as
  // a whole, Qt fills each picture span by span instead of copying it.
  const QRegion& exposed = event->region();
  if (exposed.rectCount() <= 1) {
    paintArea(painter, exposed.boundingRect());
    return;
  }
  for (const QRect& rect : exposed) {
    painter.setClipRect(rect.translated(0, static_cast<int>(top)));
    paintArea(painter, rect);
  }
}

// area is in viewport coordinates. Cells are painted before headers, so a pinned header is drawn
// over the cells it covers; the last paintHeader argument is true once the header sits below its
// natural top.
void TimelineCollectionView::paintArea(QPainter& painter, const QRect& area) {
  const double top = verticalScrollBar()->value();
  const double bottom = top + viewport()->height();
  const auto isExposed = [&area, top](const QRectF& frame) {
    return area.intersects(frame.translated(0, -top).toAlignedRect());
  };
  const GridMetrics metrics = gridMetrics(viewport()->width());
  for (const IndexPath& path : visibleIndexPaths()) {
    const QRectF& cell = frames_.sections[path.section].cells[path.item];
    if (isExposed(cell))
      delegate_->paintCell(painter, cell, path, selection_ == path, isLarge(metrics, path));
  }
  for (int section = 0; section < static_cast<int>(frames_.sections.size()); ++section) {
    const SectionFrames& frame = frames_.sections[section];
    if (frame.bottom <= top || frame.top >= bottom) continue;
    const double headerTop = pinnedHeaderTop(frame, top);
    QRectF header = frame.header;
    header.moveTop(headerTop);
    if (isExposed(header)) delegate_->paintHeader(painter, header, section, headerTop > frame.top);
  }
}

void TimelineCollectionView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  layOut();
}

// Painting reads the scroll bar's value itself, so any scroll just repaints the whole viewport.
void TimelineCollectionView::scrollContentsBy(int, int) {
  viewport()->update();
}

void TimelineCollectionView::keyPressEvent(QKeyEvent* event) {
  // Any modifier other than the keypad's leaves the key to the parent.
  if (event->modifiers() & ~Qt::KeypadModifier) {
    event->ignore();
    return;
  }
  std::optional<IndexPath> target;
  // Right or Down in the last section asks the delegate for the remaining sections before the move
  // is worked out.
  if ((event->key() == Qt::Key_Right || event->key() == Qt::Key_Down) && delegate_ && selection_ &&
      selection_->section == numberOfSections() - 1)
    delegate_->completeSections();
  switch (event->key()) {
    case Qt::Key_Left:
      target = left(counts_, selection_);
      // Left with nothing selected is taken but selects nothing.
      if (!selection_) return;
      break;
    case Qt::Key_Right:
      target = right(counts_, selection_);
      break;
    case Qt::Key_Up:
    case Qt::Key_Down:
      // Up or Down with nothing selected, or with no cell that way, is passed on; a Down release
      // then selects the first cell.
      if (selection_) target = vertical(frames_, *selection_, event->key() == Qt::Key_Down);
      if (!target) {
        event->ignore();
        return;
      }
      break;
    default:
      event->ignore();
      return;
  }
  if (target) select(target);
}

void TimelineCollectionView::keyReleaseEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Up && selection_ && selection_->section == 0) {
    // With a 1000-wide viewport this gives floor(960 / 460) = 2, so Up released on item 0 or 1 of
    // the first section scrolls to the top.
    const int firstRow = static_cast<int>(std::floor((viewport()->width() - 40) / 460.0));
    if (selection_->item < firstRow) scrollToTop();
  } else if (event->key() == Qt::Key_Down && !selection_ && !counts_.empty()) {
    select(right(counts_, std::nullopt));
  }
  QAbstractScrollArea::keyReleaseEvent(event);
}

void TimelineCollectionView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // A click selects without scrolling, so the cell stays under the pointer.
    if (auto path = indexPathAt(event->position().toPoint())) select(path, Scroll::none);
  }
  QAbstractScrollArea::mousePressEvent(event);
}

void TimelineCollectionView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && delegate_ && indexPathAt(event->position().toPoint())) {
    // The press before the double click has already selected the cell; the delegate gets the
    // stored action number.
    delegate_->handleBehaviourWithBehaviour(
        UserDefaults::standard().integerForKey(QStringLiteral("itemDoubleClickGridAction")));
    return;
  }
  QAbstractScrollArea::mouseDoubleClickEvent(event);
}

void TimelineCollectionView::contextMenuEvent(QContextMenuEvent* event) {
  const auto path = indexPathAt(event->pos());
  // A right click outside every cell shows no menu.
  if (!path || !delegate_) return;
  // A right click selects without announcing the article.
  const std::optional<IndexPath> before = selection_;
  selection_ = path;
  if (before) updateCell(*before);
  updateCell(*path);
  delegate_->contextMenuAt(event->globalPos());
}

}  // namespace tidewell
