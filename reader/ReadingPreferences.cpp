#include "reader/ReadingPreferences.h"

#include <QGuiApplication>
#include <QPalette>

#include "platform/defaults/UserDefaults.h"
#include "store/ViewState.h"

namespace tidewell {

ReadingPreferences ReadingPreferences::read(const UserDefaults& defaults) {
  ReadingPreferences p;
  p.fontWeight = defaults.integerForKey(QStringLiteral("defaultFontWeight"));
  p.fontLineHeight = defaults.integerForKey(QStringLiteral("defaultFontLineHeight"));
  p.fontSize = defaults.integerForKey(QStringLiteral("defaultFontSize"));
  p.fontSmoothing = defaults.integerForKey(QStringLiteral("defaultFontSmoothing"));
  p.titleFontWeight = defaults.integerForKey(QStringLiteral("defaultTitleFontWeight"));
  p.articleWidth = defaults.integerForKey(QStringLiteral("defaultArticleWidth"));
  p.titleFontFactor = defaults.doubleForKey(QStringLiteral("defaultTitleFontFactor"));
  p.fontName = defaults.stringForKey(QStringLiteral("defaultFontName"));
  p.customFontName = defaults.stringForKey(QStringLiteral("defaultCustomFontName"));
  p.titleFontName = defaults.stringForKey(QStringLiteral("defaultTitleFontName"));
  p.useSystemFontForTitle = defaults.boolForKey(QStringLiteral("defaultUseSystemFontForTitle"));
  p.useSystemFontForHeaders = defaults.boolForKey(QStringLiteral("defaultUseSystemFontForHeaders"));
  p.titleSeparator = defaults.boolForKey(QStringLiteral("defaultTitleSeparator"));
  p.showExternalLink = defaults.boolForKey(QStringLiteral("defaultShowExternalLink"));
  p.useExternalLinkForReaderView = defaults.boolForKey(QStringLiteral("defaultUseExternalLinkForReaderView"));
  p.resizeImagesToMaxWidth = defaults.boolForKey(QStringLiteral("defaultResizeImagesToMaxWidth"));
  p.linkClickAction = defaults.integerForKey(QStringLiteral("defaultLinkClickAction"));
  p.titleClickAction = defaults.integerForKey(QStringLiteral("defaultTitleClickAction"));
  p.primaryView = defaults.integerForKey(QStringLiteral("defaultPrimaryView"));
  p.readerEngine = defaults.integerForKey(QStringLiteral("defaultReaderEngine"));
  p.readerOptimizeParsing = defaults.boolForKey(QStringLiteral("defaultReaderOptimizeParsing"));
  p.skipFullArticles = defaults.boolForKey(QStringLiteral("defaultSkipFullArticles"));
  p.suppressAutoFocus = defaults.boolForKey(QStringLiteral("defaultSuppressAutoFocus"));
  p.webDisableJavaScript = defaults.boolForKey(QStringLiteral("webDisableJavaScript"));
  p.webPrivacyMode = defaults.boolForKey(QStringLiteral("webPrivacyMode"));
  p.webAlwaysResetHistory = defaults.boolForKey(QStringLiteral("webAlwaysResetHistory"));
  p.suppressNavigationErrorMessages =
      defaults.boolForKey(QStringLiteral("defaultSuppressNavigationErrorMessages"));
  p.openVideoInPlace = defaults.boolForKey(QStringLiteral("openVideoInPlace"));
  return p;
}

ReadingPreferences ReadingPreferences::current() {
  ReadingPreferences p = read(UserDefaults::standard());
  p.theme = StorageCommon::theme();
  p.darkAppearance = StorageCommon::darkMode();
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    const QPalette palette = QGuiApplication::palette();
    p.accentColor = palette.color(QPalette::Active, QPalette::Highlight);
    p.selectionColor = palette.color(QPalette::Inactive, QPalette::Highlight);
  }
  return p;
}

}  // namespace tidewell
