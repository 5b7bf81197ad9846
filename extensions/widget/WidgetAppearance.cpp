/*
 * Two fixed palettes, in field order dark, background, border, primary, secondary and
 * sourceHeader; only the border is translucent, black over the light palette and white over the
 * dark one.
 */
#include "extensions/widget/WidgetAppearance.h"

namespace tidewell::extension {

WidgetAppearance WidgetAppearance::light() {
  return WidgetAppearance{false,
                          QColor(0xff, 0xff, 0xff),
                          QColor(0, 0, 0, 26),
                          QColor(0x1d, 0x1d, 0x1f),
                          QColor(0x6e, 0x6e, 0x73),
                          QColor(0x0a, 0x7c, 0x8c)};
}

WidgetAppearance WidgetAppearance::darkAppearance() {
  return WidgetAppearance{true,
                          QColor(0x1e, 0x1f, 0x22),
                          QColor(255, 255, 255, 30),
                          QColor(0xf2, 0xf2, 0xf4),
                          QColor(0x9a, 0x9a, 0xa0),
                          QColor(0x5c, 0xc8, 0xd6)};
}

}  // namespace tidewell::extension
