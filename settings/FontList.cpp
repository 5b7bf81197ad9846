#include "settings/FontList.h"

#include "platform/desktop/AppKitCommon.h"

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
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return std::nullopt;
  std::optional<QByteArray> path;
  FcChar8* matchedFamily = nullptr;
  FcChar8* file = nullptr;
  if (FcPatternGetString(match, FC_FAMILY, 0, &matchedFamily) == FcResultMatch &&
      QString::fromUtf8(reinterpret_cast<const char*>(matchedFamily)).compare(family, Qt::CaseInsensitive) ==
          0 &&
      FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
    path = QByteArray(reinterpret_cast<const char*>(file));
  FcPatternDestroy(match);
  return path;
}

// The IBM font class of the OS/2 table: 1-5 and 7 are serif classes, 8 sans
// serif, 9 ornamentals, 10 scripts, 12 symbols; 0 says nothing.
std::optional<int> familyClass(const QByteArray& path) {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return std::nullopt;
  std::optional<int> result;
  FT_Face face = nullptr;
  if (FT_New_Face(library, path.constData(), 0, &face) == 0) {
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)))
      result = (os2->sFamilyClass >> 8) & 0xff;
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  return result;
}
#endif

}  // namespace

QStringList FontList::systemFamilies() {
  QStringList families;
  for (const QString& family : QFontDatabase::families())
    if (!QFontDatabase::isPrivateFamily(family)) families.append(family);
  families.sort(Qt::CaseInsensitive);
  return families;
}

std::optional<Font> FontList::font(const QString& family) {
  if (family.isEmpty() || !QFontDatabase::families().contains(family)) return std::nullopt;
  Font font;
  font.name = family;
  const auto [weights, italics] = AppKitCommon::fontMembers(family);
  font.weights = weights;
  font.italics = italics;
  font.serif = isSerif(family);
  return font;
}

bool FontList::isSerif(const QString& family) {
#ifdef TIDEWELL_HAVE_FREETYPE
  if (const auto path = fontFile(family)) {
    if (const auto fontClass = familyClass(*path); fontClass && *fontClass != 0) return *fontClass <= 7;
  }
#else
  Q_UNUSED(family);
#endif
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
