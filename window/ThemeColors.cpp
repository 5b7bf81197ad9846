#include "window/ThemeColors.h"

namespace tidewell {

namespace {

const QColor lightDivider = QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.3f);
const QColor lightControl(0xfb, 0xfb, 0xfb);
const QColor darkControl(0x2a, 0x2a, 0x2c);
const QColor darkWindow(0x1e, 0x1e, 0x20);
const QColor lightWindow(0xf3, 0xf3, 0xf3);

}  // namespace

ThemeColors ThemeColors::forTheme(unsigned theme, bool systemDark) {
  ThemeColors colors;
  switch (theme) {
    case 1:
      colors.windowDark = true;
      colors.sidebarDark = true;
      colors.sidebarDivider = Qt::black;
      colors.articleTableBackground = QColor::fromRgbF(0.14f, 0.14f, 0.14f);
      colors.articleListBackground = Qt::black;
      colors.articlePaneBackground = Qt::black;
      break;
    case 2:
    case 5:
      colors.followsSystem = true;
      colors.windowDark = systemDark;
      colors.sidebarDark = systemDark;
      colors.sidebarDivider = systemDark ? QColor(Qt::black) : lightDivider;
      colors.articleTableBackground = systemDark ? darkControl : lightControl;
      colors.articleListBackground = systemDark ? darkWindow : lightWindow;
      colors.articlePaneBackground = systemDark ? darkWindow : lightWindow;
      break;
    case 3:
      colors.sidebarDark = true;
      colors.sidebarDivider = Qt::black;
      colors.articleTableBackground = lightControl;
      colors.articleListBackground = Qt::white;
      colors.articlePaneBackground = Qt::white;
      break;
    default:
      colors.sidebarDivider = lightDivider;
      colors.articleTableBackground = lightControl;
      colors.articleListBackground = Qt::white;
      colors.articlePaneBackground = Qt::white;
  }
  return colors;
}

qint64 ThemeColors::nextTheme(qint64 theme) {
  switch (theme) {
    case 0: return 1;
    case 1: return 3;
    case 3: return 5;
    case 4: return 5;
    case 5: return 2;
    case 2: return 0;
    default: return 5;
  }
}

}  // namespace tidewell
