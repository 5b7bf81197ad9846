/*
 * Maps a theme number and the desktop's dark setting to the colours of the window's parts, gives a
 * view a background with readable text, steps the theme command through its cycle and builds a
 * window palette; the named colours below are shared by forTheme's branches.
 */
#include "window/ThemeColors.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include <memory>

namespace tidewell {

namespace {

const QColor lightDivider = QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.3f);
const QColor lightControl(0xfb, 0xfb, 0xfb);
const QColor darkControl(0x2a, 0x2a, 0x2c);
const QColor darkWindow(0x1e, 0x1e, 0x20);
const QColor lightWindow(0xf3, 0xf3, 0xf3);

}  // namespace

// Starts from a ThemeColors whose flags are all false and sets only what its branch needs; theme
// 3, for example, gives a dark sidebar beside a light window because windowDark stays false.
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
    // Both follow the desktop: systemDark true gives the list and pane darkWindow, false gives
    // them lightWindow.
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
    // 0, 4 and every number above 5 land here, with all flags left false.
    default:
      colors.sidebarDivider = lightDivider;
      colors.articleTableBackground = lightControl;
      colors.articleListBackground = Qt::white;
      colors.articlePaneBackground = Qt::white;
  }
  return colors;
}

void ThemeColors::applyBackground(QWidget* view, const QColor& background) {
  QPalette palette = view->palette();
  palette.setColor(QPalette::Base, background);
  // QColor lightness runs from 0 to 255: a black background (0) gets the light text, a white one
  // (255) the dark text.
  palette.setColor(QPalette::Text,
                   background.lightness() < 128 ? QColor(0xe6, 0xe6, 0xe6) : QColor(0x1a, 0x1a, 0x1a));
  view->setPalette(palette);
}

// Values outside the cycle, such as 4, 7 or -1, enter it at 5.
qint64 ThemeColors::nextTheme(qint64 theme) {
  switch (theme) {
    case 0:
      return 1;
    case 1:
      return 3;
    case 3:
      return 5;
    case 4:
      return 5;
    case 5:
      return 2;
    case 2:
      return 0;
    default:
      return 5;
  }
}

QPalette ThemeColors::windowPalette(bool dark) {
  // The Fusion style is made only to read its standard palette, and unique_ptr deletes it on
  // return; if the factory gives null, the application's palette is the base.
  const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
  QPalette palette = fusion ? fusion->standardPalette() : QApplication::palette();
  if (!dark) return palette;
  const QColor window(0x2b, 0x2b, 0x2e), base(0x1f, 0x1f, 0x22), text(0xe6, 0xe6, 0xe6);
  palette.setColor(QPalette::Window, window);
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Base, base);
  palette.setColor(QPalette::AlternateBase, window);
  palette.setColor(QPalette::Text, text);
  palette.setColor(QPalette::Button, window);
  palette.setColor(QPalette::ButtonText, text);
  palette.setColor(QPalette::ToolTipBase, base);
  palette.setColor(QPalette::ToolTipText, text);
  palette.setColor(QPalette::PlaceholderText, QColor(0x90, 0x90, 0x90));
  palette.setColor(QPalette::Highlight, QColor(0x3d, 0x6f, 0xb4));
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
  palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
  return palette;
}

}  // namespace tidewell
