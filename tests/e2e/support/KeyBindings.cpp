/*
 * Reports the keys that two live bindings of one window share. Enabled actions that answer through
 * a visible widget of the window are collected first, then enabled shortcuts whose parent widget
 * is visible; each key of each becomes a Binding whose reach comes from its shortcut context.
 * Every pair of bindings is then compared, and a pair with the same key and overlapping reach
 * gives one entry. Because actions are collected before shortcuts, an entry that mixes the two
 * names the action first.
 */
#include "tests/e2e/support/KeyBindings.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QShortcut>
#include <QWidget>

#include <vector>

namespace tidewell::e2e {

namespace {

// One live binding of one key, and the widgets where it answers: `reach` and,
// unless `withChildren` is off, everything inside it.
struct Binding {
  QKeySequence key;
  QString name;
  const QWidget* reach = nullptr;
  // Only a WidgetShortcut context turns this off; every other context reaches into children.
  bool withChildren = true;
};

// Builds a readable name from class, object name, quoted action text and, for anything but an
// action, the parent's class and name: a QShortcut named "find" under a QLineEdit named "search"
// gives "QShortcut find in QLineEdit search".
QString describe(const QObject* object) {
  QString name = QString::fromLatin1(object->metaObject()->className());
  if (!object->objectName().isEmpty()) name += u' ' + object->objectName();
  if (const auto* action = qobject_cast<const QAction*>(object); action && !action->text().isEmpty())
    name += QStringLiteral(" \"") + action->text() + u'"';
  if (const QObject* parent = object->parent(); parent && !qobject_cast<const QAction*>(object))
    name += QStringLiteral(" in ") + QString::fromLatin1(parent->metaObject()->className()) + u' ' +
            parent->objectName();
  return name;
}

// Where a binding of that context, made on that widget, answers.
void reachOf(Qt::ShortcutContext context, const QWidget* owner, const QWidget* window, Binding& binding) {
  // ApplicationShortcut is given the window as its reach, the widest reach this one-window check
  // has.
  switch (context) {
    case Qt::WidgetShortcut:
      binding.reach = owner;
      binding.withChildren = false;
      return;
    case Qt::WidgetWithChildrenShortcut:
      binding.reach = owner;
      return;
    case Qt::WindowShortcut:
    case Qt::ApplicationShortcut:
      binding.reach = window;
      return;
  }
}

// The widget through which an action answers in the window, as Qt finds it: a
// visible widget of the window that holds it, or a menu reached from one;
// null when the action does not answer there.
const QWidget* answeringWidget(const QAction* action, const QWidget* window, int depth = 0) {
  // Stops the walk through menus after eight levels; a menu nested deeper counts as not answering.
  if (depth > 8) return nullptr;
  for (QObject* associated : action->associatedObjects()) {
    auto* widget = qobject_cast<QWidget*>(associated);
    if (!widget) continue;
    // An action in a menu answers only when the menu's own action answers somewhere in the window,
    // as an entry in the menu bar does; its reach is then the whole window.
    if (auto* menu = qobject_cast<QMenu*>(widget)) {
      if (answeringWidget(menu->menuAction(), window, depth + 1)) return window;
      continue;
    }
    if (widget->window() == window && widget->isVisible()) return widget;
  }
  return nullptr;
}

void addActions(QWidget* window, std::vector<Binding>& bindings) {
  // Actions added to the window are not always its children, so both lists are merged, each action
  // once.
  QList<QAction*> actions = window->findChildren<QAction*>();
  for (QAction* action : window->actions())
    if (!actions.contains(action)) actions << action;
  for (QAction* action : actions) {
    if (!action->isEnabled()) continue;
    const QWidget* owner = answeringWidget(action, window);
    if (!owner) continue;
    for (const QKeySequence& key : action->shortcuts()) {
      if (key.isEmpty()) continue;
      Binding binding{key, describe(action)};
      reachOf(action->shortcutContext(), owner, window, binding);
      bindings.push_back(binding);
    }
  }
}

void addShortcuts(QWidget* window, std::vector<Binding>& bindings) {
  for (QShortcut* shortcut : window->findChildren<QShortcut*>()) {
    // A shortcut whose parent is not a widget, or is hidden, is skipped; its parent is its reach.
    auto* owner = qobject_cast<QWidget*>(shortcut->parent());
    if (!shortcut->isEnabled() || !owner || !owner->isVisible()) continue;
    for (const QKeySequence& key : shortcut->keys()) {
      if (key.isEmpty()) continue;
      Binding binding{key, describe(shortcut)};
      reachOf(shortcut->context(), owner, window, binding);
      bindings.push_back(binding);
    }
  }
}

// Two bindings overlap on the same widget, or when one reaches children and holds the other: a
// WidgetWithChildrenShortcut on a pane overlaps a WidgetShortcut on a widget inside it, while
// WidgetShortcuts on two sibling widgets do not.
bool overlap(const Binding& one, const Binding& other) {
  if (one.reach == other.reach) return true;
  if (one.withChildren && one.reach->isAncestorOf(other.reach)) return true;
  return other.withChildren && other.reach->isAncestorOf(one.reach);
}

}  // namespace

QStringList keysBoundTwice(QWidget* window) {
  std::vector<Binding> bindings;
  addActions(window, bindings);
  addShortcuts(window, bindings);
  QStringList found;
  // Each pair is compared once, the earlier binding first, so a key bound three times with
  // overlapping reach gives three entries.
  for (size_t one = 0; one < bindings.size(); ++one)
    for (size_t other = one + 1; other < bindings.size(); ++other)
      if (bindings[one].key == bindings[other].key && overlap(bindings[one], bindings[other]))
        found << bindings[one].key.toString() + QStringLiteral(": ") + bindings[one].name +
                     QStringLiteral(" and ") + bindings[other].name;
  return found;
}

}  // namespace tidewell::e2e
