#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace tidewell {

// One font the article view can use: a family with the weights it offers.
struct Font {
  QString name;
  // Loaded from the web when an article is shown; needs a connection.
  bool external = false;
  std::vector<int> weights;
  std::vector<int> italics;
  bool serif = false;
  // The family used for titles next to a serif body font.
  std::optional<QString> companion;

  bool operator==(const Font&) const = default;
};

}  // namespace tidewell

#include <QMetaType>
Q_DECLARE_METATYPE(tidewell::Font)
