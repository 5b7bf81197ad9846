#pragma once

#include <QColor>
#include <QString>

#include <functional>
#include <optional>

#include "reader/ReadingPreferences.h"

namespace tidewell {

// The article page before any article is in it: the template "feed" with the
// base style sheet and the theme's sheet poured in and the reading preferences
// written into the marked places. Built once per pane and theme; every article
// rendering starts from a copy.
class PageTemplate {
 public:
  struct Built {
    QString page;
    // The user's own body font when it is no longer installed; the page was
    // built with the system font instead.
    std::optional<QString> missingFont;
  };

  using FontCheck = std::function<bool(const QString& family)>;
  using WebFontImport = std::function<QString()>;

  static Built build(const ReadingPreferences& preferences, const FontCheck& fontInstalled,
                     const WebFontImport& webFontImport);
  // With the installed font families and the web-font import of the preferences.
  static Built build(const ReadingPreferences& preferences);

  // Title size and weight and the title separator, applied to a copy of the
  // built page for one article.
  static void readerStyle(QString& page, const ReadingPreferences& preferences,
                          std::optional<qint64> articleType);

  // "#" and six upper-case hexadecimal digits.
  static QString colorHexString(const QColor& color);

  // Whether the body font is one of the fonts of the web-font service.
  static bool isWebFont(const QString& family);

  // A resource of the page ("feed", "html"); empty when the bundle lacks it.
  static QString resource(const QString& name, const QString& type);
  // The sheet of a theme and appearance.
  static QString themeSheetName(unsigned theme, bool darkAppearance);
};

}  // namespace tidewell
