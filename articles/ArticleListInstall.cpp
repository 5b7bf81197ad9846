/*
 * Registers a PaneFactory maker that builds a FeedItemsViewController as the main window's article
 * list.
 */
#include "articles/ArticleListInstall.h"

#include "articles/FeedItemsViewController.h"

#include "window/PaneFactory.h"

namespace tidewell {

void installArticleList() {
  PaneFactory::shared().articleList = [](QWidget* parent) -> ArticleListPane* {
    return new FeedItemsViewController(parent);
  };
}

}  // namespace tidewell
