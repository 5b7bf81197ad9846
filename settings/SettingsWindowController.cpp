#include "settings/SettingsWindowController.h"

#include "platform/defaults/UserDefaults.h"
#include "settings/SettingsAdvancedViewController.h"
#include "settings/SettingsDisplayViewController.h"
#include "settings/SettingsGeneralViewController.h"
#include "settings/SettingsLogViewController.h"
#include "settings/SettingsReadingViewController.h"
#include "settings/SettingsSharingViewController.h"
#include "settings/SettingsStorageController.h"
#include "settings/SettingsSyncingStatusController.h"

#include <QActionGroup>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include <cmath>

namespace tidewell {

const QString SettingsWindowController::xPositionKey = QStringLiteral("xPosition");

SettingsWindowController::SettingsWindowController(QWidget* parent)
    : QWidget(parent, Qt::Window),
      toolbar_(new QToolBar(this)),
      tabActions_(new QActionGroup(this)),
      tabs_(new QTabWidget(this)) {
  setObjectName(QStringLiteral("SettingsWindow"));
  setWindowTitle(QStringLiteral("Settings"));
  // A preferences window's tab bar: a symbol over each tab's name, all in one row.
  tabs_->setDocumentMode(true);
  tabs_->tabBar()->hide();
  toolbar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  toolbar_->setIconSize(QSize(24, 24));
  toolbar_->setMovable(false);
  tabActions_->setExclusive(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The window takes the height of the shown tab, not that of the tallest.
  layout->setSizeConstraint(QLayout::SetNoConstraint);
  layout->addWidget(toolbar_);
  layout->addWidget(tabs_);

  // Index 4 is the Reading tab: the main window opens it directly.
  addPane(new SettingsGeneralViewController, QStringLiteral("preferences-system"), QStringLiteral("General"));
  addPane(new SettingsStorageController, QStringLiteral("drive-harddisk"), QStringLiteral("Storage"));
  addPane(new SettingsSyncingStatusController, QStringLiteral("view-refresh"), QStringLiteral("Syncing"));
  addPane(new SettingsDisplayViewController, QStringLiteral("preferences-desktop-display"),
          QStringLiteral("Display"));
  addPane(new SettingsReadingViewController, QStringLiteral("preferences-desktop-font"),
          QStringLiteral("Reading"));
  addPane(new SettingsLogViewController, QStringLiteral("text-x-log"), QStringLiteral("Log"));
  addPane(new SettingsSharingViewController, QStringLiteral("emblem-shared"), QStringLiteral("Sharing"));
  addPane(new SettingsAdvancedViewController, QStringLiteral("preferences-other"),
          QStringLiteral("Advanced"));

  connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) { tabChanged(index); });
  tabChanged(0);
}

void SettingsWindowController::addPane(QWidget* pane, const QString& iconName, const QString& title) {
  pane->setWindowTitle(title);
  const QIcon icon = QIcon::fromTheme(iconName, QIcon::fromTheme(QStringLiteral("preferences-other")));
  const int index = tabs_->addTab(pane, icon, title);
  pane->installEventFilter(this);
  // Eight names share the window's fixed width.
  QAction* action = toolbar_->addAction(icon, title.section(QLatin1Char(' '), 0, 0));
  action->setToolTip(title);
  action->setCheckable(true);
  action->setChecked(index == 0);
  tabActions_->addAction(action);
  connect(action, &QAction::triggered, this, [this, index] { tabs_->setCurrentIndex(index); });
}

QPoint SettingsWindowController::placement(const QRect& available, std::optional<double> storedX,
                                           QSize size) {
  double x = storedX && std::isfinite(*storedX) && *storedX != 0 ? *storedX
                                                                 : (available.width() - size.width()) * 0.5;
  // A little above the middle, where the eye goes first.
  double y = (available.height() - size.height()) * 0.5 - 115;
  if (!storedX || *storedX == 0 || !std::isfinite(*storedX)) x += available.x();
  y += available.y();
  // Never off the screen it opens on, whatever was remembered on another one.
  const double right = available.x() + std::max(0, available.width() - size.width());
  const double bottom = available.y() + std::max(0, available.height() - size.height());
  x = std::clamp(x, double(available.x()), right);
  y = std::clamp(y, double(available.y()), bottom);
  return QPoint(int(std::lround(x)), int(std::lround(y)));
}

void SettingsWindowController::selectTab(int index) {
  tabs_->setCurrentIndex(index);
}

QSize SettingsWindowController::tabSize(int index) const {
  QWidget* pane = tabs_->widget(index);
  if (!pane) return {};
  return QSize(fixedWidth, pane->sizeHint().height());
}

bool SettingsWindowController::eventFilter(QObject* watched, QEvent* event) {
  // A pane that shows or hides controls (the Reading tab's view-mode options)
  // takes the window's height along.
  if (event->type() == QEvent::LayoutRequest && watched == tabs_->currentWidget()) {
    QPointer<QWidget> pane = tabs_->currentWidget();
    QMetaObject::invokeMethod(
        this,
        [this, pane] {
          if (pane && pane == tabs_->currentWidget()) resizeWindow(pane);
        },
        Qt::QueuedConnection);
  }
  return QWidget::eventFilter(watched, event);
}

void SettingsWindowController::tabChanged(int index) {
  QWidget* pane = tabs_->widget(index);
  const QString title = pane ? pane->windowTitle() : QString();
  // The desktop's window list and task switcher show the program's window by
  // what it is, then which tab is open.
  setWindowTitle(title.isEmpty() ? QStringLiteral("Settings") : QStringLiteral("Settings — ") + title);
  if (QAction* action = tabActions_->actions().value(index)) action->setChecked(true);
  if (pane) resizeWindow(pane);
}

void SettingsWindowController::resizeWindow(QWidget* pane) {
  // Only the shown pane counts towards the window's height.
  for (int index = 0; index < tabs_->count(); ++index) {
    QWidget* page = tabs_->widget(index);
    page->setSizePolicy(page == pane ? QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred)
                                     : QSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored));
  }
  const int index = tabs_->indexOf(pane);
  // Above the pane stands the row of tab buttons (the tab bar itself is hidden), then the spacing before the
  // tabs.
  const int chrome = toolbar_->sizeHint().height() + layout()->spacing() +
                     2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
  tabs_->updateGeometry();
  setFixedWidth(fixedWidth);
  resize(fixedWidth, tabSize(index).height() + chrome);
}

void SettingsWindowController::place() {
  QScreen* screen = this->screen();
  if (!screen) return;
  const QVariant stored = UserDefaults::standard().objectForKey(xPositionKey);
  std::optional<double> storedX;
  if (stored.isValid()) storedX = UserDefaults::standard().doubleForKey(xPositionKey);
  move(placement(screen->availableGeometry(), storedX, frameGeometry().size()));
  placed_ = true;
}

void SettingsWindowController::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!placed_) place();
}

void SettingsWindowController::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  if (placed_) UserDefaults::standard().setDouble(frameGeometry().x(), xPositionKey);
}

void SettingsWindowController::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace tidewell
