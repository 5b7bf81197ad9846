#pragma once

#include <QIcon>
#include <QString>

namespace tidewell {

// Icons of the desktop's icon theme by freedesktop name, for the program's
// windows. Sessions that name no icon theme (the offscreen platform) or only
// "hicolor", the base every theme inherits, which holds application icons and no
// action icons (X11 without a desktop), get the system's icon folders and the
// freedesktop default theme (Adwaita) when installed.
class ThemeIcons {
 public:
  // Chooses the theme as above, once; every lookup does it first, and a window
  // calls it before its first lookup of any kind (Qt reads the index of each
  // theme it looks in, and a changed theme drops what it has read).
  static void ensureTheme();

  // QIcon::fromTheme, except that a name no theme searched holds gives a null icon
  // (or the fallback) without Qt's lookup where the themes' icon caches show it:
  // where the theme was chosen here (see IconThemeCaches).
  static QIcon named(const QString& name);
  static QIcon named(const QString& name, const QIcon& fallback);
};

}  // namespace tidewell
