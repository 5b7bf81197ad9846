#include "window/ToolbarIcons.h"

#include <QDir>
#include <QPainter>
#include <QPixmap>
#include <QStandardPaths>

namespace tidewell {

namespace {

// Sessions without a platform theme (bare window managers, the offscreen
// platform) name no icon theme and search no system folder; the system's icon
// folders and the freedesktop default theme are used then, when installed.
void ensureIconTheme() {
  static const bool done = [] {
    if (!QIcon::themeName().isEmpty()) return true;
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString& folder :
         QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                   QStandardPaths::LocateDirectory))
      if (!paths.contains(folder)) paths << folder;
    QIcon::setThemeSearchPaths(paths);
    for (const QString& folder : paths)
      if (QDir(folder + QStringLiteral("/Adwaita")).exists()) {
        QIcon::setThemeName(QStringLiteral("Adwaita"));
        break;
      }
    return true;
  }();
  (void)done;
}

}  // namespace

QIcon ToolbarIcons::named(const QString& name, const QColor& color) {
  ensureIconTheme();
  QIcon icon = QIcon::fromTheme(name + QStringLiteral("-symbolic"));
  if (icon.isNull()) return QIcon::fromTheme(name);
  QIcon tinted;
  for (int size : {16, 22, 24, 32, 48}) {
    QPixmap picture = icon.pixmap(size, size);
    if (picture.isNull()) continue;
    QPainter painter(&picture);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(picture.rect(), color);
    painter.end();
    tinted.addPixmap(picture);
  }
  return tinted.isNull() ? icon : tinted;
}

}  // namespace tidewell
