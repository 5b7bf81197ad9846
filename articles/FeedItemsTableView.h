#pragma once

#include <QListView>

namespace tidewell {

// The article list's table. Typing a letter never jumps to an article by its
// title: that would show the article and start its read timer, which only the
// user's own choice of an article may do.
class FeedItemsTableView : public QListView {
 public:
  using QListView::QListView;

  void keyboardSearch(const QString&) override {}
};

}  // namespace tidewell
