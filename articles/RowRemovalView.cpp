#include "articles/RowRemovalView.h"

#include <QEasingCurve>
#include <QPainter>

namespace tidewell {

RowRemovalView::RowRemovalView(std::vector<Row> rows, RowRemovalAnimation::Style style, QWidget* viewport,
                               int durationMilliseconds)
    : QWidget(viewport), rows_(std::move(rows)), style_(style) {
  setObjectName(QStringLiteral("rowRemoval"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  setGeometry(viewport->rect());
  animation_.setStartValue(0.0);
  animation_.setEndValue(1.0);
  animation_.setDuration(durationMilliseconds);
  animation_.setEasingCurve(QEasingCurve::OutCubic);
  connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    progress_ = value.toDouble();
    update();
  });
  connect(&animation_, &QVariantAnimation::finished, this, &QObject::deleteLater);
}

void RowRemovalView::start() {
  show();
  raise();
  animation_.start();
}

void RowRemovalView::finish() {
  animation_.stop();
  hide();
  deleteLater();
}

void RowRemovalView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The pictures move within the places the rows left, never over rows that stay.
  QRegion places;
  for (const Row& row : rows_) places += row.rect;
  painter.setClipRegion(places);
  for (const Row& row : rows_) {
    const RowRemovalAnimation::Frame frame = RowRemovalAnimation::frame(style_, progress_, row.rect.size());
    if (frame.opacity <= 0) continue;
    painter.setOpacity(frame.opacity);
    painter.drawPixmap(QPointF(row.rect.topLeft()) + frame.offset, row.picture);
  }
}

}  // namespace tidewell
