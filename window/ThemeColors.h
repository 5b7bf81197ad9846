#pragma once

#include <QColor>

class QPalette;
class QWidget;

#include <optional>

namespace tidewell {

// How one of the six colour themes dresses the main window's parts. Themes 2
// and 5 follow the desktop's light or dark setting.
struct ThemeColors {
  bool windowDark = false;
  bool followsSystem = false;
  bool sidebarDark = false;
  QColor sidebarDivider;
  QColor articleTableBackground;
  QColor articleListBackground;
  QColor articlePaneBackground;

  static ThemeColors forTheme(unsigned theme, bool systemDark);
  // The theme command's cycle: 0, 1, 3, 5, 2, 0 …; 4 and unknown values go to 5.
  static qint64 nextTheme(qint64 theme);
  // Gives a list or text view this background, with text that reads on it.
  static void applyBackground(QWidget* view, const QColor& background);
  // The palette of a window's frame, menus and toolbar, light or dark.
  static QPalette windowPalette(bool dark);
};

}  // namespace tidewell
