#pragma once

#include "window/WindowCommands.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tidewell {

// What the window shows as its content, as the menus see it.
enum class WindowLayout { List, Timeline, ArticleOnly, Other };

// One sidebar object (or timeline pop-up entry) as validation needs it.
struct SourceFacts {
  enum class Kind { None, Folder, Feed, Other };
  Kind kind = Kind::None;
  int row = -1;
  bool system = false;  // a smart list
  QString type;         // "rss", "twitter", ...
  qint64 authentication = 0;
  bool markAllAsReadApplicable = false;
  bool listHidesReadItems = false;
};

// The article a command applies to.
struct ArticleFacts {
  bool exists = false;
  int row = -1;
  bool read = false;
  bool starred = false;
  bool hasLink = false;
  QString feedTitle;
  bool shownInArticlePane = false;
};

struct TimelineSelection {
  bool exists = false;
  int section = 0;
  int item = 0;
  int sectionCount = 0;
  int itemsInLastSection = 0;
};

// Everything the menus depend on, read from the window once per validation pass,
// so the rules themselves stay one pure function.
struct WindowSnapshot {
  WindowLayout layout = WindowLayout::List;
  bool picturesShown = false;
  bool syncing = false;
  bool cloudKit = false;
  bool articlePaneExists = false;
  bool articleHtmlNonEmpty = false;
  bool sidebarExists = false;
  bool articleListExists = false;
  qint64 filterMode = 0;
  SourceFacts source;       // the sidebar's selection
  ArticleFacts actionItem;  // the article list's action row
  int listRowCount = 0;
  bool readerAvailable = false;
  bool imagesButtonEnabled = false;
  qint64 fontSize = 12;
  QString fontName;
  qint64 sortField = 0;
  qint64 sortDirection = 0;
  SourceFacts timelineEntry;  // the timeline pop-up's selected entry
  ArticleFacts timelineItem;
  TimelineSelection timelineSelection;
};

// A menu item named by its identifier and its parent item's identifier; "#"
// stands for none. Titles and tags never tell items apart, except the tags of
// the Sort By submenu.
struct MenuItemRef {
  QString identifier = QStringLiteral("#");
  QString parentIdentifier = QStringLiteral("#");
  int tag = 0;
  QString title;
  std::vector<int> childTags;  // of a submenu holder such as "Sort By"
};

struct MenuItemState {
  bool enabled = false;
  std::optional<bool> checked;
  std::optional<QString> title;
  std::optional<bool> hidden;
};

// Who answers for a menu item, as the command table (window/WindowCommands.h)
// says; an item the table does not hold belongs to the window.
CommandOwner commandOwner(const MenuItemRef& item);

// Each owner of the table answers for its own commands: the application's are
// on whatever the window shows, the others ask the facts of the pane they act on.
MenuItemState validateMenuItem(const MenuItemRef& item, const WindowSnapshot& window);

// What a floating article window's menus depend on: its one article.
struct FloatingSnapshot {
  bool hasItem = false;
  bool read = false;
  bool starred = false;
  bool articleShown = true;  // the article, not its pictures or video, is the window's content
  bool readerAvailable = false;
  bool htmlNonEmpty = false;
};

// A floating window answers for the commands of its menus itself; the
// application's commands there are the main window's, on as everywhere.
MenuItemState validateFloatingMenuItem(const MenuItemRef& item, const FloatingSnapshot& window);

enum class FloatingCommand { None, ToggleStarred, ToggleRead, ToggleReader, Pictures, CopyLink, Print };

FloatingCommand floatingCommandFor(const MenuItemRef& item);

// What a menu item does; carried out by the window on the pane the layout shows.
enum class MenuCommand {
  None,
  SearchFeed,
  MarkAllAsRead,
  ClearReadItems,
  NextSource,
  PreviousSource,
  ReloadFeed,
  ResyncFeed,
  DeleteFeed,
  OpenWebsite,
  StartSlideshow,
  CopySourceLink,
  CopyIcon,
  SelectIcon,
  ViewOptions,
  Credentials,
  Rename,
  Float,
  FloatFullScreen,
  ToggleRead,
  ToggleStarred,
  MarkAboveAsRead,
  MarkAboveAsUnread,
  MarkBelowAsRead,
  MarkBelowAsUnread,
  NextItem,
  PreviousItem,
  OpenLink,
  PreloadLink,
  CopyItemLink,
  SelectFeedInSidebar,
  ActualSize,
  ZoomIn,
  ZoomOut,
};

MenuCommand menuCommandFor(const MenuItemRef& item, WindowLayout layout);

}  // namespace tidewell
