#pragma once

#include <QTreeView>

namespace tidewell {

class FeedsViewController;

// The sidebar's outline: right clicks open the row's context menu, the keys of
// the sidebar go to its controller, drags start only for what may move, and
// typing never jumps to a source.
class FeedsOutlineView : public QTreeView {
  Q_OBJECT
 public:
  explicit FeedsOutlineView(FeedsViewController* controller);

  void keyboardSearch(const QString&) override {}

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void startDrag(Qt::DropActions supportedActions) override;

 private:
  FeedsViewController* controller_;
};

}  // namespace tidewell
