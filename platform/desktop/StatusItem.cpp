/*
 * Wraps a QSystemTrayIcon owned as a Qt child of this object: icon, menu and visibility pass
 * straight through, the title becomes the tooltip, and activations become calls of the click
 * handler.
 */
#include "platform/desktop/StatusItem.h"

#include <QSystemTrayIcon>

namespace tidewell {

StatusItem::StatusItem(QObject* parent) : QObject(parent), trayIcon_(new QSystemTrayIcon(this)) {
  // Gives the tooltip the bare application name before any title is set.
  setTitle({});
  connect(trayIcon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    // Other reasons, such as a double click or a context-menu request, never call the handler.
    const bool click = reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::MiddleClick;
    if (click && clickHandler_) clickHandler_();
  });
}

StatusItem::~StatusItem() = default;

bool StatusItem::isAvailable() {
  return QSystemTrayIcon::isSystemTrayAvailable();
}

void StatusItem::setIcon(const QIcon& icon) {
  trayIcon_->setIcon(icon);
}

void StatusItem::setTitle(const QString& title) {
  const QString trimmed = title.trimmed();
  const QString name = QStringLiteral("Tidewell");
  // "3 unread" gives "Tidewell (3 unread)"; an empty or whitespace-only title gives "Tidewell".
  trayIcon_->setToolTip(trimmed.isEmpty() ? name
                                          : name + QStringLiteral(" (") + trimmed + QStringLiteral(")"));
}

QString StatusItem::toolTip() const {
  return trayIcon_->toolTip();
}

void StatusItem::setMenu(QMenu* menu) {
  trayIcon_->setContextMenu(menu);
}

void StatusItem::setClickHandler(std::function<void()> handler) {
  clickHandler_ = std::move(handler);
}

void StatusItem::show() {
  // Without a tray the icon is never shown.
  if (isAvailable()) trayIcon_->show();
}

void StatusItem::hide() {
  trayIcon_->hide();
}

}  // namespace tidewell
