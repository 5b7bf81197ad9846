/*
 * Routes the outline's input to the pane that owns it. A right click asks the controller for a
 * menu for the row under the pointer. Delete and Backspace run the delete command, Space shows the
 * selected source again, and Right moves focus to the article list unless a closed folder should
 * open. Drags run between the controller's startDrag and endDrag calls.
 */
#include "sidebar/FeedsOutlineView.h"

#include "sidebar/FeedsViewController.h"
#include "sidebar/SidebarModel.h"

#include "window/WindowController.h"

#include <QContextMenuEvent>
#include <QMenu>

namespace tidewell {

// The controller is both the Qt parent and the receiver of every command, so it outlives the view.
FeedsOutlineView::FeedsOutlineView(FeedsViewController* controller)
    : QTreeView(controller), controller_(controller) {}

void FeedsOutlineView::contextMenuEvent(QContextMenuEvent* event) {
  const QModelIndex index = indexAt(event->pos());
  // A click below the last row hits no index and opens no menu.
  if (!index.isValid()) return;
  QMenu* menu = controller_->contextMenuFor(index);
  // The controller gives no menu for the top-level first row.
  if (!menu) return;
  // popup returns at once and nothing else keeps the menu, so it deletes itself once closed.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

void FeedsOutlineView::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
      controller_->perform(SourcesPane::Command::DeleteFeed);
      return;
    // Space opens the source again at its first article; Shift-Space at its last,
    // marking nothing scrolled past.
    case Qt::Key_Space:
      // A selectedRow of -1 (nothing selected) or 0 fails the test, so the first visible row is
      // never shown again this way.
      if (ManagedObject* source = controller_->selectedObject(); source && controller_->selectedRow() > 0)
        emit controller_->sourceSelected(source, event->modifiers() & Qt::ShiftModifier
                                                     ? ArticleListPane::ShowFlags{.lastArticle = true}
                                                     : ArticleListPane::ShowFlags{.selectFirst = true});
      return;
    case Qt::Key_Right: {
      const QModelIndex current = currentIndex();
      const bool folder = current.data(SidebarModel::IsFolderRole).toBool();
      // A closed folder falls through to QTreeView, which opens it. A feed or an open folder hands
      // focus to the article list instead.
      if (!folder || isExpanded(current)) {
        if (auto* window = qobject_cast<WindowController*>(this->window())) {
          window->focusArticleList(true);
          return;
        }
      }
      break;
    }
    default:
      break;
  }
  QTreeView::keyPressEvent(event);
}

void FeedsOutlineView::startDrag(Qt::DropActions supportedActions) {
  // The controller refuses rows the model does not let drag. QTreeView::startDrag runs the drag to
  // its end before returning, so endDrag after it clears the controller's drag state.
  if (!controller_->startDrag(currentIndex())) return;
  QTreeView::startDrag(supportedActions);
  controller_->endDrag();
}

}  // namespace tidewell
