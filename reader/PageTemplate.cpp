/*
 * Builds the article page template from the bundled "feed" page by plain string replacement.
 * Placeholder words and marked CSS values are overwritten with the base sheet, the reading
 * preferences and the theme's sheet. A marker that is not found leaves the page unchanged. build
 * does this once per set of preferences; the font check and the web-font import are passed in so
 * they can be swapped. readerStyle later adjusts a copy for one article, and preferences at their
 * template default leave the marked text untouched.
 */
#include "reader/PageTemplate.h"

#include <QFontDatabase>
#include <QGuiApplication>

#include "resources/Resources.h"
#include "store/ArticlePresentation.h"

namespace tidewell {

namespace {

// The fonts of the web-font service the reading settings offer.
const QStringList& webFontNames() {
  // Matching is exact and case-sensitive, so "open sans" does not count as a web font.
  static const QStringList names = {QStringLiteral("Aleo"),
                                    QStringLiteral("Bitter"),
                                    QStringLiteral("Domine"),
                                    QStringLiteral("Exo 2"),
                                    QStringLiteral("Faustina"),
                                    QStringLiteral("Fira Sans"),
                                    QStringLiteral("IBM Plex Sans"),
                                    QStringLiteral("IBM Plex Serif"),
                                    QStringLiteral("Lato"),
                                    QStringLiteral("Lora"),
                                    QStringLiteral("Manuale"),
                                    QStringLiteral("Merriweather"),
                                    QStringLiteral("Merriweather Sans"),
                                    QStringLiteral("Noto Sans"),
                                    QStringLiteral("Noto Serif"),
                                    QStringLiteral("Noticia Text"),
                                    QStringLiteral("Nunito Sans"),
                                    QStringLiteral("Open Sans"),
                                    QStringLiteral("Roboto Slab"),
                                    QStringLiteral("Sarabun"),
                                    QStringLiteral("Source Sans Pro"),
                                    QStringLiteral("Source Serif Pro"),
                                    QStringLiteral("Titillium Web"),
                                    QStringLiteral("Ubuntu"),
                                    QStringLiteral("Zilla Slab"),
                                    QStringLiteral("Assistant"),
                                    QStringLiteral("Rubik")};
  return names;
}

// This is the default body font and the fallback for a missing custom font; fontFamilyValue turns
// it into the system font stack.
const QString kSystemFont = QStringLiteral("San Francisco");

void applyBodyWeight(QString& page, qint64 weight) {
  // 0 and 300 keep the template's body weight. For 400 the body becomes 400 and the marked bold
  // becomes 700. For 200 the body becomes 200 and the bold becomes 500. For 500 only the body
  // changes, and the marked bold keeps its value.
  if (weight == 0 || weight == 300) return;
  page.replace(QStringLiteral("300; /*!*/"), QString::number(weight) + u';');
  if (weight == 400)
    page.replace(QStringLiteral("600; /*!*/"), QStringLiteral("700;"));
  else if (weight < 300)
    page.replace(QStringLiteral("600; /*!*/"), QStringLiteral("500;"));
}

void applyLineHeight(QString& page, qint64 tenths) {
  // 0 and 15 both mean the template's 1.5em.
  if (tenths == 0 || tenths == 15) return;
  // Tenths of an em written as a unitless factor with one decimal: 18 is 1.8,
  // 105 is 10.5 (taking the first and last digit would make that 1.5).
  page.replace(QStringLiteral("1.5em; /*!*/"), QString::number(double(tenths) / 10.0, 'f', 1) + u';');
}

void applyTitleFont(QString& page, const ReadingPreferences& preferences) {
  // A missing title font name means the system font, while an explicitly empty name leaves the
  // title and headers untouched.
  const QString title = preferences.titleFontName.value_or(QStringLiteral("-apple-system"));
  if (title.isEmpty()) return;
  // The name goes into a style rule: characters that could end the rule or
  // the style element are left out.
  QString safe;
  for (QChar c : title)
    if (c.isLetterOrNumber() || c == u' ' || c == u'-' || c == u'_') safe += c;
  // replace changes every occurrence, so each rule in the page with exactly this opening text gets
  // the font right after its brace.
  if (preferences.useSystemFontForTitle)
    page.replace(QStringLiteral("#feed_header_section > a {"),
                 QStringLiteral("#feed_header_section > a { font-family: ") + safe + u';');
  if (preferences.useSystemFontForHeaders) {
    page.replace(QStringLiteral("h2, h3, h4, h5, h6 {"),
                 QStringLiteral("h2, h3, h4, h5, h6 { font-family: ") + safe + u';');
    page.replace(QStringLiteral("h1 {"), QStringLiteral("h1 { font-family: ") + safe + u';');
  }
}

// Single-word names are written bare, stripped to letters, digits, "-" and "_", so Georgia stays
// Georgia. Names with a space are quoted after quotes, backslashes, angle brackets and semicolons
// are dropped, so Fira Sans becomes "Fira Sans". The system font and New York map to generic font
// stacks instead.
QString fontFamilyValue(const QString& family) {
  if (!family.contains(u' ')) {
    QString safe;
    for (QChar c : family)
      if (c.isLetterOrNumber() || c == u'-' || c == u'_') safe += c;
    return safe;
  }
  if (family == kSystemFont) return QStringLiteral("-apple-system, system-ui");
  if (family == QLatin1String("New York")) return QStringLiteral("ui-serif, serif");
  QString quoted = family;
  quoted.remove(u'"').remove(u'\\').remove(u'<').remove(u'>').remove(u';');
  return u'"' + quoted + u'"';
}

}  // namespace

bool PageTemplate::isWebFont(const QString& family) {
  return webFontNames().contains(family);
}

QString PageTemplate::resource(const QString& name, const QString& type) {
  return QString::fromUtf8(Resources::data(name, type).value_or(QByteArray()));
}

// Theme 2 and any unknown value choose the macos sheet that matches the appearance.
QString PageTemplate::themeSheetName(unsigned theme, bool darkAppearance) {
  switch (theme) {
    case 3:
      return QStringLiteral("yinyangstyle");
    case 1:
      return QStringLiteral("darkstyle");
    case 0:
      return QStringLiteral("defaultstyle");
    default:
      return darkAppearance ? QStringLiteral("macosstyledark") : QStringLiteral("macosstyle");
  }
}

PageTemplate::Built PageTemplate::build(const ReadingPreferences& preferences, const FontCheck& fontInstalled,
                                        const WebFontImport& webFontImport) {
  Built built;
  QString page = resource(QStringLiteral("feed"), QStringLiteral("html"));
  // The sheets are our own resources, so a plain replacement is safe here.
  page.replace(QStringLiteral("QUORVIKBASESTYLE"),
               resource(QStringLiteral("basestyle"), QStringLiteral("css")));

  applyBodyWeight(page, preferences.fontWeight);
  applyLineHeight(page, preferences.fontLineHeight);
  // Font sizes below 5, including an unset 0, become 12.
  page.replace(QStringLiteral("QUORVIKFONTSIZE"),
               QString::number(preferences.fontSize < 5 ? 12 : preferences.fontSize));
  // 678 is the width written in the template, so only other widths need a replacement.
  if (preferences.columnWidth() != 678)
    page.replace(QStringLiteral("max-width: 678"),
                 QStringLiteral("max-width: ") + QString::number(preferences.columnWidth()));

  QString family = preferences.fontName.value_or(kSystemFont);
  // A web font needs the import rule, which is placed in front of the page's html rule.
  if (isWebFont(family)) {
    page.replace(QStringLiteral("html {"), webFontImport() + QStringLiteral(" html {"));
  } else if (preferences.customFontName && *preferences.customFontName == family && !fontInstalled(family)) {
    built.missingFont = family;
    family = kSystemFont;
  }
  applyTitleFont(page, preferences);
  page.replace(QStringLiteral("QUORVIKFONTFAMILY"), fontFamilyValue(family));

  // The smoothing and colour replacements below come after the sheet is inserted, so they also
  // reach text that came from the sheet.
  const QString sheet = themeSheetName(preferences.theme, preferences.darkAppearance);
  page.replace(QStringLiteral("QUORVIKEXTENDEDSTYLE"), resource(sheet, QStringLiteral("css")));
  if (preferences.fontSmoothing == 1)
    page.replace(QStringLiteral("-webkit-font-smoothing: subpixel-antialiased;"),
                 QStringLiteral("-webkit-font-smoothing: antialiased;"));
  // The accent and selection colour names are replaced with hex colours only when a macos sheet
  // was chosen.
  if (sheet.startsWith(QLatin1String("macos"))) {
    page.replace(QStringLiteral("-apple-system-control-accent"), colorHexString(preferences.accentColor));
    page.replace(QStringLiteral("-apple-system-selected-content-background"),
                 colorHexString(preferences.selectionColor));
  }
  built.page = page;
  return built;
}

PageTemplate::Built PageTemplate::build(const ReadingPreferences& preferences) {
  return build(
      preferences,
      [](const QString& family) {
        // Without a GUI application the font database is not queried, so every family counts as
        // installed and no font is reported missing.
        return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr ||
               QFontDatabase::families().contains(family);
      },
      [] { return StorageCommon::webFontImportCSS(); });
}

void PageTemplate::readerStyle(QString& page, const ReadingPreferences& preferences,
                               std::optional<qint64> articleType) {
  // 2.0em and 700 are the template's title values, so default preferences skip these replacements.
  if (preferences.titleSize() != 2.0)
    page.replace(
        QStringLiteral("font-size: 2em"),
        QStringLiteral("font-size: ") + QString::number(preferences.titleSize()) + QStringLiteral("em"));
  if (preferences.titleWeight() != 700)
    page.replace(QStringLiteral("700; /*!!*/"), QString::number(preferences.titleWeight()) + u';');
  // Only with a known article type up to 9 and the separator turned off is the marked header rule
  // moved to the #feed_header selector; without an article type nothing changes.
  if (articleType && *articleType <= 9 && !preferences.titleSeparator)
    page.replace(QStringLiteral("#feed_header_section { /*!!*/"), QStringLiteral("#feed_header {"));
}

QString PageTemplate::colorHexString(const QColor& color) {
  // An invalid colour is written as black.
  const QColor rgb = color.isValid() ? color.toRgb() : QColor(Qt::black);
  // Channels are truncated, not rounded: a red of 0.5 gives 127, written as 7F.
  const QString text = QString::asprintf("#%02X%02X%02X", int(rgb.redF() * 255), int(rgb.greenF() * 255),
                                         int(rgb.blueF() * 255));
  return text == QLatin1String("#A550A7") ? QStringLiteral("#DB78DE") : text;
}

}  // namespace tidewell
