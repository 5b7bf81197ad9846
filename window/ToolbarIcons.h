#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

namespace tidewell {

// Toolbar pictures from the desktop's icon theme by freedesktop name. Symbolic
// icons are drawn in the text colour of the window, so they stay visible on a
// dark theme; without an icon the toolbar shows the item's title.
class ToolbarIcons {
 public:
  static QIcon named(const QString& name, const QColor& color);
};

}  // namespace tidewell
