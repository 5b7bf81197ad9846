/*
 * Builds, once, the table of every menu item and window key the main and floating windows offer,
 * and looks entries up in it. Small builders fill WindowCommand fields; each menu function returns
 * its top-level menu entry followed by its items in display order, and windowCommands joins them
 * in a fixed menu order. A second pass over the joined table marks what a floating window shows,
 * including each top-level menu that holds such an item. Entries with no run function carry only
 * their title, shortcut, owner and tag for the code that reads the table.
 */
#include "window/WindowCommands.h"

#include "window/ApplicationHooks.h"
#include "window/WindowController.h"

#include <QGuiApplication>

#include <algorithm>

namespace tidewell {

namespace {

using Owner = CommandOwner;
using Kind = WindowCommand::Kind;

// The platform's binding for a standard command, else the Linux desktops' own
// (the Mac's Command key becomes Ctrl).
QKeySequence standardOr(QKeySequence::StandardKey key, const QKeySequence& fallback) {
  // The platform's bindings need the application object; the table can be read without one.
  if (!QGuiApplication::instance()) return fallback;
  // keyBindings lists the platform's bindings with the primary one first; an empty list, as on a
  // platform with none for that key, falls back, so Preferences there becomes Ctrl+Comma.
  const QList<QKeySequence> bindings = QKeySequence::keyBindings(key);
  return bindings.isEmpty() ? fallback : bindings.first();
}

// A top-level menu: its menu field is left empty, which is how windowCommands tells a menu holder
// from an item, and it is marked unvalidated.
WindowCommand menu(const QString& identifier, const QString& title) {
  WindowCommand command;
  command.identifier = identifier;
  command.title = title;
  command.kind = Kind::Submenu;
  command.validated = false;
  return command;
}

// Kind and validated keep the struct's defaults; run and shortcut may be left empty, giving an
// entry that only names its title and owner.
WindowCommand item(const QString& parent, const QString& identifier, const QString& title, Owner owner,
                   void (*run)(WindowController&) = nullptr, const QKeySequence& shortcut = {}) {
  WindowCommand command;
  command.menu = parent;
  command.identifier = identifier;
  command.title = title;
  command.owner = owner;
  command.run = run;
  command.shortcut = shortcut;
  return command;
}

// Unlike menu(), this entry has a parent menu and an owner, so the floating pass never counts it
// as a top-level holder.
WindowCommand submenu(const QString& parent, const QString& identifier, const QString& title, Owner owner) {
  WindowCommand command = item(parent, identifier, title, owner);
  command.kind = Kind::Submenu;
  return command;
}

WindowCommand tagged(WindowCommand command, int tag, bool checkable) {
  command.tag = tag;
  command.checkable = checkable;
  return command;
}

WindowCommand afterSeparator(WindowCommand command) {
  command.separatorBefore = true;
  return command;
}

// The application hooks may be unset; an empty function is skipped, so such a command does nothing
// rather than throwing std::bad_function_call.
void runApplicationCommand(const std::function<void()>& command) {
  if (command) command();
}

// Items appear in the order listed; afterSeparator puts a separator above Search, Import and
// Print.
std::vector<WindowCommand> fileMenu() {
  return {
      menu("File", "&File"),
      item(
          "File", "Sync", "Sync", Owner::Application, [](WindowController& w) { w.manualSync(); },
          QKeySequence(Qt::CTRL | Qt::Key_R)),
      item("File", "Resync All", "Resync All…", Owner::Window, [](WindowController& w) { w.resyncAll(); }),
      afterSeparator(item("File", "Search", "Search Feeds…", Owner::Window,
                          [](WindowController& w) { w.searchFeed(); })),
      item(
          "File", "Find", "Find", Owner::Window, [](WindowController& w) { w.startSearch(); },
          QKeySequence::Find),
      afterSeparator(item("File", "Import", "Import Subscriptions…", Owner::Window,
                          [](WindowController& w) { w.importOPMLFile(); })),
      item("File", "Export", "Export Subscriptions…", Owner::Window,
           [](WindowController& w) { w.exportOPMLFile(); }),
      item("File", "Backup", "Back Up Database…", Owner::Window,
           [](WindowController& w) { w.backupDatabase(); }),
      item("File", "Restore", "Restore Database…", Owner::Window,
           [](WindowController& w) { w.restoreDatabase(); }),
      afterSeparator(item(
          "File", "Print", "Print…", Owner::Article, [](WindowController& w) { w.printNewsArticle(); },
          QKeySequence::Print)),
      item(
          "File", "Settings", "Settings…", Owner::Application,
          [](WindowController&) {
            // Settings is asked for with no parent widget, and only when the hook is set.
            if (const auto& show = ApplicationHooks::shared().showSettings) show(nullptr);
          },
          standardOr(QKeySequence::Preferences, QKeySequence(Qt::CTRL | Qt::Key_Comma))),
      item(
          "File", "Quit", "Quit", Owner::Application,
          [](WindowController&) { runApplicationCommand(ApplicationHooks::shared().quit); },
          standardOr(QKeySequence::Quit, QKeySequence(Qt::CTRL | Qt::Key_Q))),
  };
}

std::vector<WindowCommand> viewMenu() {
  // Not checkable, unlike the other tagged View items, and it carries the window's own sidebar tag
  // rather than a number from this file.
  WindowCommand sidebar = tagged(
      item(
          "View", "Sidebar", "Hide Sidebar", Owner::Window, [](WindowController& w) { w.toggleSidebar(); },
          QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S)),
      WindowController::sidebarMenuTag, false);
  sidebar.separatorBefore = true;
  // submenu() goes through item(), which keeps validated at its default, so the theme submenu is
  // marked unvalidated below, as menu() does for top-level menus.
  WindowCommand theme = submenu("View", "Theme", "Theme", Owner::Window);
  theme.validated = false;
  // The tags mirror the arguments: the filters take tags 3 to 5 for filterFeeds 0 to 2, the Sort
  // By items take tags 0 to 3 equal to orderFeeds' argument, and the two content views take 1 and
  // 2.
  std::vector<WindowCommand> commands{
      menu("View", "&View"),
      tagged(item("View", "Three Panes", "Three Panes", Owner::Window,
                  [](WindowController& w) { w.openSplitView(); }),
             1, true),
      tagged(item(
                 "View", "Timeline", "Timeline", Owner::Window,
                 [](WindowController& w) { w.openCollectionView(); }, QKeySequence(Qt::CTRL | Qt::Key_T)),
             2, true),
      afterSeparator(tagged(item("View", "All Articles", "All Articles", Owner::Window,
                                 [](WindowController& w) { w.filterFeeds(0); }),
                            3, true)),
      tagged(item("View", "Unread Articles", "Unread Articles", Owner::Window,
                  [](WindowController& w) { w.filterFeeds(1); }),
             4, true),
      tagged(item("View", "Favorite Articles", "Favorites", Owner::Window,
                  [](WindowController& w) { w.filterFeeds(2); }),
             5, true),
      sidebar,
      afterSeparator(submenu("View", "Sort By", "Sort By", Owner::List)),
      tagged(item("Sort By", "Sort 0", "Date", Owner::List, [](WindowController& w) { w.orderFeeds(0); }), 0,
             true),
      tagged(
          item("Sort By", "Sort 1", "Date Added", Owner::List, [](WindowController& w) { w.orderFeeds(1); }),
          1, true),
      tagged(item("Sort By", "Sort 2", "Oldest First", Owner::List,
                  [](WindowController& w) { w.orderFeeds(2); }),
             2, true),
      tagged(item("Sort By", "Sort 3", "Newest First", Owner::List,
                  [](WindowController& w) { w.orderFeeds(3); }),
             3, true),
      item("View", "Group By", "Group by Feed", Owner::List, [](WindowController& w) { w.groupFeeds(); }),
      theme,                                            // its six themes are made by the window
      submenu("View", "Font", "Font", Owner::Article),  // the installed fonts, made by the window
      item(
          "View", "Toggle Theme", "Next Theme", Owner::Window, [](WindowController& w) { w.toggleTheme(); },
          QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T)),
  };
  // Actual Size, Zoom In and Zoom Out have no run function and belong to the article; Actual Size
  // alone is checkable.
  WindowCommand actualSize = afterSeparator(item("View", "Actual Size", "Actual Size", Owner::Article,
                                                 nullptr, QKeySequence(Qt::CTRL | Qt::Key_0)));
  actualSize.checkable = true;
  commands.push_back(actualSize);
  commands.push_back(item("View", "Zoom In", "Zoom In", Owner::Article, nullptr, QKeySequence::ZoomIn));
  commands.push_back(item("View", "Zoom Out", "Zoom Out", Owner::Article, nullptr, QKeySequence::ZoomOut));
  return commands;
}

