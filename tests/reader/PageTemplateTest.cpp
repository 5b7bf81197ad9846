#include <gtest/gtest.h>

#include "reader/PageTemplate.h"
#include "reader/PlaceholderFill.h"

namespace tidewell {
namespace {

// The font check gives the same answer for every name. The import rule is one fixed line that the
// web-font test looks for.
PageTemplate::Built buildWith(const ReadingPreferences& preferences, bool fontInstalled = true) {
  return PageTemplate::build(
      preferences, [fontInstalled](const QString&) { return fontInstalled; },
      [] { return QStringLiteral("@import url('https://fonts.example/css');"); });
}

TEST(PageTemplateTest, WeightsFollowTheBodyWeight) {
  struct Case {
    qint64 weight;
    const char* body;
    const char* bold;
  };
  // A weight of 0 or 300 keeps the defaults: 300 body and 600 bold. 400 gives a 700 bold and 200
  // gives a 500 bold, while 500 keeps the default 600 bold.
  for (const Case& c :
       {Case{0, "300; /*!*/", "600; /*!*/"}, Case{300, "300; /*!*/", "600; /*!*/"},
        Case{400, "font-weight: 400;", "font-weight: 700;"},
        Case{200, "font-weight: 200;", "font-weight: 500;"}, Case{500, "font-weight: 500;", "600; /*!*/"}}) {
    ReadingPreferences preferences;
    preferences.fontWeight = c.weight;
    const QString page = buildWith(preferences).page;
    EXPECT_TRUE(page.contains(QLatin1String(c.body))) << c.weight;
    EXPECT_TRUE(page.contains(QLatin1String(c.bold))) << c.weight;
  }
}

TEST(PageTemplateTest, LineHeightIsTenthsWithOneDecimal) {
  // fontLineHeight is in tenths, so 20 gives 2.0 and 105 gives 10.5, while 0 and 15 both leave the
  // default 1.5em line.
  for (const auto& [tenths, expected] :
       std::vector<std::pair<qint64, QString>>{{0, QStringLiteral("1.5em; /*!*/")},
                                               {15, QStringLiteral("1.5em; /*!*/")},
                                               {20, QStringLiteral("line-height: 2.0;")},
                                               {18, QStringLiteral("line-height: 1.8;")},
                                               {105, QStringLiteral("line-height: 10.5;")}}) {
    ReadingPreferences preferences;
    preferences.fontLineHeight = tenths;
    EXPECT_TRUE(buildWith(preferences).page.contains(expected)) << tenths;
  }
}

TEST(PageTemplateTest, FontSizeWidthAndFamilies) {
  ReadingPreferences preferences;
  // fontSize 4 comes out as 12pt, but 5 comes out as 5pt. A family name containing spaces is
  // quoted, and Georgia produces no @import.
  preferences.fontSize = 4;
  preferences.articleWidth = 900;
  preferences.fontName = QStringLiteral("Georgia");
  QString page = buildWith(preferences).page;
  EXPECT_TRUE(page.contains(QLatin1String("font-size: 12pt;")));
  EXPECT_TRUE(page.contains(QLatin1String("max-width: 900px")));
  EXPECT_FALSE(page.contains(QLatin1String("max-width: 678")));
  EXPECT_TRUE(page.contains(QLatin1String("font-family: Georgia, sans-serif;")));
  EXPECT_FALSE(page.contains(QLatin1String("@import")));

  preferences.fontSize = 5;
  preferences.fontName = QStringLiteral("Times New Roman");
  page = buildWith(preferences).page;
  EXPECT_TRUE(page.contains(QLatin1String("font-size: 5pt;")));
  EXPECT_TRUE(page.contains(QLatin1String("font-family: \"Times New Roman\", sans-serif;")));
}

TEST(PageTemplateTest, OnlyExactWebFontNamesImport) {
  // Names are matched whole. Lato, IBM Plex Sans and Merriweather import, but Sans, o and Text
  // Nunito do not.
  for (const auto& [family, imports] :
       std::vector<std::pair<QString, bool>>{{QStringLiteral("Lato"), true},
                                             {QStringLiteral("IBM Plex Sans"), true},
                                             {QStringLiteral("Merriweather"), true},
                                             {QStringLiteral("Sans"), false},
                                             {QStringLiteral("Text Nunito"), false},
                                             {QStringLiteral("o"), false}}) {
    ReadingPreferences preferences;
    preferences.fontName = family;
    const QString page = buildWith(preferences).page;
    EXPECT_EQ(page.contains(QLatin1String("@import url('https://fonts.example/css'); html {")), imports)
        << family.toStdString();
  }
}

TEST(PageTemplateTest, MissingCustomFontFallsBackToTheSystemFont) {
  ReadingPreferences preferences;
  preferences.fontName = QStringLiteral("Gone Font");
  preferences.customFontName = QStringLiteral("Gone Font");
  // The font check answers false, so the chosen custom font is reported in missingFont and left
  // out of the page.
  const auto built = buildWith(preferences, false);
  ASSERT_TRUE(built.missingFont);
  EXPECT_EQ(*built.missingFont, QStringLiteral("Gone Font"));
  EXPECT_FALSE(built.page.contains(QLatin1String("Gone Font")));
}

TEST(PageTemplateTest, ThemeSheetsAndAccentColours) {
  ReadingPreferences preferences;
  preferences.theme = 4;
  preferences.darkAppearance = true;
  // Theme 4 in dark appearance makes the background transparent. The accent A550A7 appears as
  // #DB78DE, and the system accent is not used.
  preferences.accentColor = QColor(0xA5, 0x50, 0xA7);
  const QString page = buildWith(preferences).page;
  EXPECT_TRUE(page.contains(QLatin1String("background-color: transparent;")));
  EXPECT_TRUE(page.contains(QLatin1String("color: #DB78DE;")));
  EXPECT_FALSE(page.contains(QLatin1String("-apple-system-control-accent")));
  // themeSheetName maps a theme number and a dark flag to a style sheet name. colorHexString
  // writes each channel as two upper-case hex digits.
  EXPECT_EQ(PageTemplate::themeSheetName(1, false), QStringLiteral("darkstyle"));
  EXPECT_EQ(PageTemplate::themeSheetName(3, true), QStringLiteral("yinyangstyle"));
  EXPECT_EQ(PageTemplate::themeSheetName(5, false), QStringLiteral("macosstyle"));
  EXPECT_EQ(PageTemplate::colorHexString(QColor(0x12, 0xAB, 0xFF)), QStringLiteral("#12ABFF"));
}

TEST(PageTemplateTest, ReaderStyleSetsTitleSizeWeightAndSeparator) {
  ReadingPreferences preferences;
  preferences.titleFontFactor = 5;
  preferences.titleFontWeight = 500;
  QString page = buildWith(preferences).page;
  PageTemplate::readerStyle(page, preferences, 3);
  EXPECT_TRUE(page.contains(QLatin1String("font-size: 2.5em")));
  EXPECT_TRUE(page.contains(QLatin1String("font-weight: 500;")));
  EXPECT_TRUE(page.contains(QLatin1String("#feed_header {")));

  QString untyped = buildWith(preferences).page;
  PageTemplate::readerStyle(untyped, preferences, std::nullopt);
  EXPECT_TRUE(untyped.contains(QLatin1String("#feed_header_section { /*!!*/")));
}

TEST(PlaceholderFillTest, FillsInOnePassAndNeverSubstitutesInsideValues) {
  // fill replaces every key in one pass over the page, so text a value brings in is never scanned
  // again. Each value here names the other key and still stays as written, and a key with no entry
  // stays as it is.
  const QString page = QStringLiteral("<h1>QUORVIKFEEDTITLE</h1><div>QUORVIKFEEDCONTENT</div>QUORVIKUNKNOWN");
  const QString filled = PlaceholderFill::fill(
      page, {{QStringLiteral("QUORVIKFEEDTITLE"), QStringLiteral("About QUORVIKFEEDCONTENT")},
             {QStringLiteral("QUORVIKFEEDCONTENT"), QStringLiteral("body QUORVIKFEEDTITLE")}});
  EXPECT_EQ(filled, QStringLiteral(
                        "<h1>About QUORVIKFEEDCONTENT</h1><div>body QUORVIKFEEDTITLE</div>QUORVIKUNKNOWN"));
}

}  // namespace
}  // namespace tidewell
