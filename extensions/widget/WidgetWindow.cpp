/*
 * Shows one widget as a top-level window and turns mouse input into signals. setConfiguration
 * fixes the size and place for the window's mode, and setEntry supplies the content. Both
 * recompute links_, the click areas from a painterless WidgetView render, which linkAt searches on
 * release. A press that travels past the drag distance becomes a window move instead of a click.
 * Moves and user resizes update the held configuration and emit moved(), and the context menu
 * emits the configure, size, add, remove and quit requests.
 */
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

namespace {

// An ordinary window may grow to this many times its family's size.
constexpr int kLargestOrdinaryScale = 3;

Qt::WindowFlags flagsFor(WidgetWindow::Mode mode) {
  if (mode == WidgetWindow::Mode::Ordinary) return Qt::Window;
  // On the desktop, the window has no frame, stays below other windows and is a tool window.
  return Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint | Qt::Tool;
}

}  // namespace

WidgetWindow::Mode WidgetWindow::platformMode() {
  // Any Wayland platform gets ordinary windows; every other platform gets desktop windows.
  return QGuiApplication::platformName().startsWith(QLatin1String("wayland")) ? Mode::Ordinary
                                                                              : Mode::OnDesktop;
}

WidgetWindow::WidgetWindow(const WidgetConfiguration& configuration, QWidget* parent)
    : WidgetWindow(configuration, platformMode(), parent) {}

WidgetWindow::WidgetWindow(const WidgetConfiguration& configuration, Mode mode, QWidget* parent)
    : QWidget(parent, flagsFor(mode)), mode_(mode), configuration_(configuration) {
  // Only desktop windows need a translucent background, so that their rounded corners show what
  // lies behind.
  if (mode_ == Mode::OnDesktop) setAttribute(Qt::WA_TranslucentBackground);
  setWindowTitle(tr("Unread Zivi"));
  setCursor(Qt::PointingHandCursor);
  // The family is compared with configuration_, which already holds this configuration, so the
  // first call never counts as a family change.
  setConfiguration(configuration);
}

void WidgetWindow::setConfiguration(const WidgetConfiguration& configuration) {
  const bool familyChanged = configuration.family != configuration_.family;
  configuration_ = configuration;
  const QSize familySize = widgetSize(configuration.family);
  if (mode_ == Mode::OnDesktop) {
    // A desktop window always has exactly its family's size, and a saved window size is ignored.
    setFixedSize(familySize);
    if (configuration.position) move(*configuration.position);
  } else {
    // A new size family starts from its own size; otherwise the size the user left.
    if (familyChanged) configuration_.windowSize.reset();
    const QSize target = configuration_.windowSize.value_or(familySize);
    // The limits may resize the window on their way; only the user's sizes are kept.
    applyingConfiguration_ = true;
    setMinimumSize(familySize);
    // For a family size of 100×100, the window may be resized from 100×100 up to 300×300.
    setMaximumSize(familySize * kLargestOrdinaryScale);
    resize(target);
    applyingConfiguration_ = false;
  }
  layOutLinks();
  update();
}

void WidgetWindow::setDark(bool dark) {
  dark_ = dark;
  update();
}

void WidgetWindow::setEntry(const WidgetEntry& entry) {
  entry_ = entry;
  layOutLinks();
  update();
}

void WidgetWindow::layOutLinks() {
  // Without an entry, links_ keeps whatever areas it held before.
  if (!entry_) return;
  // The areas are measured at the current size, so every resize must call this again.
  links_ = WidgetView(*entry_, configuration_.family, WidgetAppearance::light()).render(nullptr, size());
}

QUrl WidgetWindow::linkAt(const QPointF& point) const {
  // The first area containing the point wins; a point in no area yields an empty URL, which
  // release ignores.
  for (const LinkArea& area : links_)
    if (area.rect.contains(point)) return area.link;
  return {};
}

void WidgetWindow::paintEvent(QPaintEvent*) {
  if (!entry_) return;
  QPainter painter(this);
  const WidgetAppearance appearance = dark_ ? WidgetAppearance::darkAppearance() : WidgetAppearance::light();
  // An ordinary window has no transparent corners to show the desktop through.
  if (mode_ == Mode::Ordinary) painter.fillRect(rect(), appearance.background);
  WidgetView(*entry_, configuration_.family, appearance).render(&painter, size());
}

void WidgetWindow::mousePressEvent(QMouseEvent* event) {
  // Only a left press is remembered; its position is both the candidate click and the drag's grab
  // point.
  if (event->button() == Qt::LeftButton) pressedAt_ = event->position();
}

void WidgetWindow::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return;
  if (dragOffset_) {
    // During a manual drag, the grab point stays under the cursor: pressed at (30, 40) with the
    // cursor at (530, 440) on screen, the window moves to (500, 400).
    move((event->globalPosition() - *dragOffset_).toPoint());
    return;
  }
  if (!pressedAt_ || (event->position() - *pressedAt_).manhattanLength() <
                         QGuiApplication::styleHints()->startDragDistance())
    return;
  // A drag moves the widget and is no click.
  const QPointF pressedAt = *pressedAt_;
  // Dropping the press means the coming release activates no link.
  pressedAt_.reset();
  // The system move is tried first; with no native window, or when the platform refuses, this
  // method moves the window itself on each later mouse move.
  if (!windowHandle() || !windowHandle()->startSystemMove()) dragOffset_ = pressedAt;
}

void WidgetWindow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  dragOffset_.reset();
  // A press cleared by a drag, or never recorded, ends here without a click.
  if (!pressedAt_) return;
  pressedAt_.reset();
  const QUrl link = linkAt(event->position());
  if (!link.isEmpty()) emit linkActivated(link);
}

void WidgetWindow::contextMenuEvent(QContextMenuEvent* event) {
  auto* menu = new QMenu(this);
  // The menu is built per request and deleted once it closes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->addAction(tr("Configure Widget…"), this, &WidgetWindow::configureRequested);
  QMenu* sizes = menu->addMenu(tr("Size"));
  const std::pair<WidgetFamily, QString> families[] = {{WidgetFamily::systemSmall, tr("Small")},
                                                       {WidgetFamily::systemMedium, tr("Medium")},
                                                       {WidgetFamily::systemLarge, tr("Large")}};
  for (const auto& [family, title] : families) {
    QAction* action = sizes->addAction(title, this, [this, family] { emit familyRequested(family); });
    action->setCheckable(true);
    // The current family's entry is shown checked; choosing any entry only emits familyRequested.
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
  // Where the desktop places the window itself, its place means nothing next time.
  if (mode_ != Mode::OnDesktop || !isVisible() || configuration_.position == pos()) return;
  // Only a real change on a visible desktop window is recorded, so moved() fires once per new
  // position.
  configuration_.position = pos();
  emit moved();
}

void WidgetWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Links are recomputed on every resize, including those made by setConfiguration.
  layOutLinks();
  if (mode_ != Mode::Ordinary || applyingConfiguration_ || !isVisible() || size() == configuration_.windowSize.value_or(QSize()))
    return;
  // The same moved() signal reports a user's resize of an ordinary window. Sizes set while
  // applying a configuration, or before the window is shown, are not recorded.
  configuration_.windowSize = size();
  emit moved();
}

}  // namespace tidewell::extension
