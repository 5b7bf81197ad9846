#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include <optional>

class QActionGroup;
class QTabWidget;
class QToolBar;

namespace tidewell {

// The settings window: one tab per pane, a fixed width for every tab and a
// height per tab, the remembered horizontal position and Escape to close.
class SettingsWindowController : public QWidget {
  Q_OBJECT

 public:
  // The user-defaults key of the window's remembered horizontal position.
  static const QString xPositionKey;  // "xPosition"
  static constexpr int fixedWidth = 545;
  static constexpr int nominalHeight = 537;
  // The index of the Reading tab, which the main window opens directly.
  static constexpr int readingTabIndex = 4;

  explicit SettingsWindowController(QWidget* parent = nullptr);

  // Where the window's top-left corner goes on a screen whose available area
  // is `available`: centred across (or at the stored x), a little above the
  // middle down; always inside the available area, so a position remembered
  // on a screen that is gone brings the window back on screen.
  static QPoint placement(const QRect& available, std::optional<double> storedX,
                          QSize size = {fixedWidth, nominalHeight});

  QTabWidget* tabs() const { return tabs_; }
  void selectTab(int index);
  // The content size a tab gets: the fixed width and the height its controls need.
  QSize tabSize(int index) const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void addPane(QWidget* pane, const QString& iconName, const QString& title);
  void place();
  void tabChanged(int index);
  void resizeWindow(QWidget* pane);

  QToolBar* toolbar_;
  QActionGroup* tabActions_;
  QTabWidget* tabs_;
  bool placed_ = false;
};

}  // namespace tidewell
