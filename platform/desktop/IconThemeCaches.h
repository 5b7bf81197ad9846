#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace tidewell {

// Answers from the icon caches a theme's folders carry ("icon-theme.cache", as
// gtk-update-icon-cache writes them) whether an icon theme, the themes it inherits,
// the fallback theme and "hicolor" may hold a name, without reading their index
// files. Qt's theme lookup reads the index of every theme it falls through to;
// "hicolor" has a large one (about 55 KB parsed through QSettings, several
// milliseconds), which a name the theme lacks costs before Qt can say it has no
// such icon.
//
// The answer is "no" only where it is certain: every folder of every theme
// searched has a cache that is not older than the folder and its subfolders, and
// neither the name nor any of the shorter names Qt also tries (cut at a dash) is
// in one, nor in the fallback folders. Anything else (a theme without a cache, a
// damaged or stale cache, an unknown theme) answers "may have", so the caller asks
// Qt as before.
class IconThemeCaches {
 public:
  IconThemeCaches(const QString& themeName, const QStringList& searchPaths, const QString& fallbackThemeName,
                  const QStringList& fallbackSearchPaths);
  ~IconThemeCaches();
  IconThemeCaches(const IconThemeCaches&) = delete;
  IconThemeCaches& operator=(const IconThemeCaches&) = delete;

  bool mayHave(const QString& name) const;

  // Whether the caches can answer at all (false: every name "may have").
  bool usable() const { return usable_; }

 private:
  class Cache;

  void addTheme(const QString& theme, QStringList& visited);

  QStringList searchPaths_;
  QString fallbackThemeName_;
  QStringList fallbackSearchPaths_;
  std::vector<std::unique_ptr<Cache>> caches_;
  bool usable_ = true;
};

}  // namespace tidewell
