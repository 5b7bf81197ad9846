/*
 * Saves and restores window frames and splitter sizes as space-separated integers, refusing text
 * with the wrong count, non-numbers or values beyond 100000, and moves a restored frame back onto
 * the current screen when no screen shows enough of it.
 */
#include "window/FrameGeometry.h"

#include <QStringList>

#include <algorithm>

namespace tidewell {

namespace {

// Enough of a title bar to take hold of the window.
constexpr int minimumVisibleWidth = 100;
constexpr int minimumVisibleHeight = 40;
constexpr int largestDimension = 100000;

}  // namespace

QString FrameGeometry::encode(const QRect& frame) {
  return QStringLiteral("%1 %2 %3 %4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
}

std::optional<QRect> FrameGeometry::decode(const QString& text) {
  const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (parts.size() != 4) return std::nullopt;
  int values[4];
  for (int index = 0; index < 4; ++index) {
    bool ok = false;
    values[index] = parts[index].toInt(&ok);
    // Negative origins pass, since screens may lie left of or above the primary one; only width
    // and height must be positive, so "10 20 0 300" decodes to nothing.
    if (!ok || std::abs(values[index]) > largestDimension) return std::nullopt;
  }
  if (values[2] <= 0 || values[3] <= 0) return std::nullopt;
  return QRect(values[0], values[1], values[2], values[3]);
}

QRect FrameGeometry::clampOntoScreens(const QRect& frame, const QList<QRect>& screens, const QRect& current) {
  for (const QRect& screen : screens) {
    const QRect visible = screen.intersected(frame);
    // A frame counts as reachable when one screen shows at least 100 by 40 of it and its top edge
    // is not above that screen's top.
    if (visible.width() >= minimumVisibleWidth && visible.height() >= minimumVisibleHeight &&
        frame.top() >= screen.top())
      return frame;
  }
  if (current.isEmpty()) return frame;
  QRect clamped = frame;
  clamped.setWidth(std::min(frame.width(), current.width()));
  clamped.setHeight(std::min(frame.height(), current.height()));
  // Shrunk to fit first, then slid inside: a 2000-wide frame at x = -3000 on a screen spanning
  // 0..1919 becomes 1920 wide at x = 0, since 1919 - 1920 + 1 = 0.
  clamped.moveLeft(std::clamp(frame.left(), current.left(), current.right() - clamped.width() + 1));
  clamped.moveTop(std::clamp(frame.top(), current.top(), current.bottom() - clamped.height() + 1));
  return clamped;
}

QString FrameGeometry::encodeSizes(const QList<int>& sizes) {
  QStringList parts;
  for (int size : sizes) parts << QString::number(size);
  return parts.join(QLatin1Char(' '));
}

std::optional<QList<int>> FrameGeometry::decodeSizes(const QString& text, int expectedCount) {
  const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (parts.size() != expectedCount) return std::nullopt;
  QList<int> sizes;
  for (const QString& part : parts) {
    bool ok = false;
    const int size = part.toInt(&ok);
    if (!ok || size < 0 || size > largestDimension) return std::nullopt;
    sizes << size;
  }
  return sizes;
}

}  // namespace tidewell
