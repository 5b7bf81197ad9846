#pragma once

#include "extensions/widget/LinkArea.h"
#include "extensions/widget/WidgetConfiguration.h"
#include "extensions/widget/WidgetEntry.h"

#include <QWidget>

#include <optional>
#include <vector>

namespace tidewell::extension {

// One widget on the desktop: a frameless window below the others that draws its
// entry, opens the address under a click and moves when dragged.
class WidgetWindow : public QWidget {
  Q_OBJECT

 public:
  explicit WidgetWindow(const WidgetConfiguration& configuration, QWidget* parent = nullptr);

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
  // The user moved the widget; its configuration holds the new place.
  void moved();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  WidgetConfiguration configuration_;
  std::optional<WidgetEntry> entry_;
  std::vector<LinkArea> links_;
  std::optional<QPointF> pressedAt_;
  // Where the pointer holds the window while it is moved by hand (no system move).
  std::optional<QPointF> dragOffset_;
  bool dark_ = false;
};

}  // namespace tidewell::extension
