#include "extensions/widget/WidgetWindow.h"

#include "extensions/widget/WidgetAppearance.h"
#include "extensions/widget/WidgetView.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleHints>
#include <QWindow>

namespace tidewell::extension {

WidgetWindow::WidgetWindow(const WidgetConfiguration& configuration, QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint | Qt::Tool),
      configuration_(configuration) {
  setAttribute(Qt::WA_TranslucentBackground);
  setWindowTitle(tr("Unread Zivi"));
  setCursor(Qt::PointingHandCursor);
  setConfiguration(configuration);
}

void WidgetWindow::setConfiguration(const WidgetConfiguration& configuration) {
  configuration_ = configuration;
  setFixedSize(widgetSize(configuration.family));
  if (configuration.position) move(*configuration.position);
  if (entry_) setEntry(*entry_);
}

void WidgetWindow::setDark(bool dark) {
  dark_ = dark;
  update();
}

void WidgetWindow::setEntry(const WidgetEntry& entry) {
  entry_ = entry;
  links_ = WidgetView(*entry_, configuration_.family, WidgetAppearance::light()).render(nullptr, size());
  update();
}

QUrl WidgetWindow::linkAt(const QPointF& point) const {
  for (const LinkArea& area : links_)
    if (area.rect.contains(point)) return area.link;
  return {};
}

void WidgetWindow::paintEvent(QPaintEvent*) {
  if (!entry_) return;
  QPainter painter(this);
  WidgetView(*entry_, configuration_.family,
             dark_ ? WidgetAppearance::darkAppearance() : WidgetAppearance::light())
      .render(&painter, size());
}

void WidgetWindow::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) pressedAt_ = event->position();
}

void WidgetWindow::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return;
  if (dragOffset_) {
    move((event->globalPosition() - *dragOffset_).toPoint());
    return;
  }
  if (!pressedAt_ || (event->position() - *pressedAt_).manhattanLength() <
                         QGuiApplication::styleHints()->startDragDistance())
    return;
  // A drag moves the widget and is no click.
  const QPointF pressedAt = *pressedAt_;
  pressedAt_.reset();
  if (!windowHandle() || !windowHandle()->startSystemMove()) dragOffset_ = pressedAt;
}

void WidgetWindow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  dragOffset_.reset();
  if (!pressedAt_) return;
  pressedAt_.reset();
  const QUrl link = linkAt(event->position());
  if (!link.isEmpty()) emit linkActivated(link);
}

void WidgetWindow::contextMenuEvent(QContextMenuEvent* event) {
  auto* menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->addAction(tr("Configure Widget…"), this, &WidgetWindow::configureRequested);
  QMenu* sizes = menu->addMenu(tr("Size"));
  const std::pair<WidgetFamily, QString> families[] = {{WidgetFamily::systemSmall, tr("Small")},
                                                       {WidgetFamily::systemMedium, tr("Medium")},
                                                       {WidgetFamily::systemLarge, tr("Large")}};
  for (const auto& [family, title] : families) {
    QAction* action = sizes->addAction(title, this, [this, family] { emit familyRequested(family); });
    action->setCheckable(true);
    action->setChecked(family == configuration_.family);
  }
  menu->addSeparator();
  menu->addAction(tr("Add Widget…"), this, &WidgetWindow::addRequested);
  menu->addAction(tr("Remove Widget"), this, &WidgetWindow::removeRequested);
  menu->addSeparator();
  menu->addAction(tr("Quit Tidewell Widgets"), this, &WidgetWindow::quitRequested);
  menu->popup(event->globalPos());
}

void WidgetWindow::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  if (!isVisible() || configuration_.position == pos()) return;
  configuration_.position = pos();
  emit moved();
}

}  // namespace tidewell::extension
