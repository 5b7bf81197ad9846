#pragma once

// What the screenshot tools share: waiting on the event loop and writing a picture
// with one line that scripts/screenshots shows.

#include <QApplication>
#include <QDeadlineTimer>
#include <QPalette>
#include <QPixmap>
#include <QString>
#include <QThread>

#include <cstdio>
#include <functional>

namespace tidewell::screenshots {

// Runs the event loop until the condition holds or the time is up.
inline bool waitFor(const std::function<bool()>& condition, int milliseconds) {
  QDeadlineTimer deadline(milliseconds);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

// Lets layouts, fetched pictures and animations come to rest before a picture.
inline void settle() {
  waitFor([] { return false; }, 300);
}

inline bool save(const QPixmap& picture, const QString& path) {
  const bool saved = picture.save(path);
  std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
  return saved;
}

// The colours a dark desktop gives Qt's own widgets, for the dark pictures of
// windows that take the application's palette.
inline QPalette darkPalette() {
  QPalette palette;
  palette.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
  palette.setColor(QPalette::WindowText, QColor(0xe8, 0xe8, 0xe8));
  palette.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
  palette.setColor(QPalette::AlternateBase, QColor(0x26, 0x26, 0x26));
  palette.setColor(QPalette::Text, QColor(0xe8, 0xe8, 0xe8));
  palette.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
  palette.setColor(QPalette::ButtonText, QColor(0xe8, 0xe8, 0xe8));
  palette.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0x9e));
  palette.setColor(QPalette::Highlight, QColor(0x2f, 0x6f, 0xd0));
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
  palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
  return palette;
}

}  // namespace tidewell::screenshots
