#pragma once

#include "extensions/widget/LinkArea.h"
#include "extensions/widget/WidgetAppearance.h"
#include "extensions/widget/WidgetEntry.h"
#include "extensions/widget/WidgetFamily.h"

#include <QSizeF>

#include <vector>

class QPainter;

namespace tidewell::extension {

// The medium and large widget: the source's title, then one row per article
// with its feed's title or time, its title and, when loaded, a square picture.
class ArticleList {
 public:
  static constexpr double kMinimumThumbnailSide = 44;

  ArticleList(const WidgetEntry& entry, WidgetFamily family, const WidgetAppearance& appearance);

  // Two rows in the medium family, every article in the large one; a row is as
  // high in a list of one as in a list of five.
  std::vector<WidgetItem> visibleItems() const;
  double rowHeight(double widgetHeight) const;
  double thumbnailSide(double widgetHeight) const;
  // The first line of a row: the time for a single feed, else the feed's title.
  QString firstLine(const WidgetItem& item) const;

  std::vector<LinkArea> render(QPainter* painter, const QSizeF& size) const;

 private:
  void drawRow(QPainter& painter, const WidgetItem& item, const QRectF& row, double thumbnailSide) const;

  const WidgetEntry& entry_;
  WidgetFamily family_;
  WidgetAppearance appearance_;
};

}  // namespace tidewell::extension
