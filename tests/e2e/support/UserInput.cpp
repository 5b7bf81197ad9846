#include "tests/e2e/support/UserInput.h"

#include <gtest/gtest.h>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QToolButton>

namespace tidewell::e2e {

bool waitUntilGone(const QString& objectName) {
  return test::waitUntil([&objectName] {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (!window->isVisible()) continue;
      if (window->objectName() == objectName) return false;
      for (QWidget* child : window->findChildren<QWidget*>(objectName))
        if (child->isVisible()) return false;
    }
    return true;
  });
}

void activate(QWidget* window) {
  window->raise();
  window->activateWindow();
  test::waitUntil([window] { return window->isActiveWindow(); });
}

// Under a window manager a click or a key reaches a window that is (or so
// becomes) the active one; the test display has none, so the window is made
// active first, as the person's click on it would.
void click(QWidget* widget) {
  activate(widget->window());
  QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
}

// A check box or a radio button in a layout is as wide as its row, but only its
// indicator and its label take a click: the middle of a wide one is empty space.
void toggle(QAbstractButton* button) {
  QStyleOptionButton option;
  option.initFrom(button);
  const QStyle::SubElement element =
      qobject_cast<QRadioButton*>(button) ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator;
  const QRect indicator = button->style()->subElementRect(element, &option, button);
  activate(button->window());
  QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, indicator.center());
}

void typeText(QWidget* widget, const QString& text) {
  // As a person clicks into the field first: its window becomes the active one
  // and the field takes the focus, which some fields heed while one types.
  activate(widget->window());
  click(widget);
  // Keys sent to a field that cannot take the focus (a disabled one) go nowhere.
  if (!test::waitUntil([widget] { return widget->hasFocus(); }))
    ADD_FAILURE() << "the field \"" << widget->objectName().toStdString() << "\" took no keyboard focus"
                  << (widget->isEnabled() ? "" : " (it is disabled)") << "; " << describeWindows();
  QTest::keyClicks(widget, text);
}

void pressKey(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers) {
  if (!QApplication::activePopupWidget()) activate(widget->window());
  QTest::keyClick(widget, key, modifiers);
}

void chooseMenuItem(QWidget* window, const QString& menuName, const QString& itemName) {
  auto* mainWindow = qobject_cast<QMainWindow*>(window);
  if (!mainWindow) return;
  QMenuBar* bar = mainWindow->menuBar();
  auto* menu = bar->findChild<QMenu*>(menuName);
  if (!menu) return;
  activate(window);
  QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(menu->menuAction()).center());
  if (!test::waitUntil([menu] { return menu->isVisible(); })) return;
  for (QAction* action : menu->actions()) {
    if (action->objectName() != itemName) continue;
    test::waitUntil([action] { return action->isEnabled(); });
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(action).center());
    return;
  }
}

bool openAndCloseMenu(QWidget* window, const QString& menuName) {
  auto* mainWindow = qobject_cast<QMainWindow*>(window);
  QMenu* menu = mainWindow ? mainWindow->menuBar()->findChild<QMenu*>(menuName) : nullptr;
  if (!menu) return false;
  QMenuBar* bar = mainWindow->menuBar();
  activate(window);
  QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(menu->menuAction()).center());
  if (!test::waitUntil([menu] { return menu->isVisible(); })) return false;
  QTest::keyClick(menu, Qt::Key_Escape);
  return test::waitUntil([menu] { return !menu->isVisible(); });
}

void clickToolbarButton(QWidget* window, const QString& action) {
  QToolButton* found = nullptr;
  test::waitUntil([&] {
    for (QToolButton* button : window->findChildren<QToolButton*>())
      if (button->isVisible() && button->defaultAction() && button->defaultAction()->objectName() == action &&
          button->isEnabled())
        found = button;
    return found != nullptr;
  });
  if (found) click(found);
}

QModelIndex findRow(const QAbstractItemModel* model, const QString& text) {
  std::function<QModelIndex(const QModelIndex&)> search = [&](const QModelIndex& parent) -> QModelIndex {
    for (int row = 0; row < model->rowCount(parent); ++row) {
      const QModelIndex index = model->index(row, 0, parent);
      if (index.data(Qt::DisplayRole).toString() == text) return index;
      if (const QModelIndex below = search(index); below.isValid()) return below;
    }
    return {};
  };
  return search({});
}

void clickRow(QAbstractItemView* view, const QModelIndex& index) {
  activate(view->window());
  view->scrollTo(index);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(index).center());
}

QStringList selectableRowTexts(const QAbstractItemView* view) {
  QStringList texts;
  const QAbstractItemModel* model = view->model();
  if (!model) return texts;
  for (int row = 0; row < model->rowCount(); ++row) {
    const QModelIndex index = model->index(row, 0);
    if (index.flags() & Qt::ItemIsSelectable) texts << index.data(Qt::DisplayRole).toString();
  }
  return texts;
}

std::string describeRows(const QAbstractItemModel* model) {
  QStringList rows;
  std::function<void(const QModelIndex&, int)> walk = [&](const QModelIndex& parent, int depth) {
    for (int row = 0; row < model->rowCount(parent); ++row) {
      const QModelIndex index = model->index(row, 0, parent);
      rows << QString(depth * 2, QLatin1Char(' ')) + index.data(Qt::DisplayRole).toString();
      walk(index, depth + 1);
    }
  };
  walk({}, 0);
  return rows.join(QStringLiteral(" | ")).toStdString();
}

std::string describeWindows() {
  QStringList windows;
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window->isVisible())
      windows << QStringLiteral("%1 \"%2\" (%3)")
                     .arg(QString::fromLatin1(window->metaObject()->className()), window->objectName(),
                          window->windowTitle());
  return QStringLiteral("windows showing: %1").arg(windows.join(QStringLiteral(", "))).toStdString();
}

}  // namespace tidewell::e2e
