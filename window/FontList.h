#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace tidewell {

// One font of the Font menu, as the application resource "Fonts" lists it.
struct Font {
  QString name;
  bool external = false;
  QList<int> weights;
  std::optional<QList<int>> italics;
  bool serif = false;
  std::optional<QString> subsets;
  std::optional<QString> companion;
  std::optional<QString> file;

  // The title font that goes with a body font: a serif font's companion, the
  // system font for a serif without one, and none (empty) for a sans font.
  QString titleFontName() const;

  // The name the default body font is stored under ("San Francisco", shared with
  // every copy of the settings): it stands for the desktop's own interface font.
  static QString systemFontName();
  // The family the article view really shows for this entry: the desktop's
  // interface font for the system entry, the name itself for a web font or an
  // installed family; none for a family of the computer that is not installed.
  std::optional<QString> shownFamily() const;
  // The entry as menus show it: "System Font (Cantarell)" for the system entry,
  // the name followed by " (not installed)" for a missing family.
  QString menuTitle() const;

  bool operator==(const Font&) const = default;

  // The resource's fonts; empty when it is missing or cannot be read.
  static std::vector<Font> load();
  static std::vector<Font> fromPropertyList(const QByteArray& bytes);
};

}  // namespace tidewell
