#pragma once

#include "tests/support/Wait.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QModelIndex>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <string>

namespace tidewell::e2e {

// What a person does and sees, on the real widgets: clicks and key presses go
// through the application's event delivery, and what is read back is what the
// widgets show.

// The visible widget of that type and object name (any name when empty) in any
// window, waiting until one shows; null when none shows in the long wait.
template <typename T>
T* waitForWidget(const QString& objectName) {
  T* found = nullptr;
  test::waitUntil([&found, &objectName] {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (!window->isVisible()) continue;
      if (auto* self = qobject_cast<T*>(window);
          self && (objectName.isEmpty() || window->objectName() == objectName))
        found = self;
      for (T* child : window->findChildren<T*>(objectName))
        if (child->isVisible()) found = child;
      if (found) return true;
    }
    return false;
  });
  return found;
}

// Whether no visible window holds a widget of that name any more, waiting for it.
bool waitUntilGone(const QString& objectName);

// Makes the window the active one, as a click on it would, so its shortcuts work.
void activate(QWidget* window);
void click(QWidget* widget);
// Clicks a check box or a radio button on its box or circle, where a click toggles it.
void toggle(QAbstractButton* button);
// Clicks into the field and types the text; a field that takes no focus fails the case.
void typeText(QWidget* widget, const QString& text);
void pressKey(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// Clicks the window's toolbar button for the action with that object name.
void clickToolbarButton(QWidget* window, const QString& action);
// Opens a menu of the window's menu bar and clicks its item, by their object names.
void chooseMenuItem(QWidget* window, const QString& menu, const QString& item);
// Opens a menu of the window's menu bar with a click on its title and closes it
// again with Escape, as a person who looks and chooses nothing; false if it never opened.
bool openAndCloseMenu(QWidget* window, const QString& menu);

// The row whose text is `text`, anywhere in the model's tree; invalid if none.
QModelIndex findRow(const QAbstractItemModel* model, const QString& text);
// Scrolls the row into sight and clicks it with the mouse.
void clickRow(QAbstractItemView* view, const QModelIndex& index);
// The texts of the rows one can select (a list's articles, not its headings).
QStringList selectableRowTexts(const QAbstractItemView* view);

// The windows that show, for a failure's message: class, name and title of each.
std::string describeWindows();
// The rows of a model as an outline, for a failure's message.
std::string describeRows(const QAbstractItemModel* model);

}  // namespace tidewell::e2e
