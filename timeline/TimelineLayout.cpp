/*
 * Turns a grid width and each section's cell facts into rectangles and answers questions over
 * them. gridMetrics and itemSize size the cells, layOut flows them into Frames, and itemAt,
 * pinnedHeaderTop and vertical read only those Frames, so the Frames must be rebuilt whenever the
 * width or the facts change; left and right walk plain per-section counts.
 */
#include "timeline/TimelineLayout.h"

#include <algorithm>
#include <cmath>

namespace tidewell::TimelineLayout {

// For a 1000-point grid: innerWidth 960, columns floor(960 / 230) = 4, cellWidth 240, largeCount
// floor(960 / 400) = 2; below 440 points largeCount is zero and isLarge is never true.
GridMetrics gridMetrics(double gridWidth) {
  GridMetrics metrics;
  metrics.innerWidth = std::max(1.0, gridWidth - 40);
  metrics.columns = std::max(1, static_cast<int>(std::floor(metrics.innerWidth / kCellWidth)));
  metrics.cellWidth = metrics.innerWidth / metrics.columns;
  metrics.largeCount = static_cast<int>(std::floor(metrics.innerWidth / kLargeCellWidth));
  return metrics;
}

bool isLarge(const GridMetrics& metrics, const IndexPath& path) {
  return path.section == 0 && path.item < metrics.largeCount;
}

QSizeF itemSize(const GridMetrics& metrics, const IndexPath& path, const CellFacts& facts) {
  if (!facts.exists) return {0, 0};
  // Large cells share the inner width evenly, 480 each for 1000 points; largeCount is at least one
  // here because isLarge held.
  if (isLarge(metrics, path)) return {metrics.innerWidth / metrics.largeCount, kLargeCellHeight};
  const double width = facts.mediaCount >= 3 ? metrics.cellWidth * 2 : metrics.cellWidth;
  return {std::min(width, metrics.innerWidth), kCellHeight};
}

Frames layOut(double gridWidth, const std::vector<std::vector<CellFacts>>& sections) {
  const GridMetrics metrics = gridMetrics(gridWidth);
  // For 1000 points the row may end at 1000 - 19 = 981, so four 240-point cells ending at 19 + 960
  // = 979 fit and a fifth wraps.
  const double rowEnd = std::max(gridWidth, kInsetLeft + metrics.innerWidth) - kInsetRight;
  Frames frames;
  double y = 0;
  for (int section = 0; section < static_cast<int>(sections.size()); ++section) {
    SectionFrames out;
    out.top = y;
    out.header = QRectF(0, y, std::max(1.0, gridWidth), kHeaderHeight);
    y += kHeaderHeight + kInsetTop;
    double x = kInsetLeft;
    double rowHeight = 0;
    for (int item = 0; item < static_cast<int>(sections[section].size()); ++item) {
      const QSizeF size = itemSize(metrics, {section, item}, sections[section][item]);
      // A little slack keeps a row of equal cells whose widths do not sum exactly.
      if (x > kInsetLeft && x + size.width() > rowEnd + 0.5) {
        // The next row starts below the finished row's tallest cell; a cell that is first in its
        // row is never wrapped, so an overly wide one still gets placed.
        y += rowHeight;
        x = kInsetLeft;
        rowHeight = 0;
      }
      out.cells.emplace_back(x, y, size.width(), size.height());
      x += size.width();
      rowHeight = std::max(rowHeight, size.height());
    }
    y += rowHeight + kInsetBottom;
    out.bottom = y;
    frames.sections.push_back(std::move(out));
  }
  frames.height = y;
  return frames;
}

double pinnedHeaderTop(const SectionFrames& section, double scrollTop) {
  // With top 0, bottom 600 and a 92-point header, latest is 508: scrolled to 300 the header sits
  // at 300, at 550 it stops at 508 and rides up with its section, and above 0 it stays at 0.
  const double latest = section.bottom - section.header.height();
  return std::max(section.top, std::min(scrollTop, latest));
}

std::optional<IndexPath> itemAt(const Frames& frames, const QPointF& point) {
  for (int section = 0; section < static_cast<int>(frames.sections.size()); ++section) {
    const SectionFrames& frame = frames.sections[section];
    // Sections are stacked without gaps, so the band containing y is the only one to search; a
    // miss there ends the search.
    if (point.y() < frame.top || point.y() >= frame.bottom) continue;
    for (int item = 0; item < static_cast<int>(frame.cells.size()); ++item)
      if (!frame.cells[item].isEmpty() && frame.cells[item].contains(point)) return IndexPath{section, item};
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<IndexPath> left(const std::vector<int>& sectionCounts, std::optional<IndexPath> selection) {
  if (!selection) return std::nullopt;
  if (selection->item > 0) return IndexPath{selection->section, selection->item - 1};
  for (int section = selection->section - 1; section >= 0; --section)
    if (sectionCounts[section] > 0) return IndexPath{section, sectionCounts[section] - 1};
  return std::nullopt;
}

std::optional<IndexPath> right(const std::vector<int>& sectionCounts, std::optional<IndexPath> selection) {
  const int count = static_cast<int>(sectionCounts.size());
  auto firstFrom = [&](int from) -> std::optional<IndexPath> {
    for (int section = from; section < count; ++section)
      if (sectionCounts[section] > 0) return IndexPath{section, 0};
    return std::nullopt;
  };
  if (!selection) return firstFrom(0);
  if (selection->section < count && selection->item + 1 < sectionCounts[selection->section])
    return IndexPath{selection->section, selection->item + 1};
  if (auto next = firstFrom(selection->section + 1)) return next;
  // Past the last cell of the last nonempty section, right wraps to the first cell.
  return firstFrom(0);
}

std::optional<IndexPath> vertical(const Frames& frames, const IndexPath& selection, bool down) {
  if (selection.section >= static_cast<int>(frames.sections.size())) return std::nullopt;
  const auto& cells = frames.sections[selection.section].cells;
  if (selection.item >= static_cast<int>(cells.size())) return std::nullopt;
  const QRectF cell = cells[selection.item];
  for (double offset : {55.0, 255.0}) {
    const double line = down ? cell.y() + cell.height() + offset : cell.y() - offset;
    if (auto hit = itemAt(frames, {cell.x() + 10, line})) return hit;
    if (auto hit = itemAt(frames, {100, line})) return hit;
  }
  return std::nullopt;
}

}  // namespace tidewell::TimelineLayout
