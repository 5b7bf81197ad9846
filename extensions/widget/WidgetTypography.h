#pragma once

#include "extensions/shared/SourceSelectionIntent.h"

#include <QFont>

namespace tidewell::extension {

// Every text of the widget takes its face from the configured font: the DIN
// faces, or the system font in its default, serif or rounded design.
class WidgetTypography {
 public:
  enum class Role {
    smallPrint,   // a feed's title or an article's time
    posterTitle,  // the title over the small tile's picture
    tileTitle,    // the title of the small tile without a picture
    header,       // the source's title above the list
    rowTitle,     // an article's title in the list
    message,      // why there is nothing to show
  };

  static QFont font(WidgetFont font, Role role);
  // How far a title may shrink before it is cut: 1 for the texts that never shrink.
  static double minimumScaleFactor(WidgetFont font, Role role);
};

}  // namespace tidewell::extension
