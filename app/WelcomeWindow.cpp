/*
 * Hosts the welcome content without margins and connects the content's finish to closing this
 * dialog and bringing the main window forward. Placement is a separate step, center, which the
 * caller triggers.
 */
#include "app/WelcomeWindow.h"

#include "app/AppDelegate.h"
#include "app/WelcomeViewController.h"

#include <QApplication>
#include <QVBoxLayout>

namespace tidewell {

namespace {
// Above the exact centre: the eye expects a dialog a little high.
constexpr int kRaise = 20;
}  // namespace

WelcomeWindow::WelcomeWindow(QWidget* parent) : QDialog(parent), content_(new WelcomeViewController(this)) {
  setObjectName(QStringLiteral("welcomeWindow"));
  setWindowTitle(QStringLiteral("Welcome to Tidewell"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(content_);
  content_->setOpmlImporter(AppDelegate::shared().opmlImporter());
  content_->setFinishHandler([this] {
    close();
    AppDelegate::shared().bringMainWindowToFront();
  });
}

QPoint WelcomeWindow::centeredOrigin(const QRect& main, const QRect& own) {
  // Example: a main frame at (100, 100) of 800 by 600 and an own frame of 400 by 300 give (300,
  // 230), which is 20 pixels above true centre.
  return QPoint(main.x() + (main.width() - own.width()) / 2,
                main.y() + (main.height() - own.height()) / 2 - kRaise);
}

void WelcomeWindow::center() {
  QWidget* mainWindow = nullptr;
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window->objectName() == QLatin1String("mainWindow")) mainWindow = window;
  if (!mainWindow) return;
  move(centeredOrigin(mainWindow->frameGeometry(), frameGeometry()));
}

}  // namespace tidewell