// The Subscription menu's Search has no run function, unlike the File menu's entry with the same
// identifier; lookups tell them apart by menu.
std::vector<WindowCommand> sourceMenus() {
  std::vector<WindowCommand> commands{
      menu("Subscription", "&Subscription"),
      item(
          "Subscription", "New", "New Feed…", Owner::Window,
          [](WindowController& w) { w.addFeed(QString()); }, QKeySequence::New),
      item("Subscription", "Search", "Search Feeds…", Owner::Window),
  };
  bool first = true;
  for (const auto& [identifier, title] :
       std::vector<std::pair<QString, QString>>{{"Mark All as Read", "Mark All as Read"},
                                                {"Clear Read Items", "Clear Read Articles"},
                                                {"Next", "Next Feed"},
                                                {"Previous", "Previous Feed"},
                                                {"Reload Entire Feed", "Reload Entire Feed"},
                                                {"Resync", "Resync"},
                                                {"Rename", "Rename…"},
                                                {"Delete", "Delete…"},
                                                {"Website", "Open Website"},
                                                {"Slideshow", "Slideshow"},
                                                {"Copy Link", "Copy Feed Address"},
                                                {"Copy Icon", "Copy Icon"},
                                                {"Select Icon", "Select Icon…"},
                                                {"View Options", "View Options…"},
                                                {"Credentials", "Credentials…"}}) {
    WindowCommand command = item("Subscription", identifier, title, Owner::Source);
    // std::exchange returns the old flag and sets it false, so only the first looped item gets a
    // separator: Mark All as Read does, Clear Read Items and the rest do not.
    command.separatorBefore = std::exchange(first, false);
    commands.push_back(command);
  }
  commands.push_back(afterSeparator(
      item("Subscription", "Manage Feeds", "Manage Feeds…", Owner::Application,
           [](WindowController&) { runApplicationCommand(ApplicationHooks::shared().manageFeeds); })));
  commands.push_back(menu("Folder", "F&older"));
  commands.push_back(
      item("Folder", "New", "New Folder…", Owner::Window, [](WindowController& w) { w.addFolder(); }));
  // Reset so the Folder loop's first item, again Mark All as Read, also starts after a separator.
  first = true;
  for (const auto& [identifier, title] :
       std::vector<std::pair<QString, QString>>{{"Mark All as Read", "Mark All as Read"},
                                                {"Clear Read Items", "Clear Read Articles"},
                                                {"Next", "Next Folder"},
                                                {"Previous", "Previous Folder"},
                                                {"Rename", "Rename…"},
                                                {"Delete", "Delete…"}}) {
    WindowCommand command = item("Folder", identifier, title, Owner::Source);
    command.separatorBefore = std::exchange(first, false);
    commands.push_back(command);
  }
  // Empty folders, which hold nothing to select in the sidebar's other commands, are
  // deleted from here as well.
  commands.push_back(afterSeparator(
      item("Folder", "Manage Folders", "Manage Folders…", Owner::Application,
           [](WindowController&) { runApplicationCommand(ApplicationHooks::shared().manageFolders); })));
  return commands;
}

