#pragma once

#include "extensions/widget/LinkArea.h"
#include "extensions/widget/WidgetConfiguration.h"
#include "extensions/widget/WidgetEntry.h"

#include <QWidget>

#include <optional>
#include <vector>

namespace tidewell::extension {

// One widget on the desktop: a window that draws its entry, opens the address
// under a click and moves when dragged.
class WidgetWindow : public QWidget {
  Q_OBJECT

 public:
  enum class Mode {
    // A frameless window below the others, at its saved place (X11).
    OnDesktop,
    // A small ordinary window that keeps the size the user gives it: Wayland
    // desktops neither keep a window below the others nor let it choose its place.
    Ordinary,
  };
  // Ordinary under Wayland, on the desktop everywhere else.
  static Mode platformMode();

  explicit WidgetWindow(const WidgetConfiguration& configuration, QWidget* parent = nullptr);
  WidgetWindow(const WidgetConfiguration& configuration, Mode mode, QWidget* parent = nullptr);

  Mode mode() const { return mode_; }

  const WidgetConfiguration& configuration() const { return configuration_; }
  void setConfiguration(const WidgetConfiguration& configuration);
  const std::optional<WidgetEntry>& entry() const { return entry_; }
  void setEntry(const WidgetEntry& entry);
  // Dark colours, as the desktop asks for.
  void setDark(bool dark);

  // The address a click at this point opens; none outside every link.
  QUrl linkAt(const QPointF& point) const;

 signals:
  void linkActivated(const QUrl& link);
  void configureRequested();
  void familyRequested(tidewell::extension::WidgetFamily family);
  void addRequested();
  void removeRequested();
  void quitRequested();
  // The user moved the widget (or resized its ordinary window); its
  // configuration holds the new place or size.
  void moved();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void layOutLinks();

  Mode mode_;
  WidgetConfiguration configuration_;
  std::optional<WidgetEntry> entry_;
  std::vector<LinkArea> links_;
  std::optional<QPointF> pressedAt_;
  // Where the pointer holds the window while it is moved by hand (no system move).
  std::optional<QPointF> dragOffset_;
  bool dark_ = false;
  bool applyingConfiguration_ = false;
};

}  // namespace tidewell::extension
