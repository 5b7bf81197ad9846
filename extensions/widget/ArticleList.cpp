/*
 * Lays out and paints the medium and large widgets. render draws the header, then one fixed-height
 * row per visible article through drawRow, and returns each row's tap area with its link. With a
 * null painter it only computes those areas. Row height and picture side come from the widget
 * height alone.
 */
#include "extensions/widget/ArticleList.h"

#include "extensions/widget/TextBlock.h"
#include "extensions/widget/WidgetLinks.h"
#include "extensions/widget/WidgetTypography.h"
#include "extensions/widget/WidgetView.h"

#include <QFontMetricsF>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>

namespace tidewell::extension {

namespace {

using Role = WidgetTypography::Role;

constexpr double kSideMargin = 15;
constexpr double kLineSpacing = 2;
constexpr double kThumbnailSpacing = 10;
constexpr double kThumbnailCornerRadius = 6;

}  // namespace

ArticleList::ArticleList(const WidgetEntry& entry, WidgetFamily family, const WidgetAppearance& appearance)
    : entry_(entry), family_(family), appearance_(appearance) {}

std::vector<WidgetItem> ArticleList::visibleItems() const {
  const auto& items = entry_.container.items;
  const size_t count =
      family_ == WidgetFamily::systemLarge ? items.size() : std::min<size_t>(items.size(), 2);
  return std::vector<WidgetItem>(items.begin(), items.begin() + count);
}

double ArticleList::rowHeight(double widgetHeight) const {
  // 40 goes to the header and margins, and the rest splits into 2 rows for medium, else 5: a large
  // widget 376 high gives (376 - 40) / 5 = 67.2 per row.
  return (widgetHeight - 40) / (family_ == WidgetFamily::systemMedium ? 2 : 5);
}

double ArticleList::thumbnailSide(double widgetHeight) const {
  // In a widget too low for the minimum the picture keeps to its row.
  return rowHeight(widgetHeight) - 10;
}

QString ArticleList::firstLine(const WidgetItem& item) const {
  if (!entry_.container.feed) return item.source;
  // A time of day to the minute, in the user's own way of writing one.
  QString format = QLocale().timeFormat(QLocale::ShortFormat);
  // Drops the seconds, so "HH:mm:ss" becomes "HH:mm"; a format without seconds is unchanged.
  format.remove(QRegularExpression(QStringLiteral("[:.]ss?")));
  return QLocale().toString(item.date.toLocalTime().time(), format);
}

std::vector<LinkArea> ArticleList::render(QPainter* painter, const QSizeF& size) const {
  const bool medium = family_ == WidgetFamily::systemMedium;
  const QRectF whole(QPointF(0, 0), size);
  const double width = size.width() - 2 * kSideMargin;
  const QFont headerFont = WidgetTypography::font(entry_.font, Role::header);
  const double headerHeight = QFontMetricsF(headerFont).height();
  // The header starts at 10 in medium (8 plus 2) and at 12 in large; rows begin below its one
  // line, plus 2 more in large.
  double top = (medium ? 8 : 12) + (medium ? 2 : 0);
  // Without a painter the same positions and links are still computed, so tap areas follow the
  // painted layout.
  if (painter) {
    const TextBlock header(entry_.container.title, headerFont, width, headerHeight, 1);
    header.draw(*painter, QPointF(kSideMargin, top), appearance_.primary);
  }
  top += headerHeight + (medium ? 0 : 2);

  std::vector<LinkArea> links;
  const double height = rowHeight(size.height());
  for (const WidgetItem& item : visibleItems()) {
    const QRectF row(kSideMargin, top, width, height);
    if (painter) drawRow(*painter, item, row, thumbnailSide(size.height()));
    links.push_back({row, WidgetLinks::link(item)});
    top += height;
  }
  // With no articles the tap area is the middle third of the height, inset 10 at each side, and it
  // opens the container itself.
  if (entry_.container.items.empty()) {
    WidgetView::drawEmptyMessage(painter, entry_.container, appearance_, whole);
    const QRectF message = whole.adjusted(10, size.height() / 3, -10, -size.height() / 3);
    links.push_back({message, WidgetLinks::link(entry_.container)});
  }
  return links;
}

void ArticleList::drawRow(QPainter& painter, const WidgetItem& item, const QRectF& row,
                          double thumbnailSide) const {
  const QImage picture = WidgetView::pictureOf(item);
  // Clamped to 0 through the row height, so a negative or oversized side cannot leave the row.
  const double side = std::max(0.0, std::min(thumbnailSide, row.height()));
  double textWidth = row.width();
  if (!picture.isNull() && side > 0) {
    textWidth -= side + kThumbnailSpacing;
    const QRectF frame(row.right() - side, row.center().y() - side / 2, side, side);
    // Covers the square and crops the rest: a 200×100 picture in a 55 frame scales to 110×55,
    // centered, and the clip trims 27.5 from each side.
    const QSizeF scaled = QSizeF(picture.size()).scaled(frame.size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target(frame.center().x() - scaled.width() / 2, frame.center().y() - scaled.height() / 2,
                        scaled.width(), scaled.height());
    QPainterPath rounded;
    rounded.addRoundedRect(frame, kThumbnailCornerRadius, kThumbnailCornerRadius);
    painter.save();
    painter.setClipPath(rounded, Qt::IntersectClip);
    painter.drawImage(target, picture);
    painter.restore();
  }
  const TextBlock first(firstLine(item), WidgetTypography::font(entry_.font, Role::smallPrint), textWidth,
                        entry_.font == WidgetFont::din ? 16 : 14, 1);
  const TextBlock title(item.title, WidgetTypography::font(entry_.font, Role::rowTitle), textWidth,
                        row.height() - first.height() - kLineSpacing, 2);
  const double stackHeight = first.height() + kLineSpacing + title.height();
  const double stackTop = row.center().y() - stackHeight / 2;
  first.draw(painter, QPointF(row.left(), stackTop), appearance_.sourceHeader);
  title.draw(painter, QPointF(row.left(), stackTop + first.height() + kLineSpacing), appearance_.primary);
}

}  // namespace tidewell::extension
