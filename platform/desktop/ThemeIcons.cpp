/*
 * Sets Adwaita as the icon theme, once, when the session names no theme or only "hicolor". It
 * looks icons up through QIcon::fromTheme, but returns a null icon without that lookup when the
 * theme was chosen here and the IconThemeCaches built for Qt's current theme settings rule the
 * name out.
 */
#include "platform/desktop/ThemeIcons.h"

#include "platform/desktop/IconThemeCaches.h"

#include <QDir>
#include <QStandardPaths>

#include <memory>

namespace tidewell {

namespace {

// Whether ensureTheme named the theme: then Qt's own lookup draws the icons, which
// the caches describe. A desktop's platform theme may draw them another way.
bool& themeChosenHere() {
  // Set only by ensureTheme and read by every lookup.
  static bool chosen = false;
  return chosen;
}

const IconThemeCaches* caches() {
  struct Entry {
    QString theme;
    QStringList searchPaths;
    QString fallbackTheme;
    QStringList fallbackPaths;
    std::unique_ptr<IconThemeCaches> caches;
  };
  // Kept for the process and reused until any of the four theme settings differs from those it was
  // built with.
  static Entry entry;
  const QString theme = QIcon::themeName();
  const QStringList searchPaths = QIcon::themeSearchPaths();
  const QString fallbackTheme = QIcon::fallbackThemeName();
  const QStringList fallbackPaths = QIcon::fallbackSearchPaths();
  // A changed theme, fallback theme or search path rebuilds the caches, so answers never come from
  // folders Qt no longer searches.
  if (!entry.caches || entry.theme != theme || entry.searchPaths != searchPaths ||
      entry.fallbackTheme != fallbackTheme || entry.fallbackPaths != fallbackPaths)
    entry = {theme, searchPaths, fallbackTheme, fallbackPaths,
             std::make_unique<IconThemeCaches>(theme, searchPaths, fallbackTheme, fallbackPaths)};
  return entry.caches.get();
}

}  // namespace

void ThemeIcons::ensureTheme() {
  // The static initializer runs this block once per process, even with concurrent first callers.
  static const bool done = [] {
    const QString named = QIcon::themeName();
    // A named theme other than "hicolor" is left alone, and themeChosenHere stays false.
    if (!named.isEmpty() && named != QLatin1String("hicolor")) return true;
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString& folder : QStandardPaths::locateAll(
             QStandardPaths::GenericDataLocation, QStringLiteral("icons"), QStandardPaths::LocateDirectory))
      if (!paths.contains(folder)) paths << folder;
    QIcon::setThemeSearchPaths(paths);
    // The first search folder holding an "Adwaita" folder wins. When there is none, the theme name
    // is unchanged but the search paths stay extended.
    for (const QString& folder : paths)
      if (QDir(folder + QStringLiteral("/Adwaita")).exists()) {
        QIcon::setThemeName(QStringLiteral("Adwaita"));
        themeChosenHere() = true;
        break;
      }
    return true;
  }();
  (void)done;
}

QIcon ThemeIcons::named(const QString& name) {
  ensureTheme();
  if (themeChosenHere() && !caches()->mayHave(name)) return {};
  return QIcon::fromTheme(name);
}

QIcon ThemeIcons::named(const QString& name, const QIcon& fallback) {
  QIcon icon = named(name);
  // A non-null icon that reports no available sizes also gives the fallback.
  return icon.isNull() || icon.availableSizes().isEmpty() ? fallback : icon;
}

}  // namespace tidewell
