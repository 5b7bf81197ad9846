#pragma once

#include <QCache>
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTextLayout>

#include <memory>
#include <utility>
#include <vector>

class QPainter;

namespace tidewell {

// Word-wrapped text cut to a number of lines, the last ending in an ellipsis
// when the text goes on. The lines of a text are broken and shaped once and
// kept, so painting a cell again draws prepared glyphs.
class TimelineWrappedText {
 public:
  TimelineWrappedText();
  ~TimelineWrappedText();

  // Draws `text` in `area` with `font`, in the painter's pen; answers the
  // number of lines drawn.
  int draw(QPainter& painter, const QString& text, const QFont& font, const QRectF& area, int maxLines,
           Qt::Alignment alignment);
  void clear() { cache_.clear(); }

 private:
  struct Lines {
    std::unique_ptr<QTextLayout> layout;  // the text broken into its lines
    int count = 0;                        // the lines shown
    // The last line shown, cut with an ellipsis, when the text goes on.
    std::unique_ptr<QTextLayout> cut;
    double cutTop = 0;
  };
  static Lines* wrap(const QString& text, const QFont& font, const QRectF& area, int maxLines,
                     Qt::Alignment alignment);
  // A font's description for the keys, worked out once: a cell draws with few fonts.
  const QString& fontKey(const QFont& font);
  QCache<QString, Lines> cache_;
  std::vector<std::pair<QFont, QString>> fontKeys_;
};

}  // namespace tidewell
