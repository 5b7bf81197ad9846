#include "window/ArticlePane.h"

#include <QPainter>
#include <QPrinter>
#include <algorithm>

namespace tidewell {

void ArticlePane::print(QPrinter& printer) {
  QPainter painter(&printer);
  const QRect page = painter.viewport();
  const double scale = std::min(double(page.width()) / std::max(1, width()), 1.0);
  painter.scale(scale, scale);
  render(&painter);
}

void ArticlePane::showItemInView(Item* item, ArticleView view) {
  switch (view) {
    case ArticleView::restore:
      return;
    case ArticleView::asConfigured:
      return showItem(item);
    case ArticleView::feedArticle:
      return showFeedArticle(item);
    // The reader and the web page start from the article: the pane learns which
    // article it is from its feed text, then switches.
    case ArticleView::reader:
      showFeedArticle(item);
      return setReaderMode(true);
    case ArticleView::website:
      showFeedArticle(item);
      return showWebsite(true);
  }
}

}  // namespace tidewell
