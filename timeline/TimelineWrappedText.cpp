#include "timeline/TimelineWrappedText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

namespace tidewell {

namespace {

// Lines of the texts of a few screens of cells.
constexpr int kKeptTexts = 2000;

QTextOption wrapping(Qt::Alignment alignment) {
  QTextOption option(alignment);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  option.setTextDirection(alignment & Qt::AlignRight ? Qt::RightToLeft : Qt::LeftToRight);
  return option;
}

}  // namespace

TimelineWrappedText::TimelineWrappedText() {
  cache_.setMaxCost(kKeptTexts);
}

TimelineWrappedText::~TimelineWrappedText() = default;

TimelineWrappedText::Lines* TimelineWrappedText::wrap(const QString& text, const QFont& font,
                                                      const QRectF& area, int maxLines,
                                                      Qt::Alignment alignment) {
  auto* out = new Lines;
  out->layout = std::make_unique<QTextLayout>(text, font);
  QTextLayout& layout = *out->layout;
  // Kept shaped: a layout lets go of its glyphs at the end of the layout otherwise,
  // and shapes the text again at every draw.
  layout.setCacheEnabled(true);
  layout.setTextOption(wrapping(alignment));
  layout.beginLayout();
  double y = 0;
  int end = 0;
  while (out->count < maxLines) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(area.width());
    if (y + line.height() > area.height() + 0.5) break;
    line.setPosition(QPointF(0, y));
    y += line.height();
    end = line.textStart() + line.textLength();
    ++out->count;
  }
  layout.endLayout();
  if (out->count > 0 && end < text.size()) {
    // The last line shown takes the rest of the text, cut to its width.
    const QTextLine last = layout.lineAt(out->count - 1);
    const QString rest =
        QFontMetricsF(font).elidedText(text.mid(last.textStart()).simplified(), Qt::ElideRight, area.width());
    out->cut = std::make_unique<QTextLayout>(rest, font);
    QTextOption option = wrapping(alignment);
    option.setWrapMode(QTextOption::NoWrap);
    out->cut->setTextOption(option);
    out->cut->setCacheEnabled(true);
    out->cut->beginLayout();
    QTextLine line = out->cut->createLine();
    if (line.isValid()) line.setLineWidth(area.width());
    out->cut->endLayout();
    out->cutTop = last.y();
  }
  return out;
}

int TimelineWrappedText::draw(QPainter& painter, const QString& text, const QFont& font, const QRectF& area,
                              int maxLines, Qt::Alignment alignment) {
  if (text.isEmpty() || maxLines < 1 || area.width() < 1) return 0;
  // The area's size, the lines and the alignment as they are stored, not
  // written out as numbers: the key is made for every cell painted.
  const struct Shape {
    double width;
    double height;
    qint32 maxLines;
    qint32 alignment;
  } shape{area.width(), area.height(), maxLines, static_cast<qint32>(alignment)};
  static_assert(sizeof(Shape) % sizeof(QChar) == 0);
  const QString& described = fontKey(font);
  QString key;
  key.reserve(described.size() + 1 + qsizetype(sizeof(Shape) / sizeof(QChar)) + text.size());
  key += described;
  key += QChar(0);
  key.append(reinterpret_cast<const QChar*>(&shape), qsizetype(sizeof(Shape) / sizeof(QChar)));
  key += text;
  Lines* lines = cache_.object(key);
  if (!lines) {
    lines = wrap(text, font, area, maxLines, alignment);
    const int count = lines->count;
    if (!cache_.insert(key, lines, std::max(1, count))) return 0;
  }
  const int whole = lines->cut ? lines->count - 1 : lines->count;
  for (int index = 0; index < whole; ++index) lines->layout->lineAt(index).draw(&painter, area.topLeft());
  if (lines->cut && lines->cut->lineCount() > 0)
    lines->cut->lineAt(0).draw(&painter, area.topLeft() + QPointF(0, lines->cutTop));
  return lines->count;
}

const QString& TimelineWrappedText::fontKey(const QFont& font) {
  for (const auto& [known, key] : fontKeys_)
    if (known == font) return key;
  if (fontKeys_.size() >= 8) fontKeys_.erase(fontKeys_.begin());
  fontKeys_.emplace_back(font, font.key());
  return fontKeys_.back().second;
}

}  // namespace tidewell
