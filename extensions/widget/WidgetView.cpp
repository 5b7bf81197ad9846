/*
 * Paints one widget entry with a QPainter and reports where a click leads. render() draws the
 * rounded background, then hands the small family to smallTile and every other family to
 * ArticleList; both return LinkArea rectangles. A null painter skips all drawing but makes the
 * same decisions, so a window can work out its click areas without painting. The static helpers
 * choose and draw the message shown for a container without articles.
 */
#include "extensions/widget/WidgetView.h"

#include "extensions/widget/ArticleList.h"
#include "extensions/widget/TextBlock.h"
#include "extensions/widget/ThumbnailLoader.h"
#include "extensions/widget/WidgetLinks.h"
#include "extensions/widget/WidgetTypography.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace tidewell::extension {

namespace {

using Role = WidgetTypography::Role;

// Scales the picture to cover the frame and centres it, cropping the overflow. For example, a
// 400×200 picture in a 170×170 frame becomes 340×170 starting at x = -85, so 85 pixels are cut
// from each side.
QRectF fillRect(const QSize& picture, const QRectF& frame) {
  const QSizeF scaled = QSizeF(picture).scaled(frame.size(), Qt::KeepAspectRatioByExpanding);
  return QRectF(frame.center().x() - scaled.width() / 2, frame.center().y() - scaled.height() / 2,
                scaled.width(), scaled.height());
}

}  // namespace

WidgetView::WidgetView(const WidgetEntry& entry, WidgetFamily family, const WidgetAppearance& appearance)
    : entry_(entry), family_(family), appearance_(appearance) {}

QString WidgetView::emptyMessage(const WidgetContainer& container) {
  // An x-coredata address takes precedence whatever the count. Otherwise any non-zero unread
  // count, -1 included, asks for a sync, and zero means nothing is unread.
  const char* key = container.url.scheme() == QLatin1String("x-coredata") ? "Please reconfigure this widget"
                    : container.unread != 0 ? "Tap to open Tidewell and initiate syncing for this widget"
                                            : "No unread items available";
  return QCoreApplication::translate("WidgetView", key);
}

bool WidgetView::emptyMessageIsSecondary(const WidgetContainer& container) {
  // Only the zero-unread case is muted, so an x-coredata container with no unread articles also
  // shows its message in the secondary colour.
  return container.unread == 0;
}

QImage WidgetView::pictureOf(const WidgetItem& item) {
  return item.image ? ThumbnailLoader::decode(*item.image) : QImage();
}

void WidgetView::drawEmptyMessage(QPainter* painter, const WidgetContainer& container,
                                  const WidgetAppearance& appearance, const QRectF& area) {
  if (!painter) return;
  // The text is inset 10 pixels on each side and centred vertically in the space that remains.
  const QRectF inner = area.adjusted(10, 10, -10, -10);
  const TextBlock message(emptyMessage(container),
                          WidgetTypography::font(WidgetFont::standard, Role::message), inner.width(),
                          inner.height());
  message.draw(*painter, QPointF(inner.left(), inner.center().y() - message.height() / 2),
               emptyMessageIsSecondary(container) ? appearance.secondary : appearance.primary, true);
}

