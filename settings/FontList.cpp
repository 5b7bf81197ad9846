/*
 * Builds the font records for article fonts. One source is the bundled list, decoded from the
 * "Fonts" property-list resource. The other is installed families, each taken from Qt's font
 * database with weights and italics from AppKitCommon and a serif flag. With FreeType, the flag
 * comes from the OS/2 table of the file fontconfig matches for the family; without it, or when the
 * file gives no answer, the family counts as serif. customCandidates() leaves out families the
 * application bundles itself.
 */
#include "settings/FontList.h"

#include "platform/defaults/PropertyList.h"
#include "platform/desktop/AppKitCommon.h"
#include "resources/Resources.h"

#include <QFontDatabase>

#ifdef TIDEWELL_HAVE_FREETYPE
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#endif

namespace tidewell {
namespace {

#ifdef TIDEWELL_HAVE_FREETYPE
// The file fontconfig picks for the family's regular face; none when the
// family is not installed (fontconfig would substitute another one).
std::optional<QByteArray> fontFile(const QString& family) {
  FcPattern* pattern = FcPatternCreate();
  const QByteArray name = family.toUtf8();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.constData()));
  // The substitutions fill in default style values so that the match is the regular face. They may
  // also lead to another family, which the comparison below catches.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  // The request pattern is freed at once; the match is freed before the single return that
  // follows.
  FcPatternDestroy(pattern);
  if (!match) return std::nullopt;
  std::optional<QByteArray> path;
  FcChar8* matchedFamily = nullptr;
  FcChar8* file = nullptr;
  // The path is taken only when the matched family equals the requested one, ignoring case, so a
  // fallback font never stands in for a missing family.
  if (FcPatternGetString(match, FC_FAMILY, 0, &matchedFamily) == FcResultMatch &&
      QString::fromUtf8(reinterpret_cast<const char*>(matchedFamily)).compare(family, Qt::CaseInsensitive) ==
          0 &&
      FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
    path = QByteArray(reinterpret_cast<const char*>(file));
  FcPatternDestroy(match);
  return path;
}

// Serif or not from the OS/2 table: the IBM family class (1-5 and 7 are serif
// classes, 8 sans serif), else the PANOSE serif style of a Latin text face
// (2-10 serifs, 11-13 sans); none when the font says neither.
std::optional<bool> serifClassification(const QByteArray& path) {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return std::nullopt;
  std::optional<bool> serif;
  FT_Face face = nullptr;
  if (FT_New_Face(library, path.constData(), 0, &face) == 0) {
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2))) {
      // The class ID is the high byte of sFamilyClass and the subclass the low byte; for example,
      // 0x0805 gives class 8, sans serif.
      const int familyClass = (os2->sFamilyClass >> 8) & 0xff;
      const int latinText = 2;
      if ((familyClass >= 1 && familyClass <= 5) || familyClass == 7)
        serif = true;
      else if (familyClass == 8)
        serif = false;
      else if (os2->panose[0] == latinText && os2->panose[1] >= 2 && os2->panose[1] <= 10)
        serif = true;
      else if (os2->panose[0] == latinText && os2->panose[1] >= 11 && os2->panose[1] <= 13)
        serif = false;
    }
    // The face and the library are released once created; a file FreeType cannot open leaves the
    // result empty.
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  return serif;
}
#endif

}  // namespace

