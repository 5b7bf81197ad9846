#pragma once

#include <QList>
#include <QRect>
#include <QString>

#include <optional>

namespace tidewell {

// Saved window frames ("Main App Window", "Float App Window") and split
// positions, stored as plain text in the user defaults.
class FrameGeometry {
 public:
  static QString encode(const QRect& frame);
  // None for damaged text or a frame without area.
  static std::optional<QRect> decode(const QString& text);

  // A frame that lies on none of the screens moves onto `current`, shrunk to fit
  // it; one that overlaps a screen enough to be grabbed stays where it was.
  static QRect clampOntoScreens(const QRect& frame, const QList<QRect>& screens, const QRect& current);

  static QString encodeSizes(const QList<int>& sizes);
  static std::optional<QList<int>> decodeSizes(const QString& text, int expectedCount);
};

}  // namespace tidewell
