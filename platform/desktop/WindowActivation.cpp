#include "platform/desktop/WindowActivation.h"

#include <QWidget>

namespace tidewell::WindowActivation {

void bringForward(QWidget* window) {
  if (!window) return;
  // Raising and activating a minimised window leaves it in the panel: the
  // window manager needs the minimised state taken away first.
  if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
  window->show();
  window->raise();
  window->activateWindow();
}

}  // namespace tidewell::WindowActivation
