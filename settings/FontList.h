#pragma once

#include "settings/Font.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <vector>

namespace tidewell {

// The fonts the Reading pane offers: the families fontconfig knows, each with
// its weights and whether it is a serif face.
class FontList {
 public:
  FontList() = delete;

  // The application's own list (the resource "Fonts"), in its order; empty
  // when the resource is missing or one entry is not a valid font record.
  static std::vector<Font> bundledFonts();
  // A property-list array of font records; none when an entry lacks a
  // required key or holds a value of the wrong type.
  static std::optional<std::vector<Font>> decode(const QVariant& propertyList);

  // Every family of the system, sorted by name.
  static QStringList systemFamilies();
  // The installed families the custom-font picker offers: those not in the
  // bundled list, without ornamental, script and symbol faces.
  static std::vector<Font> customCandidates();
  // The record of an installed family; none when the family no longer exists.
  static std::optional<Font> font(const QString& family);
  // From the font file's own classification (the OS/2 table's family class);
  // a family whose file cannot be read counts as serif, as an unknown face
  // needs the title settings most.
  static bool isSerif(const QString& family);
  // Whether serif detection reads the font files (FreeType is available).
  static bool readsFontFiles();
};

}  // namespace tidewell
