#pragma once

#include "extensions/widget/LinkArea.h"
#include "extensions/widget/WidgetAppearance.h"
#include "extensions/widget/WidgetEntry.h"
#include "extensions/widget/WidgetFamily.h"

#include <QSizeF>

#include <vector>

class QPainter;
class QImage;

namespace tidewell::extension {

// Draws one entry in its family: the small family as a tile of the newest
// article, the others as the source's article list. Reads nothing but the entry.
class WidgetView {
 public:
  static constexpr double kCornerRadius = 20;

  WidgetView(const WidgetEntry& entry, WidgetFamily family, const WidgetAppearance& appearance);

  // With no painter only the clickable areas are worked out.
  std::vector<LinkArea> render(QPainter* painter, const QSizeF& size) const;
  QImage image(const QSizeF& size, double devicePixelRatio = 1) const;

  // Why a container shows no article, and whether that is said in the
  // secondary colour.
  static QString emptyMessage(const WidgetContainer& container);
  static bool emptyMessageIsSecondary(const WidgetContainer& container);
  // The tile's picture, when the bytes make one.
  static QImage pictureOf(const WidgetItem& item);
  static void drawEmptyMessage(QPainter* painter, const WidgetContainer& container,
                               const WidgetAppearance& appearance, const QRectF& area);

 private:
  void drawBackground(QPainter& painter, const QSizeF& size) const;
  std::vector<LinkArea> smallTile(QPainter* painter, const QSizeF& size) const;

  const WidgetEntry& entry_;
  WidgetFamily family_;
  WidgetAppearance appearance_;
};

}  // namespace tidewell::extension
