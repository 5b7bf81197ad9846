#pragma once

#include <QCache>
#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QUrl>

class QPainter;

namespace tidewell {

// Pictures as the cells show them: cut to a cell's picture area, scaled and
// rounded off at the corners. Kept, so that painting a cell again only copies
// its picture instead of scaling it under a rounded clip every time.
class TimelineCellPictures {
 public:
  static constexpr qint64 kCacheBytes = 16LL * 1024 * 1024;

  TimelineCellPictures();

  // `picture` as shown in `area` (painter coordinates) on a device of `ratio`
  // device pixels per point, to be drawn at `pictureOrigin`. `made`, when not
  // null, is that picture already made for the area elsewhere and is kept
  // instead of making it here.
  QImage of(const QString& guid, const QUrl& url, const QImage& picture, const QRectF& area, qreal ratio,
            const QImage& made = QImage());
  void clear() { cache_.clear(); }

  // The same, made afresh: the picture fills the area, cut centred across and
  // at a third from the top, as much of it as fits the area's shape.
  static QImage render(const QImage& picture, const QRectF& area, qreal ratio);
  // Where such a picture goes: the area's top left taken down to whole device
  // pixels, so that every pixel lands where drawing in place would put it, also
  // on a screen whose points are not whole pixels.
  static QPointF pictureOrigin(const QRectF& area, qreal ratio);

  // A rounded box filled with `fill` and outlined by a hairline of `line` (none
  // when invalid), made once for its place and colours: stroking a rounded path
  // with antialiasing costs far more than copying it. Drawn at `boxOrigin`.
  QImage box(const QRectF& area, qreal ratio, qreal radius, const QColor& fill, const QColor& line);
  static QPointF boxOrigin(const QRectF& area);

  // Draws that box: its corners and sides copied from a small one made for the
  // same place within the pixels, its inside filled. A box of any size costs a
  // few small copies and keeps no picture of its own size.
  void drawBox(QPainter& painter, const QRectF& area, qreal radius, const QColor& fill, const QColor& line);

 private:
  struct Entry {
    QImage shown;
    // The picture it was made from: an article's picture may be replaced.
    qint64 source = 0;
  };
  QCache<QString, Entry> cache_;
  QCache<QString, QImage> boxes_;
};

}  // namespace tidewell
