#include "timeline/TimelineCellPictures.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tidewell {

namespace {

// The rows of a picture drawn at once (see render).
constexpr int kBandRows = 16;

// A rectangle's place and size, and the pixels per point, as text for a key.
QString geometryKey(const QRectF& area, qreal ratio) {
  return QString::number(area.left(), 'g', 17) + QLatin1Char(',') + QString::number(area.top(), 'g', 17) +
         QLatin1Char(',') + QString::number(area.width(), 'g', 17) + QLatin1Char(',') +
         QString::number(area.height(), 'g', 17) + QLatin1Char(',') + QString::number(ratio, 'g', 17);
}

// A clear picture reaching `margin` points past the area's right and bottom.
QImage canvas(const QRectF& local, qreal ratio, double margin) {
  const QSize pixels(static_cast<int>(std::ceil((std::ceil(local.right()) + margin) * ratio)),
                     static_cast<int>(std::ceil((std::ceil(local.bottom()) + margin) * ratio)));
  QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return {};
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::transparent);
  return image;
}

}  // namespace

TimelineCellPictures::TimelineCellPictures() {
  cache_.setMaxCost(static_cast<qsizetype>(kCacheBytes));
  boxes_.setMaxCost(static_cast<qsizetype>(kCacheBytes / 4));
}

QPointF TimelineCellPictures::boxOrigin(const QRectF& area) {
  // A point of margin all round: the outline's half pixel outside the area.
  return {std::floor(area.left()) - 1, std::floor(area.top()) - 1};
}

QImage TimelineCellPictures::box(const QRectF& area, qreal ratio, qreal radius, const QColor& fill,
                                 const QColor& line) {
  if (area.width() <= 0 || area.height() <= 0) return {};
  const QPointF origin = boxOrigin(area);
  const QRectF local = area.translated(-origin);
  const QString key = geometryKey(local, ratio) + QLatin1Char(',') + QString::number(radius, 'g', 17) +
                      QLatin1Char(',') + QString::number(fill.rgba64(), 16) + QLatin1Char(',') +
                      (line.isValid() ? QString::number(line.rgba64(), 16) : QString());
  if (const QImage* image = boxes_.object(key)) return *image;
  QImage shown = canvas(local, ratio, 1);
  if (shown.isNull()) return {};
  {
    QPainter painter(&shown);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(line.isValid() ? QPen(line, 0) : QPen(Qt::NoPen));
    painter.setBrush(fill);
    painter.drawRoundedRect(local, radius, radius);
  }
  const auto cost = static_cast<qsizetype>(shown.sizeInBytes());
  if (cost <= boxes_.maxCost()) boxes_.insert(key, new QImage(shown), cost);
  return shown;
}

void TimelineCellPictures::drawBox(QPainter& painter, const QRectF& area, qreal radius, const QColor& fill,
                                   const QColor& line) {
  if (area.width() <= 0 || area.height() <= 0) return;
  const qreal ratio = painter.device()->devicePixelRatio();
  const QPointF origin = boxOrigin(area);
  const QRectF local = area.translated(-origin);
  // Whole points taken out of the middle of each side; a box too small to
  // spare them, or on a screen whose points are not whole pixels, is made whole.
  const double corner = std::ceil(radius) + 3;
  const int across = static_cast<int>(std::floor(local.width() - 2 * corner));
  const int down = static_cast<int>(std::floor(local.height() - 2 * corner));
  if (across < 1 || down < 1 || ratio != std::floor(ratio)) {
    painter.drawImage(origin, box(area, ratio, radius, fill, line));
    return;
  }
  // The same box with the same place within the pixels, shorter by those
  // points: its corners and edges are the pixels the whole box would have.
  const QImage small = box(QRectF(area.topLeft(), QSizeF(area.width() - across, area.height() - down)), ratio,
                           radius, fill, line);
  if (small.isNull()) return;
  // Cut one point in from the corners: the column and the row there repeat
  // along the straight sides.
  const double cutX = std::ceil(local.left() + radius) + 1;
  const double cutY = std::ceil(local.top() + radius) + 1;
  const double smallWidth = small.width() / ratio;
  const double smallHeight = small.height() / ratio;
  const double sourceXs[] = {0, cutX, cutX + 1, smallWidth};
  const double targetXs[] = {0, cutX, cutX + 1 + across, smallWidth + across};
  const double sourceYs[] = {0, cutY, cutY + 1, smallHeight};
  const double targetYs[] = {0, cutY, cutY + 1 + down, smallHeight + down};
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      const QRectF target(origin.x() + targetXs[column], origin.y() + targetYs[row],
                          targetXs[column + 1] - targetXs[column], targetYs[row + 1] - targetYs[row]);
      if (row == 1 && column == 1) {
        // Inside the outline: the fill alone.
        painter.fillRect(target, fill);
        continue;
      }
      const QRectF source(sourceXs[column] * ratio, sourceYs[row] * ratio,
                          (sourceXs[column + 1] - sourceXs[column]) * ratio,
                          (sourceYs[row + 1] - sourceYs[row]) * ratio);
      painter.drawImage(target, small, source);
    }
  }
}

