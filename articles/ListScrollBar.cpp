#include "articles/ListScrollBar.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

#include <cmath>
#include <memory>

namespace tidewell {

namespace {

bool opaque(const QImage& image) {
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(line[x]) != 255) return false;
  }
  return true;
}

}  // namespace

ListScrollBar::ListScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent) {}

void ListScrollBar::setOpaque(bool opaque) {
  if (testAttribute(Qt::WA_OpaquePaintEvent) == opaque) return;
  setAttribute(Qt::WA_OpaquePaintEvent, opaque);
  // What is under it shows again from the next paint.
  if (!opaque) update();
}

void ListScrollBar::paintEvent(QPaintEvent* event) {
  // Only a style known to draw from the option alone, with nothing animated.
  if (style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0) {
    setOpaque(false);
    QScrollBar::paintEvent(event);
    return;
  }
  if (underMouse() || isSliderDown() || QApplication::mouseButtons() != Qt::NoButton) {
    QScrollBar::paintEvent(event);
    return;
  }
  QStyleOptionSlider option;
  initStyleOption(&option);
  option.subControls = QStyle::SC_All;
  option.activeSubControls = QStyle::SC_None;
  const double ratio = devicePixelRatio();
  const qint64 fields[] = {option.rect.width(),
                           option.rect.height(),
                           qint64(option.state),
                           qint64(option.direction),
                           qint64(option.palette.cacheKey()),
                           qint64(option.orientation),
                           option.minimum,
                           option.maximum,
                           option.sliderPosition,
                           option.sliderValue,
                           option.pageStep,
                           option.singleStep,
                           option.upsideDown,
                           qint64(std::lround(ratio * 1000))};
  const QByteArray key(reinterpret_cast<const char*>(fields), sizeof fields);
  QPainter painter(this);
  if (const QImage* kept = looks_.object(key)) {
    painter.drawImage(0, 0, *kept);
    return;
  }
  auto image = std::make_unique<QImage>(size() * ratio, QImage::Format_ARGB32_Premultiplied);
  image->setDevicePixelRatio(ratio);
  image->fill(Qt::transparent);
  {
    QPainter look(image.get());
    style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &look, this);
  }
  // Copied only where it covers everything under it: then it is what drawing gives.
  if (!opaque(*image)) {
    setOpaque(false);
    style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
    return;
  }
  // Nor does anything under it need painting first.
  setOpaque(true);
  // Opaque, it is copied to the screen rather than blended onto it.
  image->convertTo(QImage::Format_RGB32);
  painter.drawImage(0, 0, *image);
  looks_.insert(key, image.release());
}

}  // namespace tidewell
