#pragma once

#include <QColor>

namespace tidewell::extension {

// The colours a widget is drawn in, light or dark as the desktop is.
struct WidgetAppearance {
  bool dark = false;
  QColor background;
  QColor border;
  QColor primary;
  QColor secondary;
  // The small print above each article's title in the list ("sourceHeader").
  QColor sourceHeader;

  static WidgetAppearance light();
  static WidgetAppearance darkAppearance();
};

}  // namespace tidewell::extension
