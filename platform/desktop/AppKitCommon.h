#pragma once

#include <QImage>
#include <QSize>

namespace tidewell {

// Small picture and window helpers shared by the panes.
class AppKitCommon {
 public:
  AppKitCommon() = delete;

  // A new picture of exactly `size`, filled completely by the source: the source is
  // cut to the target's proportions, keeping its full width or its full height, the
  // cut centred across and placed a little above the middle down the picture, so
  // that more of the upper part of a tall picture stays. A target width or height
  // of 0, or a source without pixels, answers the source itself.
  static QImage resizedImage(const QImage& image, const QSize& size);
};

}  // namespace tidewell
