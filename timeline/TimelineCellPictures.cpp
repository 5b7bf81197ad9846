#include "timeline/TimelineCellPictures.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tidewell {

TimelineCellPictures::TimelineCellPictures() {
  cache_.setMaxCost(static_cast<qsizetype>(kCacheBytes));
}

QImage TimelineCellPictures::render(const QImage& picture, const QRectF& area, qreal ratio) {
  if (picture.isNull() || area.width() <= 0 || area.height() <= 0) return {};
  // Drawn where the area lies within its whole-point origin, so copying the
  // result to that origin puts every pixel where drawing in place would have.
  const QPointF origin(std::floor(area.left()), std::floor(area.top()));
  const QRectF local = area.translated(-origin);
  const QSize pixels(static_cast<int>(std::ceil(std::ceil(local.right()) * ratio)),
                     static_cast<int>(std::ceil(std::ceil(local.bottom()) * ratio)));
  QImage shown(pixels, QImage::Format_ARGB32_Premultiplied);
  if (shown.isNull()) return {};
  shown.setDevicePixelRatio(ratio);
  shown.fill(Qt::transparent);
  QPainter painter(&shown);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath clip;
  clip.addRoundedRect(local, 6, 6);
  painter.setClipPath(clip);
  const double scale = std::max(local.width() / picture.width(), local.height() / picture.height());
  const QSizeF part(local.width() / scale, local.height() / scale);
  const QRectF source((picture.width() - part.width()) / 2, (picture.height() - part.height()) / 3,
                      part.width(), part.height());
  painter.drawImage(local, picture, source);
  return shown;
}

QImage TimelineCellPictures::of(const QString& guid, const QUrl& url, const QImage& picture, const QRectF& area,
                                qreal ratio) {
  const QString key = guid + QChar(0) + url.toString() + QChar(0) + QString::number(area.left(), 'g', 17) +
                      QLatin1Char(',') + QString::number(area.top(), 'g', 17) + QLatin1Char(',') +
                      QString::number(area.width(), 'g', 17) + QLatin1Char(',') +
                      QString::number(area.height(), 'g', 17) + QLatin1Char(',') + QString::number(ratio, 'g', 17);
  if (const Entry* entry = cache_.object(key); entry && entry->source == picture.cacheKey()) return entry->shown;
  QImage shown = render(picture, area, ratio);
  const auto cost = static_cast<qsizetype>(shown.sizeInBytes());
  if (!shown.isNull() && cost <= cache_.maxCost()) cache_.insert(key, new Entry{shown, picture.cacheKey()}, cost);
  return shown;
}

}  // namespace tidewell
