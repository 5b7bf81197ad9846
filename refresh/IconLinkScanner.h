#pragma once

#include "refresh/IconLink.h"

#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

namespace tidewell {

// Finds the icons a web page declares in its link and meta elements, without
// parsing it as HTML: a text scanner looks for the tags and their quoted
// attributes. Only PNG, ICO and JPEG addresses are listed.
class IconLinkScanner {
 public:
  IconLinkScanner() = delete;

  // Every declared icon of `page`, addresses resolved against `base`, best
  // rating first; equal ratings keep page order, links before meta elements.
  static std::vector<IconLink> scan(const QString& page, const QUrl& base);

  // The absolute address for a reference found in the page, or the empty text.
  static QString absoluteIconPath(const QString& reference, const QUrl& base);
  // The height a sizes value gives ("48x48"); nothing for "any", several sizes or "16X16".
  static std::optional<int> heightOfSizes(const QString& sizes);
  static int linkRating(const QString& lowerTag, int height);
};

}  // namespace tidewell
