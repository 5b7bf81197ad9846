/*
 * Lays a text out into a fixed width once, in the constructor, and keeps the resulting lines, font
 * and line height for drawing. The constructor tries pixel sizes from the font's own downward,
 * wrapping at each until the lines fit, then elides whatever still exceeds the height or line
 * limit.
 */
#include "extensions/widget/TextBlock.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace tidewell::extension {

TextBlock::TextBlock(const QString& text, QFont font, double width, double maximumHeight, int maximumLines,
                     double minimumScaleFactor)
    : width_(width) {
  const QString simplified = text.simplified();
  const int fullSize = font.pixelSize();
  // Example: size 20 at scale 0.7 tries 20 down to 14; the smallest size is kept even if it does
  // not fit.
  const int smallestSize = std::max(1, int(std::ceil(fullSize * minimumScaleFactor)));
  for (int size = fullSize; size >= smallestSize; --size) {
    font.setPixelSize(size);
    const QStringList lines = wrap(simplified, font);
    const double lineHeight = QFontMetricsF(font).lineSpacing();
    const bool fitsLines = maximumLines == 0 || lines.size() <= maximumLines;
    if ((fitsLines && lines.size() * lineHeight <= maximumHeight) || size == smallestSize) {
      font_ = font;
      lines_ = lines;
      lineHeight_ = lineHeight;
      break;
    }
  }
  // Example: a height of 50 with 18-pixel lines leaves room for 2; with more lines, the second and
  // all after it are joined and elided into the second line with a trailing ellipsis.
  qsizetype room = qsizetype(std::floor(maximumHeight / lineHeight_));
  if (maximumLines > 0) room = std::min<qsizetype>(room, maximumLines);
  room = std::max<qsizetype>(room, 1);
  if (lines_.size() > room) {
    QString last = lines_.mid(room - 1).join(QChar(' '));
    lines_ = lines_.mid(0, room);
    lines_.last() = QFontMetricsF(font_).elidedText(last + QStringLiteral(" \u2026"), Qt::ElideRight, width_);
    truncated_ = true;
  }
}

QStringList TextBlock::wrap(const QString& text, const QFont& font) const {
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  QStringList lines;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width_);
    // Trimmed so the space a line broke at does not shift its start or its centring.
    lines << text.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  return lines;
}

void TextBlock::draw(QPainter& painter, const QPointF& origin, const QColor& color, bool centred) const {
  painter.setFont(font_);
  painter.setPen(color);
  const QFontMetricsF metrics(font_);
  for (qsizetype index = 0; index < lines_.size(); ++index) {
    const double left =
        centred ? origin.x() + (width_ - metrics.horizontalAdvance(lines_[index])) / 2 : origin.x();
    // The y value is the line's top; adding the ascent gives the baseline that drawText expects.
    painter.drawText(QPointF(left, origin.y() + index * lineHeight_ + metrics.ascent()), lines_[index]);
  }
}

void TextBlock::drawWithShadow(QPainter& painter, const QPointF& origin, const QColor& color) const {
  const QColor shadow(0, 0, 0, 110);
  for (const QPointF& offset :
       {QPointF(-1, 0), QPointF(1, 0), QPointF(0, -1), QPointF(0, 1), QPointF(0, 1.5)})
    draw(painter, origin + offset, shadow);
  draw(painter, origin, color);
}

}  // namespace tidewell::extension