QImage WidgetView::image(const QSizeF& size, double devicePixelRatio) const {
  // The buffer is in device pixels and the painter in logical ones: a 170×170 size at ratio 2
  // gives a 340×340 image, drawn as 170×170.
  QImage picture((size * devicePixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
  picture.setDevicePixelRatio(devicePixelRatio);
  // Cleared to transparent so the area outside the rounded outline stays see-through.
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  render(&painter, size);
  return picture;
}

void WidgetView::drawBackground(QPainter& painter, const QSizeF& size) const {
  QPainterPath outline;
  // The half-pixel inset keeps the whole 1-pixel border inside the image.
  outline.addRoundedRect(QRectF(QPointF(0, 0), size).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius,
                         kCornerRadius);
  painter.setPen(QPen(appearance_.border, 1));
  painter.setBrush(appearance_.background);
  painter.drawPath(outline);
  // Later drawing stays inside the rounded corners; the save and restore in render lift this clip
  // again.
  painter.setClipPath(outline);
}

std::vector<LinkArea> WidgetView::render(QPainter* painter, const QSizeF& size) const {
  if (painter) {
    painter->save();
    painter->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                            QPainter::SmoothPixmapTransform);
    drawBackground(*painter, size);
  }
  // Both branches accept a null painter and still return their areas.
  std::vector<LinkArea> links = family_ == WidgetFamily::systemSmall
                                    ? smallTile(painter, size)
                                    : ArticleList(entry_, family_, appearance_).render(painter, size);
  if (painter) painter->restore();
  return links;
}

std::vector<LinkArea> WidgetView::smallTile(QPainter* painter, const QSizeF& size) const {
  const QRectF whole(QPointF(0, 0), size);
  const WidgetContainer& container = entry_.container;
  if (container.items.empty()) {
    drawEmptyMessage(painter, container, appearance_, whole);
    // With no articles, the whole tile leads to the container.
    return {{whole, WidgetLinks::link(container)}};
  }
  const WidgetItem& first = container.items.front();
  // An unread count of -1 sends the tap to the container rather than to its first article.
  const QUrl target = container.unread == -1 ? WidgetLinks::link(container) : WidgetLinks::link(first);
  // The link is settled before any measuring, so a null painter returns here.
  if (!painter) return {{whole, target}};

  const bool din = entry_.font == WidgetFont::din;
  // The height reserved for the source line: 16 pixels for DIN, 20 otherwise.
  const double sourceLineHeight = din ? 16 : 20;
  const QImage picture = pictureOf(first);
  if (!picture.isNull()) {
    painter->drawImage(fillRect(picture.size(), whole), picture);
    // Keeps white text legible over any picture.
    QLinearGradient shade(whole.topLeft(), whole.bottomLeft());
    // The shade darkens the top 30 % lightly for the source line and the bottom 55 % more heavily
    // for the title, leaving the band between clear.
    shade.setColorAt(0, QColor(0, 0, 0, 90));
    shade.setColorAt(0.3, QColor(0, 0, 0, 0));
    shade.setColorAt(0.45, QColor(0, 0, 0, 0));
    shade.setColorAt(1, QColor(0, 0, 0, 170));
    painter->fillRect(whole, shade);
    // The inset is 12 pixels on each side, 10 at the top and 11 at the bottom.
    const QRectF inner = whole.adjusted(12, 10, -12, -11);
    const TextBlock source(first.source, WidgetTypography::font(entry_.font, Role::smallPrint), inner.width(),
                           sourceLineHeight, 1);
    source.drawWithShadow(
        *painter, QPointF(inner.left(), inner.top() + (sourceLineHeight - source.height()) / 2), Qt::white);
    // The title gets the height left after the source line and a 10-pixel gap. It is placed up
    // from the bottom edge, so a short title sits low.
    const TextBlock title(first.title, WidgetTypography::font(entry_.font, Role::posterTitle), inner.width(),
                          inner.height() - sourceLineHeight - 10, 0,
                          WidgetTypography::minimumScaleFactor(entry_.font, Role::posterTitle));
    title.drawWithShadow(*painter, QPointF(inner.left(), inner.bottom() - title.height()), Qt::white);
    return {{whole, target}};
  }
  // Without a picture, the texts use the primary colour, a 12-pixel inset, only a 2-pixel gap and
  // the larger tile title role.
  const QRectF inner = whole.adjusted(12, 12, -12, -12);
  const TextBlock source(first.source, WidgetTypography::font(entry_.font, Role::smallPrint), inner.width(),
                         sourceLineHeight, 1);
  source.draw(*painter, QPointF(inner.left(), inner.top() + (sourceLineHeight - source.height()) / 2),
              appearance_.primary);
  const TextBlock title(first.title, WidgetTypography::font(entry_.font, Role::tileTitle), inner.width(),
                        inner.height() - sourceLineHeight - 2, 0,
                        WidgetTypography::minimumScaleFactor(entry_.font, Role::tileTitle));
  title.draw(*painter, QPointF(inner.left(), inner.bottom() - title.height()), appearance_.primary);
  return {{whole, target}};
}

}  // namespace tidewell::extension
