#include "window/DialogAppearance.h"

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QWidget>

namespace tidewell {

DialogAppearance::DialogAppearance(QWidget* mainWindow) : QObject(mainWindow), mainWindow_(mainWindow) {
  qApp->installEventFilter(this);
}

DialogAppearance::~DialogAppearance() {
  if (qApp) qApp->removeEventFilter(this);
}

void DialogAppearance::setPalette(const QPalette& palette) {
  palette_ = palette;
  for (QWidget* window : QApplication::topLevelWidgets())
    if (follows(window, mainWindow_)) window->setPalette(palette);
}

bool DialogAppearance::follows(const QWidget* window, const QWidget* mainWindow) {
  if (!window || !window->isWindow() || window == mainWindow) return false;
  if (qobject_cast<const QMainWindow*>(window)) return false;
  // Tool tips take their colours from the tool-tip roles; combo-box lists from their box.
  const Qt::WindowType type = window->windowType();
  if (type == Qt::ToolTip) return false;
  // Menus that were given colours of their own (the menu bar's) keep them.
  if (type == Qt::Popup) return window->inherits("QMenu") && !window->testAttribute(Qt::WA_SetPalette);
  return true;
}

bool DialogAppearance::eventFilter(QObject* watched, QEvent* event) {
  if (palette_ && event->type() == QEvent::Show && watched->isWidgetType()) {
    auto* widget = static_cast<QWidget*>(watched);
    if (follows(widget, mainWindow_) && widget->palette() != *palette_) widget->setPalette(*palette_);
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace tidewell
