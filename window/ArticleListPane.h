#pragma once

#include "window/ThemeColors.h"

#include "platform/objectstore/ObjectID.h"

#include <QList>
#include <QWidget>

#include <optional>

namespace tidewell {

class Item;
class ManagedObject;

// What the main window needs of the article list: it shows the articles of a
// source, knows the row an article command applies to, filters by search text
// and carries the sync status line.
class ArticleListPane : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;

  enum class Command {
    ToggleRead,
    ToggleStarred,
    MarkAboveAsRead,
    MarkAboveAsUnread,
    MarkBelowAsRead,
    MarkBelowAsUnread,
    OpenLink,
    PreloadLink,
    CopyLink,
  };

  // How a source opens in the list. `selectFirst` selects and shows its first
  // article; `selectNext` moves on to the next unread article (within the list
  // as it is when nothing changed since it was shown); `lastArticle` selects and
  // shows the last one without marking what was scrolled past; `keepSelection`
  // keeps the article being read listed and selected.
  struct ShowFlags {
    bool selectFirst = false;
    bool selectNext = false;
    bool lastArticle = false;
    bool keepSelection = false;
  };

  virtual void showList(ManagedObject* source, ShowFlags flags) = 0;
  // The clicked row when it differs from the selection, else the selected one; -1 without.
  virtual int actionRow() const = 0;
  // The article of the action row; none for no row or a heading row.
  virtual Item* actionItem() const = 0;
  virtual int rowCount() const = 0;
  // The unread articles the list shows for the source, in list order; none while it
  // shows another source. Marking all of a smart list read marks these.
  virtual std::optional<QList<ObjectID>> listedUnreadItems(const ManagedObject* source) const = 0;
  virtual bool containsItem(const Item* item) const = 0;
  virtual void selectItem(const Item* item) = 0;
  virtual Item* currentSelectedItem() const = 0;
  virtual void setCurrentSelectedItem(Item* item) = 0;
  // Moves to the next (unread only when asked) or previous article and shows it;
  // at the ends the window steps the sidebar.
  virtual bool selectNextItem(bool unreadOnly) = 0;
  virtual bool selectPreviousItem() = 0;
  virtual void perform(Command command) = 0;
  // An empty text shows the plain list again.
  virtual void search(const QString& text) = 0;
  virtual void setStatusLine(const QString& text, bool visible) = 0;
  virtual void trackSelectionDuringSync(bool ended) = 0;
  virtual void hideReadRowsAfterSync() = 0;
  // The articles scrolled past that wait to be marked read; emptied by the call.
  virtual QList<ObjectID> takeScrolledObjectIDs() = 0;
  // Focuses the table; with selectFirst and no selection, selects and shows row 1.
  virtual void focusList(bool selectFirst) = 0;
  // While the timeline hides the list it stops following the store.
  virtual void setFollowsStoreChanges(bool follows) = 0;
  virtual void applyTheme(const ThemeColors& colors) = 0;
  virtual QWidget* focusTarget() = 0;

 signals:
  // An article was chosen; the window shows it in the article pane.
  void itemChosen(tidewell::Item* item);
  // An article asks for a floating window of its own.
  void floatRequested(tidewell::Item* item, bool fullScreen);
  // The list ran off its end; the window steps the sidebar.
  void endReached(bool forward);
  // The reader view of the article in the article pane on (show) or off; the
  // window also collapses the sidebar unless the user keeps it.
  void readerToggleRequested(tidewell::Item* item, bool show);
  // The current article again in its feed form, as the window's "View Original" does.
  void originalRequested();
  // Return ran a behaviour whose result is read in the article pane: it takes the keyboard.
  void articleFocusRequested();
};

}  // namespace tidewell

Q_DECLARE_METATYPE(tidewell::ArticleListPane::ShowFlags)