// Several identifiers here, such as Next, Previous and Copy Link, are also used in other menus;
// entries are told apart by the pair of menu and identifier.
std::vector<WindowCommand> articleMenu() {
  return {
      menu("Item", "&Article"),
      item("Item", "Next", "Next Article", Owner::List, nullptr, QKeySequence(Qt::CTRL | Qt::Key_Down)),
      item("Item", "Previous", "Previous Article", Owner::List, nullptr, QKeySequence(Qt::CTRL | Qt::Key_Up)),
      afterSeparator(item("Item", "Mark as Read", "Mark as Read", Owner::Article, nullptr,
                          QKeySequence(Qt::CTRL | Qt::Key_U))),
      item("Item", "Mark as Favorite", "Mark as Favorite", Owner::Article, nullptr,
           QKeySequence(Qt::CTRL | Qt::Key_D)),
      item("Item", "markAboveAsRead", "Mark Above as Read", Owner::List),
      item("Item", "markBelowAsRead", "Mark Below as Read", Owner::List),
      item("Item", "markAboveAsUnread", "Mark Above as Unread", Owner::List),
      item("Item", "markBelowAsUnread", "Mark Below as Unread", Owner::List),
      afterSeparator(item(
          "Item", "View Reader", "Reader View", Owner::Article,
          [](WindowController& w) { w.toggleReaderFromMenu(); },
          QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R))),
      item("Item", "View Slideshow", "Pictures", Owner::Article,
           [](WindowController& w) { w.openImageView(w.timelineOrListItem()); }),
      item(
          "Item", "View Original", "Open Web Page", Owner::Article,
          [](WindowController& w) { w.openOriginal(); }, QKeySequence(Qt::CTRL | Qt::Key_Return)),
      item("Item", "Open Link in Safari", "Open Link in Browser", Owner::Article, nullptr,
           QKeySequence(Qt::CTRL | Qt::Key_B)),
      item("Item", "Preload in Safari", "Open Link in Background", Owner::Article),
      item("Item", "Copy Link", "Copy Link", Owner::Article, nullptr,
           QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C)),
      item("Item", "Float", "Open in New Window", Owner::Article),
      item("Item", "Float Full Screen", "Open in New Window, Full Screen", Owner::Article),
      item("Item", "SelectFeed", "Select Feed in Sidebar", Owner::List),
      afterSeparator(submenu("Item", "Share", "Share", Owner::Article)),  // the window's share menu
  };
}

