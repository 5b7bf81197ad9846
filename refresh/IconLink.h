#pragma once

#include <QString>

namespace tidewell {

// One picture a web page declares as its icon: a link element with an icon
// relation, or a tile or logo meta element.
struct IconLink {
  // Absolute address of the picture; never empty in a list.
  QString path;
  // The declared height, or the height a tile's name implies; 0 when none.
  int height = 0;
  // 0 to 10, higher is better.
  int rating = 0;

  bool operator==(const IconLink&) const = default;
};

}  // namespace tidewell
