#include "articles/RowSwipeView.h"

#include "window/ToolbarIcons.h"

#include <QPainter>

#include <cstdlib>

namespace tidewell {

namespace {

constexpr int kIconSize = 20;
const QColor kDestructive(0xd6, 0x3a, 0x3a);
// Before the threshold the action shows faded: releasing there does nothing.
constexpr double kFadedOpacity = 0.45;

}  // namespace

RowSwipeView::RowSwipeView(const QPixmap& row, QWidget* parent) : QWidget(parent), row_(row) {
  setObjectName(QStringLiteral("rowSwipe"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void RowSwipeView::setSlide(int offset, const RowSwipe::Action& action, const QColor& regular) {
  offset_ = offset;
  action_ = action;
  regular_ = regular;
  update();
}

void RowSwipeView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Base));
  const QRect area =
      offset_ >= 0 ? QRect(0, 0, offset_, height()) : QRect(width() + offset_, 0, -offset_, height());
  if (!area.isEmpty() && !action_.title.isEmpty()) {
    painter.save();
    if (std::abs(offset_) < RowSwipe::kThreshold) painter.setOpacity(kFadedOpacity);
    const QColor fill = action_.destructive ? kDestructive : regular_;
    painter.fillRect(area, fill);
    // The accent of a dark theme is light: dark text keeps the title legible on it.
    const QColor text = fill.lightnessF() > 0.62 ? QColor(0x1a, 0x1a, 0x1a) : QColor(Qt::white);
    const QFontMetrics metrics(font());
    const int textHeight = metrics.lineSpacing() * 2;
    const int top = area.center().y() - (kIconSize + 4 + textHeight) / 2;
    const QIcon icon = ToolbarIcons::named(action_.iconName, text);
    // The action sits against the row's edge, as wide as the threshold.
    const QRect column = offset_ >= 0
                             ? QRect(0, 0, RowSwipe::kThreshold, height())
                             : QRect(width() - RowSwipe::kThreshold, 0, RowSwipe::kThreshold, height());
    painter.setClipRect(area);
    if (!icon.isNull())
      icon.paint(&painter, QRect(column.center().x() - kIconSize / 2, top, kIconSize, kIconSize));
    painter.setPen(text);
    painter.drawText(QRect(column.left(), top + kIconSize + 4, column.width(), textHeight),
                     Qt::AlignHCenter | Qt::AlignTop, action_.title);
    painter.restore();
  }
  painter.drawPixmap(offset_, 0, row_);
}

}  // namespace tidewell
