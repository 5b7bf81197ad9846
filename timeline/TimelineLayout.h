#pragma once

#include <QRectF>
#include <QSizeF>

#include <optional>
#include <vector>

namespace tidewell {

// The grid's geometry as plain arithmetic: how wide the cells are for a grid
// width, where every cell and header sits, which header is pinned and which
// cell an arrow key moves to.
namespace TimelineLayout {

constexpr double kCellWidth = 230;
constexpr double kLargeCellWidth = 400;
constexpr double kCellHeight = 410;
constexpr double kLargeCellHeight = 480;
constexpr double kHeaderHeight = 92;
constexpr double kInsetTop = 5;
constexpr double kInsetLeft = 19;
constexpr double kInsetBottom = 20;
constexpr double kInsetRight = 19;

struct IndexPath {
  int section = 0;
  int item = 0;
  friend bool operator==(const IndexPath&, const IndexPath&) = default;
};

struct GridMetrics {
  double innerWidth = 1;
  int columns = 1;
  double cellWidth = 1;
  int largeCount = 0;
};

// Never fewer than one column nor an inner width below one point, so a very
// narrow window still lays out a column instead of dividing by zero.
GridMetrics gridMetrics(double gridWidth);
bool isLarge(const GridMetrics& metrics, const IndexPath& path);

// What the size of one cell depends on.
struct CellFacts {
  bool exists = true;
  int mediaCount = 0;
};
QSizeF itemSize(const GridMetrics& metrics, const IndexPath& path, const CellFacts& facts);

struct SectionFrames {
  QRectF header;
  std::vector<QRectF> cells;
  double top = 0;
  double bottom = 0;
};

struct Frames {
  std::vector<SectionFrames> sections;
  double height = 0;
};

// Flows each section's cells left to right, every row starting flush at the
// left inset, a header above each section.
Frames layOut(double gridWidth, const std::vector<std::vector<CellFacts>>& sections);

// Where a section's header is drawn when the view is scrolled to `scrollTop`:
// held at the top while its section is on screen, pushed up by the next one.
double pinnedHeaderTop(const SectionFrames& section, double scrollTop);

std::optional<IndexPath> itemAt(const Frames& frames, const QPointF& point);

// Left and right walk the cells in order across sections; right wraps from the
// last cell to the first, left stops at the first.
std::optional<IndexPath> left(const std::vector<int>& sectionCounts, std::optional<IndexPath> selection);
std::optional<IndexPath> right(const std::vector<int>& sectionCounts, std::optional<IndexPath> selection);
// Up and down probe 55 and then 255 points beyond the cell, first straight
// along its left edge and then at x = 100; nothing when neither lands on a cell.
std::optional<IndexPath> vertical(const Frames& frames, const IndexPath& selection, bool down);

}  // namespace TimelineLayout

}  // namespace tidewell
