#pragma once

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QString>
#include <QStringList>

class QPainter;

namespace tidewell::extension {

// A text wrapped into a width: shrunk step by step down to a minimum scale until
// it fits the height and line limit, then cut with an ellipsis if it still
// does not.
class TextBlock {
 public:
  // `maximumLines` 0: no limit.
  TextBlock(const QString& text, QFont font, double width, double maximumHeight, int maximumLines = 0,
            double minimumScaleFactor = 1);

  double height() const { return lines_.size() * lineHeight_; }
  const QFont& font() const { return font_; }
  const QStringList& lines() const { return lines_; }
  bool isTruncated() const { return truncated_; }

  // Each line starts at `origin.x()` (centred in the width when asked); the
  // first line's top is `origin.y()`.
  void draw(QPainter& painter, const QPointF& origin, const QColor& color, bool centred = false) const;
  // The same with a soft dark edge, for text over a picture.
  void drawWithShadow(QPainter& painter, const QPointF& origin, const QColor& color) const;

 private:
  QStringList wrap(const QString& text, const QFont& font) const;

  double width_;
  QFont font_;
  QStringList lines_;
  double lineHeight_ = 0;
  bool truncated_ = false;
};

}  // namespace tidewell::extension
