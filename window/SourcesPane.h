#pragma once

#include "window/ArticleListPane.h"
#include "window/ThemeColors.h"

#include <QWidget>

namespace tidewell {

class ManagedObject;

// What the main window needs of the sidebar: its selection, the filter, the
// commands on the selected source and the sync button. The sidebar never
// calls the article list itself; it says which source was chosen and the
// window hands the source on.
class SourcesPane : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;

  enum class Command {
    MarkAllAsRead,
    ClearReadItems,
    ReloadFeed,
    Resync,
    DeleteFeed,
    OpenWebsite,
    StartSlideshow,
    CopyLink,
    CopyIcon,
    SelectIcon,
    AuthenticateFeed,
  };

  // The selected row's Channel or Category (main context), none without one.
  virtual ManagedObject* selectedObject() const = 0;
  // -1 without a selection; row 0 is the first row.
  virtual int selectedRow() const = 0;
  // Expands the source's folder, selects its row and announces it; false when
  // the source is not listed under the current filter.
  virtual bool selectSource(ManagedObject* source) = 0;
  // 0 all, 1 unread, 2 starred.
  virtual void refetchOutline(int filter) = 0;
  virtual void refreshOutline() = 0;
  // Refetches a second after the last of a burst of calls, so that the counters
  // follow a long sync without a refetch for every change.
  virtual void refreshFeeds() { refreshOutline(); }
  virtual void selectNextSource() = 0;
  virtual void selectPreviousSource() = 0;
  virtual void perform(Command command) = 0;
  virtual void setSyncing(bool syncing) = 0;
  virtual void applyTheme(const ThemeColors& colors) = 0;
  // The widget that takes the keyboard focus (the outline).
  virtual QWidget* focusTarget() = 0;

 signals:
  // A source was chosen; `flags` say how the list opens it.
  void sourceSelected(tidewell::ManagedObject* source, tidewell::ArticleListPane::ShowFlags flags);
  // The feed's view options were asked for; the window opens them.
  void viewOptionsRequested(tidewell::ManagedObject* feed);
};

}  // namespace tidewell
