#include "platform/desktop/AppKitCommon.h"

#include <QPainter>
#include <QRect>

#include <cmath>

namespace tidewell {

namespace {

// Of the spare height, this share of it lies below the cut: the cut sits higher
// than the centre, since faces and titles tend to be in the upper part.
constexpr double kSpareHeightDivisor = 1.4;

// The part of the source the target shows, in the source's own top-down pixels.
QRect sourceRectangle(const QSize& source, const QSize& target) {
  const double widthRatio = double(target.width()) / source.width();
  const double heightRatio = double(target.height()) / source.height();
  int sourceWidth = source.width();
  int sourceHeight = source.height();
  if (heightRatio >= widthRatio)
    sourceWidth = int(std::floor(target.width() / heightRatio));
  else
    sourceHeight = int(std::floor(target.height() / widthRatio));
  const int left = int(std::floor((source.width() - sourceWidth) * 0.5));
  // Measured from the bottom edge, as the rule is stated; turned into a top offset.
  const int bottom = int(std::floor((source.height() - sourceHeight) / kSpareHeightDivisor));
  const int top = source.height() - bottom - sourceHeight;
  return QRect(left, top, sourceWidth, sourceHeight);
}

}  // namespace

QImage AppKitCommon::resizedImage(const QImage& image, const QSize& size) {
  if (size.width() <= 0 || size.height() <= 0 || image.isNull()) return image;
  QImage resized(size, QImage::Format_ARGB32_Premultiplied);
  resized.fill(Qt::transparent);
  QPainter painter(&resized);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  painter.drawImage(QRect(QPoint(0, 0), size), image, sourceRectangle(image.size(), size));
  painter.end();
  return resized;
}

}  // namespace tidewell
