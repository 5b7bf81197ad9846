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

  // The resource's fonts; empty when it is missing or cannot be read.
  static std::vector<Font> load();
  static std::vector<Font> fromPropertyList(const QByteArray& bytes);
};

}  // namespace tidewell
