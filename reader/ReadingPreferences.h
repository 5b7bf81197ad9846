#pragma once

#include <QColor>
#include <QString>

#include <optional>

namespace tidewell {

class UserDefaults;

// The reading preferences and appearance that shape an article page, taken
// from the user defaults as stored (0, false or none when absent; the
// fallbacks of the Settings getters do not apply here) so the page builder
// and its tests need no preference store.
struct ReadingPreferences {
  qint64 fontWeight = 0;
  qint64 fontLineHeight = 0;
  qint64 fontSize = 0;
  qint64 fontSmoothing = 0;
  qint64 titleFontWeight = 0;
  qint64 articleWidth = 0;
  double titleFontFactor = 0;
  std::optional<QString> fontName;
  std::optional<QString> customFontName;
  std::optional<QString> titleFontName;
  bool useSystemFontForTitle = false;
  bool useSystemFontForHeaders = false;
  bool titleSeparator = false;
  bool showExternalLink = false;
  bool useExternalLinkForReaderView = false;
  bool resizeImagesToMaxWidth = false;
  qint64 linkClickAction = 0;
  qint64 titleClickAction = 0;
  qint64 primaryView = 0;
  qint64 readerEngine = 0;
  bool readerOptimizeParsing = false;
  bool skipFullArticles = false;
  bool suppressAutoFocus = false;
  bool webDisableJavaScript = false;
  bool webPrivacyMode = false;
  bool webAlwaysResetHistory = false;
  bool suppressNavigationErrorMessages = false;
  bool openVideoInPlace = false;

  unsigned theme = 0;
  bool darkAppearance = false;
  // The desktop's accent and selection colours, for the two desktop themes.
  QColor accentColor = QColor(0x00, 0x7A, 0xFF);
  QColor selectionColor = QColor(0x00, 0x64, 0xE1);

  static ReadingPreferences read(const UserDefaults& defaults);
  // The standard defaults, the process's theme and the application palette.
  static ReadingPreferences current();

  // Title size in em and weight, column width: the derived values of the pane.
  double titleSize() const { return (titleFontFactor + 20) / 10; }
  qint64 titleWeight() const { return titleFontWeight == 0 ? 700 : titleFontWeight; }
  qint64 columnWidth() const { return articleWidth == 0 ? 678 : articleWidth; }
};

}  // namespace tidewell