std::optional<std::vector<Font>> FontList::decode(const QVariant& propertyList) {
  // A top-level value that is not an array, or any entry that is not a dictionary, fails the whole
  // list rather than skipping the entry.
  if (propertyList.typeId() != QMetaType::QVariantList) return std::nullopt;
  auto integers = [](const QVariant& value) -> std::optional<std::vector<int>> {
    if (value.typeId() != QMetaType::QVariantList) return std::nullopt;
    std::vector<int> result;
    for (const QVariant& item : value.toList()) {
      // Property-list integers may arrive as Int or LongLong; any other type, a real included,
      // rejects the whole array.
      if (item.typeId() != QMetaType::LongLong && item.typeId() != QMetaType::Int) return std::nullopt;
      result.push_back(item.toInt());
    }
    return result;
  };
  std::vector<Font> fonts;
  for (const QVariant& entry : propertyList.toList()) {
    if (entry.typeId() != QMetaType::QVariantMap) return std::nullopt;
    const QVariantMap fields = entry.toMap();
    const QVariant name = fields.value(QStringLiteral("name"));
    const QVariant external = fields.value(QStringLiteral("external"));
    const QVariant serif = fields.value(QStringLiteral("serif"));
    const auto weights = integers(fields.value(QStringLiteral("weights")));
    // name, external, serif and weights are required; italics and companion are optional but must
    // have the right type when present.
    if (name.typeId() != QMetaType::QString || external.typeId() != QMetaType::Bool ||
        serif.typeId() != QMetaType::Bool || !weights)
      return std::nullopt;
    Font font;
    font.name = name.toString();
    font.external = external.toBool();
    font.serif = serif.toBool();
    font.weights = QList<int>(weights->begin(), weights->end());
    if (fields.contains(QStringLiteral("italics"))) {
      const auto italics = integers(fields.value(QStringLiteral("italics")));
      if (!italics) return std::nullopt;
      font.italics = QList<int>(italics->begin(), italics->end());
    }
    if (fields.contains(QStringLiteral("companion"))) {
      const QVariant companion = fields.value(QStringLiteral("companion"));
      if (companion.typeId() != QMetaType::QString) return std::nullopt;
      font.companion = companion.toString();
    }
    fonts.push_back(std::move(font));
  }
  return fonts;
}

std::vector<Font> FontList::bundledFonts() {
  const std::optional<QByteArray> bytes = Resources::data(QStringLiteral("Fonts"), QStringLiteral("plist"));
  if (!bytes) return {};
  // A resource that fails to decode gives an empty list, the same as a missing one.
  return decode(PropertyList::read(*bytes)).value_or(std::vector<Font>());
}

std::vector<Font> FontList::customCandidates() {
  QStringList bundled;
  // Only the application's own (non-external) fonts are excluded, so a bundled external family can
  // still be offered here.
  for (const Font& font : bundledFonts())
    if (!font.external) bundled.append(font.name);
  std::vector<Font> candidates;
  for (const QString& family : systemFamilies()) {
    // Families that are not smoothly scalable, and those listing the Symbol writing system, are
    // skipped.
    if (bundled.contains(family) || QFontDatabase::isSmoothlyScalable(family) == false) continue;
    if (QFontDatabase::writingSystems(family).contains(QFontDatabase::Symbol)) continue;
    // font() checks again that the family exists; one that is gone by then is dropped.
    if (const auto font = FontList::font(family)) candidates.push_back(*font);
  }
  return candidates;
}

QStringList FontList::systemFamilies() {
  QStringList families;
  for (const QString& family : QFontDatabase::families())
    if (!QFontDatabase::isPrivateFamily(family)) families.append(family);
  // Case-insensitive sorting keeps lower-case family names among the others instead of after every
  // capitalised one.
  families.sort(Qt::CaseInsensitive);
  return families;
}

std::optional<Font> FontList::font(const QString& family) {
  // Empty names and families absent from Qt's list give none; the lookup is an exact,
  // case-sensitive match.
  if (family.isEmpty() || !QFontDatabase::families().contains(family)) return std::nullopt;
  Font font;
  font.name = family;
  const auto [weights, italics] = AppKitCommon::fontMembers(family);
  font.weights = QList<int>(weights.begin(), weights.end());
  font.italics = QList<int>(italics.begin(), italics.end());
  font.serif = isSerif(family);
  return font;
}

bool FontList::isSerif(const QString& family) {
#ifdef TIDEWELL_HAVE_FREETYPE
  if (const auto path = fontFile(family)) {
    if (const auto serif = serifClassification(*path)) return *serif;
  }
#else
  Q_UNUSED(family);
#endif
  // Reached without FreeType, or when no file or no classification was found.
  return true;
}

bool FontList::readsFontFiles() {
#ifdef TIDEWELL_HAVE_FREETYPE
  return true;
#else
  return false;
#endif
}

}  // namespace tidewell
