#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>

namespace tidewell::test {

// A real PNG file of one colour, as a server or a file would hold it.
inline QByteArray pngPicture(const QSize& size, const QColor& fill = Qt::darkCyan) {
  QImage image(size, QImage::Format_ARGB32);
  image.fill(fill);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

inline QByteArray pngPicture(int width, int height, const QColor& fill = Qt::darkCyan) {
  return pngPicture(QSize(width, height), fill);
}

}  // namespace tidewell::test