std::vector<WindowCommand> helpMenu() {
  return {
      menu("Help", "&Help"),
      item("Help", "Help", "Tidewell Help", Owner::Application,
           [](WindowController&) { runApplicationCommand(ApplicationHooks::shared().openHelpPage); }),
      item("Help", "Shortcuts", "Keyboard Shortcuts", Owner::Application,
           [](WindowController&) { runApplicationCommand(ApplicationHooks::shared().openShortcutsPage); }),
      item("Help", "What's New", "What's New", Owner::Application,
           [](WindowController&) { runApplicationCommand(ApplicationHooks::shared().showWhatsNew); }),
      item("Help", "About", "About Tidewell", Owner::Application,
           [](WindowController&) { runApplicationCommand(ApplicationHooks::shared().openAbout); }),
  };
}

std::vector<WindowCommand> windowKeys() {
  // Escape leaves an article the timeline opened, straight back to the timeline,
  // wherever the focus is: the article's web view takes every key it is given.
  // The article pane keeps no Escape of its own there; this one asks it first.
  WindowCommand leaveArticle = item(
      {}, "leaveArticle", "Back to Timeline", Owner::Timeline,
      [](WindowController& w) { w.leaveArticleAlone(); }, QKeySequence(Qt::Key_Escape));
  // Kind::Window and an empty menu keep Escape out of every menu: it is not a Submenu, so the
  // floating pass never treats it as a holder, and offeredInFloatingWindow rejects it first.
  leaveArticle.kind = Kind::Window;
  leaveArticle.validated = false;
  return {leaveArticle};
}

// A floating window shows one article and no list: its menus hold that
// article's commands, the theme, and the application's commands.
bool offeredInFloatingWindow(const WindowCommand& command) {
  // Window keys never reach the floating window; Application commands do unless their menu is
  // Subscription or Folder, so Sync, Settings, Quit and the Help items are offered there.
  if (command.kind == Kind::Window) return false;
  // The sheets that manage feeds and folders open on the main window, whose menus hold them.
  if (command.owner == Owner::Application)
    return command.menu != QLatin1String("Subscription") && command.menu != QLatin1String("Folder");
  // Every other command is offered only if its menu and identifier match a row here; the File
  // menu's Print matches, a Print in any other menu would not.
  static const std::vector<std::pair<QString, QString>> rows{
      {"File", "Print"},        {"View", "Theme"},
      {"Item", "Mark as Read"}, {"Item", "Mark as Favorite"},
      {"Item", "View Reader"},  {"Item", "View Slideshow"},
      {"Item", "Copy Link"},    {"Item", "Share"}};
  // std::pair deduces pair<QString, QString> from the two fields, the rows' own type, so both
  // strings are compared.
  return std::find(rows.begin(), rows.end(), std::pair(command.menu, command.identifier)) != rows.end();
}

}  // namespace

// The table is built by the first call and kept for the program's life, so the references and the
// pointers findWindowCommand returns stay valid; C++ runs the initialiser once even if several
// threads make that first call.
const std::vector<WindowCommand>& windowCommands() {
  static const std::vector<WindowCommand> table = [] {
    std::vector<WindowCommand> commands;
    // Each part builds a fresh vector, so its entries are moved out; the order of parts is the
    // order of the menus.
    for (auto part : {fileMenu, viewMenu, sourceMenus, articleMenu, helpMenu, windowKeys})
      for (WindowCommand& command : part()) commands.push_back(std::move(command));
    // Each entry's own flag is written before its holders are marked: every menu() entry comes
    // before its items, so its own false is written first and its items then set it true; a menu
    // entry placed after its items would have that true overwritten here.
    for (WindowCommand& command : commands) {
      command.floating = offeredInFloatingWindow(command);
      if (!command.floating) continue;
      // A menu that holds one of them shows in the floating window too.
      for (WindowCommand& holder : commands)
        if (holder.menu.isEmpty() && holder.kind == Kind::Submenu && holder.identifier == command.menu)
          holder.floating = true;
    }
    return commands;
  }();
  return table;
}

// Copies the flagged entries in table order, so a floating window gets each menu before its items.
std::vector<WindowCommand> floatingWindowCommands() {
  std::vector<WindowCommand> commands;
  for (const WindowCommand& command : windowCommands())
    if (command.floating) commands.push_back(command);
  return commands;
}

// A linear search in table order returning the first match, or nullptr when none; the pointer
// refers into the static table.
const WindowCommand* findWindowCommand(const QString& menu, const QString& identifier) {
  for (const WindowCommand& command : windowCommands())
    if (command.menu == menu && command.identifier == identifier) return &command;
  return nullptr;
}

}  // namespace tidewell