QImage TimelineCellPictures::render(const QImage& picture, const QRectF& area, qreal ratio) {
  if (picture.isNull() || area.width() <= 0 || area.height() <= 0) return {};
  // Drawn where the area lies within its origin, so copying the result there puts
  // every pixel where drawing in place would have.
  const QRectF local = area.translated(-pictureOrigin(area, ratio));
  QImage shown = canvas(local, ratio, 0);
  if (shown.isNull()) return {};
  const double scale = std::max(local.width() / picture.width(), local.height() / picture.height());
  const QSizeF part(local.width() / scale, local.height() / scale);
  const QRectF source((picture.width() - part.width()) / 2, (picture.height() - part.height()) / 3,
                      part.width(), part.height());
  QPainterPath clip;
  clip.addRoundedRect(local, 6, 6);
  // Drawn in bands of pixel rows. Qt's raster engine hands a fill of many spans (a
  // scaled picture under a rounded clip is a few a row) to a thread pool of its own
  // and waits for the pieces; the screen's pictures are made side by side, so each
  // waited on the others' pieces, and a paint on the GUI thread on all of them. A
  // band's fill is done on this thread, with the same pixels. The painter works in
  // pixels so that the bands' edges lie on whole pixels at any scale.
  shown.setDevicePixelRatio(1);
  {
    QPainter painter(&shown);
    painter.setRenderHint(QPainter::Antialiasing);
    const QTransform points = QTransform::fromScale(ratio, ratio);
    for (int top = 0; top < shown.height(); top += kBandRows) {
      painter.setTransform(points);
      painter.setClipPath(clip);
      painter.resetTransform();
      painter.setClipRect(QRect(0, top, shown.width(), kBandRows), Qt::IntersectClip);
      painter.setTransform(points);
      painter.drawImage(local, picture, source);
    }
  }
  shown.setDevicePixelRatio(ratio);
  return shown;
}

QPointF TimelineCellPictures::pictureOrigin(const QRectF& area, qreal ratio) {
  return {std::floor(area.left() * ratio) / ratio, std::floor(area.top() * ratio) / ratio};
}

QImage TimelineCellPictures::of(const QString& guid, const QUrl& url, const QImage& picture,
                                const QRectF& area, qreal ratio, const QImage& made) {
  const QString key = guid + QChar(0) + url.toString() + QChar(0) + geometryKey(area, ratio);
  if (const Entry* entry = cache_.object(key); entry && entry->source == picture.cacheKey())
    return entry->shown;
  QImage shown = made.isNull() ? render(picture, area, ratio) : made;
  const auto cost = static_cast<qsizetype>(shown.sizeInBytes());
  if (!shown.isNull() && cost <= cache_.maxCost())
    cache_.insert(key, new Entry{shown, picture.cacheKey()}, cost);
  return shown;
}

}  // namespace tidewell
