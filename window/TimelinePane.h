#pragma once

#include "window/ArticlePane.h"
#include "window/MenuValidation.h"
#include "window/ThemeColors.h"

#include "platform/predicate/Predicate.h"

#include <QWidget>

namespace tidewell {

class Item;
class ManagedObject;

// What the main window needs of the picture timeline: it loads the articles a
// predicate names, has a selected article and acts on it.
class TimelinePane : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;

  enum class Command {
    ToggleRead,
    ToggleStarred,
    MarkAboveAsRead,
    MarkBelowAsRead,
    OpenLink,
    PreloadLink,
    MarkAllAsRead,
    OpenDetailsInReader,
    SelectNextFeed,
    SelectPreviousFeed
  };

  virtual void loadTimeline(ManagedObject* source, const Predicate& predicate, bool first,
                            bool keepSelection) = 0;
  virtual Item* selectedItem() const = 0;
  virtual TimelineSelection selection() const = 0;
  virtual void perform(Command command) = 0;
  virtual void applyTheme(const ThemeColors& colors) = 0;
  virtual QWidget* focusTarget() = 0;

 signals:
  void itemChosen(tidewell::Item* item);
  // An article was opened (double click, Enter, Space): the window shows it
  // alone, in the form asked for, with a way back to the grid.
  void itemOpened(tidewell::Item* item, tidewell::ArticleView view);
};

}  // namespace tidewell
