#pragma once

#include <QKeySequence>
#include <QString>

#include <optional>
#include <vector>

namespace tidewell {

class WindowController;

// Who answers for a command.
// - Application: Quit, Settings, Sync, Help. They work whatever the window
//   shows and from every window of the program; no pane may switch them off.
// - Window: the window's own commands (views, filters, files, sheets); they
//   follow the layout shown.
// - Source, List, Article, Timeline: the pane that holds what the command acts
//   on validates it from its own facts and runs it. Source commands act on the
//   sidebar's selection (the timeline's pop-up while the timeline shows), List
//   commands on the article list (the timeline's grid there), Article commands
//   on the article shown or chosen, Timeline commands exist only there.
enum class CommandOwner { Application, Window, Source, List, Article, Timeline };

// One command of the main window: where its menu item sits, what it is called,
// its shortcut, who answers for it and what it runs. The menu bar is built from
// this table (in order), validation reads the owner from it
// (`validateMenuItem`), and dispatch runs `run` or, where there is none, the
// pane command `menuCommandFor` names for the layout shown.
struct WindowCommand {
  enum class Kind {
    Item,     // a menu item
    Submenu,  // a submenu; its items follow in the table or, where the window makes them, in code
    Window,   // an action of the window without a menu item (a key)
  };

  QString menu;  // the parent item's identifier; empty for the window's own keys
  QString identifier;
  QString title;
  QKeySequence shortcut;
  CommandOwner owner = CommandOwner::Window;
  // The window's handler; null: the item goes through `menuCommandFor` to a pane.
  void (*run)(WindowController& window) = nullptr;
  std::optional<int> tag;  // View items and the Sort By orders are known by it too
  bool checkable = false;
  bool separatorBefore = false;
  Kind kind = Kind::Item;
  // The validation pass sets its state; the Theme submenu and the keys are left alone.
  bool validated = true;
  // A floating article window's menus hold it too; there the floating window
  // answers for it, except the application's commands, which stay the main window's.
  bool floating = false;
};

// The main menu in order: File, View, Subscription, Folder, Article, Help, then the window's keys.
const std::vector<WindowCommand>& windowCommands();

// The rows a floating article window's menus show, in order.
std::vector<WindowCommand> floatingWindowCommands();

// The command of a menu item, by its parent's identifier and its own.
const WindowCommand* findWindowCommand(const QString& menu, const QString& identifier);

}  // namespace tidewell
