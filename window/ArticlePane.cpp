#include "window/ArticlePane.h"

#include <QPainter>
#include <algorithm>
#include <QPrinter>

namespace tidewell {

void ArticlePane::print(QPrinter& printer) {
  QPainter painter(&printer);
  const QRect page = painter.viewport();
  const double scale = std::min(double(page.width()) / std::max(1, width()), 1.0);
  painter.scale(scale, scale);
  render(&painter);
}

}  // namespace tidewell
